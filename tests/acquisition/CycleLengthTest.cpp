// One poll cycle against instruments that answer at once lasts exactly its
// fixed waits; four silent instruments add each read's bound in the
// monitored build and nothing in the serial build, whose reads do not wait.
#include <gtest/gtest.h>

#include "protocol/Timing.h"
#include "tests/acquisition/Bench.h"

using namespace bench_fakes;

namespace {

constexpr int kFixedWaitsOfOneCycle = 3 * Timing::kBetweenInstruments +
                                      Timing::kWaitBeforeReadU3AC + Timing::kWaitBeforeReadI3AC +
                                      Timing::kWaitBeforeRead1AC + Timing::kWaitBeforeReadUDC;

using CycleLength = BothBuilds;

TEST_P(CycleLength, AnsweringInstrumentsTakeTheFixedWaitsOnly) {
  b.link.open = true;
  b.AnswerPoll(1);

  b.acq.btnRefreshClick();

  EXPECT_EQ(b.clock.ElapsedMs(), kFixedWaitsOfOneCycle);
  EXPECT_EQ(b.view.cyclesFinished, 1);
  EXPECT_EQ(b.view.log.size(), 4U);
}

TEST_P(CycleLength, SilentInstrumentsAddTheReadBoundsInTheMonitoredBuildOnly) {
  b.link.open = true;

  b.acq.btnRefreshClick();

  // 9600 8N1: a 59-byte reply is 59 * 10 bits = 61.46 ms on the line, its
  // bound 2 * 61.46 + 100 = 222.9 -> 223 ms; 33 bytes: 2 * 34.38 + 100 ->
  // 169 ms; 9 bytes: 2 * 9.38 + 100 -> 119 ms. 223 + 223 + 169 + 119 = 734.
  EXPECT_EQ(b.clock.ElapsedMs(), kFixedWaitsOfOneCycle + (b.IsSerial() ? 0 : 734));
  EXPECT_EQ(b.view.cyclesFinished, 1);
}

INSTANTIATE_FOR_BOTH_BUILDS(CycleLength);

}  // namespace
