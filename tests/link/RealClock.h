// The program's own clock for the link tests on pseudo-terminals, whose
// peers run in real time.
#pragma once

#include <vector>

#include "seams/Clock.h"

inline SteadyClock& RealClock() {
  static SteadyClock clock;
  return clock;
}

// Real time for the line, but the logic's fixed waits are only recorded:
// window tests on pseudo-terminals run at the speed of their peers.
class UnsleepingClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(static_cast<int>(duration.count()));
  }
  std::vector<int> sleeps;
};
