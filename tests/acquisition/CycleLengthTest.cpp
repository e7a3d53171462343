// Measures one poll cycle with the real sleeper against instruments that
// answer at once, and prints it beside the sum of the fixed waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "protocol/Timing.h"
#include "tests/acquisition/Bench.h"

using namespace bench_fakes;

namespace {

constexpr int kFixedWaitsOfOneCycle = 3 * Timing::kBetweenInstruments +
                                      Timing::kWaitBeforeReadU3AC + Timing::kWaitBeforeReadI3AC +
                                      Timing::kWaitBeforeRead1AC + Timing::kWaitBeforeReadUDC;

class CycleLength : public ::testing::TestWithParam<BuildKind> {};

TEST_P(CycleLength, PrintsOneCycleWithTheRealSleeper) {
  ScriptedLink link(ReadModeOf(GetParam()));
  FakeView view;
  ThreadSleeper sleeper;
  Acquisition acq(GetParam(), link, view, sleeper);
  link.open = true;
  for (Transaction t : kPollOrder)
    link.AnswerAlways(replies::RequestOf(t), ScriptedLink::Whole(replies::GoodReply(t, 1)));

  const auto start = std::chrono::steady_clock::now();
  acq.btnRefreshClick();
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);

  std::printf(
      "[ figure   ] %s poll cycle, instant replies: %.1f ms (fixed waits %d ms, "
      "refresh interval %d ms)\n",
      BuildName(GetParam()).c_str(), elapsed.count(), kFixedWaitsOfOneCycle,
      Timing::kRefreshInterval);
  EXPECT_EQ(view.cyclesFinished, 1);
  EXPECT_EQ(view.log.size(), 4U);
}

INSTANTIATE_FOR_BOTH_BUILDS(CycleLength);

}  // namespace
