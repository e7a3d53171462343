// The program's steady clock, which also sums the processor time the calling
// thread spends inside its sleeps: going to sleep and, above all, being woken
// again. What is left of the thread's time is the work between the wake-ups.
#pragma once

#include "bench/common/Figures.h"
#include "seams/Clock.h"

class MeteredClock final : public Clock {
 public:
  TimePoint Now() const override { return clock_.Now(); }
  void Sleep(std::chrono::milliseconds duration) override {
    const double before = figures::ThreadCpuMillis();
    clock_.Sleep(duration);
    inSleeps += figures::ThreadCpuMillis() - before;
  }
  double inSleeps = 0;  // ms

 private:
  SteadyClock clock_;
};
