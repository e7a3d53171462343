// The one source of time of the bench logic and of both links: every wait
// and every deadline is read from a Clock. The program runs on SteadyClock;
// tests run on a fake clock that advances when it is slept on, or when a
// scripted peer lets time pass.
#pragma once

#include <chrono>
#include <thread>

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Blocks the calling thread (the window's thread) for `duration`.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;

  TimePoint After(std::chrono::milliseconds duration) const { return Now() + duration; }
  // Whole milliseconds left until `deadline`, rounded up; zero once it passed.
  std::chrono::milliseconds Remaining(TimePoint deadline) const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
  }
};

class SteadyClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
  }
};
