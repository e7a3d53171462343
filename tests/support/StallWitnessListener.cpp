// Every test program that waits in real time reports, under a failed test,
// the stops of the machine while it ran (StallWitness.h); when every failed
// test of the run failed during one, the program ends with kStalledExit so
// that its runner (rerun-after-stall) runs it once more.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "StallWitness.h"

namespace {

using StallWitness::Clock;

class StallReport : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { StallWitness::Start(); }

  void OnTestStart(const ::testing::TestInfo&) override { testStart_ = Clock::now(); }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!info.result()->Failed()) return;
    const auto stalls = StallWitness::Between(testStart_, Clock::now());
    for (const StallWitness::Stall& s : stalls)
      std::printf("The machine stood still during this test: %s\n",
                  StallWitness::Describe(s).c_str());
    if (stalls.empty()) anyFailedUnstalled_ = true;
  }

  // A failure outside every test (an environment's, say) was judged by no
  // one: it fails the run as it is.
  void OnTestProgramEnd(const ::testing::UnitTest& run) override {
    if (run.failed_test_count() == 0 || anyFailedUnstalled_ || run.ad_hoc_test_result().Failed())
      return;
    std::printf("Every failure of this run came while the machine stood still.\n");
    // After the test program's own end, output included.
    std::atexit([] {
      std::fflush(nullptr);
      std::_Exit(StallWitness::kStalledExit);
    });
  }

  Clock::time_point testStart_;
  bool anyFailedUnstalled_ = false;
};

[[maybe_unused]] const bool kWitnessListed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StallReport);
  return true;
}();

}  // namespace
