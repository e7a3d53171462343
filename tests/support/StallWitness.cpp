// The witness of the machine standing still (StallWitness.h): one thread
// per processor noting its late wake-ups.
#include "StallWitness.h"

#include <pthread.h>
#include <sched.h>

#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace StallWitness {
namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto kNap = std::chrono::milliseconds(5);
constexpr Milliseconds kStall{30};

class Witness {
 public:
  void Start() {
    if (watching_) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    // Returns once every processor is watched, so that a stop right after
    // it is seen. The latch stays as long as the witness: a thread may still
    // be leaving it when the wait ends.
    watching_ = std::make_unique<std::latch>(CPU_COUNT(&allowed));
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) std::thread(&Witness::Watch, this, cpu).detach();
    watching_->wait();
  }

  std::vector<Stall> Between(Clock::time_point from, Clock::time_point to) {
    const std::lock_guard lock(mutex_);
    std::vector<Stall> found;
    for (const Stall& s : stalls_)
      if (s.from <= to && s.from + std::chrono::duration_cast<Clock::duration>(s.length) >= from)
        found.push_back(s);
    return found;
  }

 private:
  void Watch(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    // Refused without the right to; a watch at an ordinary priority still
    // sees a stop, and only adds waits for a processor to what it sees.
    sched_param highest{};
    highest.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &highest);
    for (bool first = true;; first = false) {
      const auto before = Clock::now();
      if (first) watching_->count_down();
      std::this_thread::sleep_for(kNap);
      const auto after = Clock::now();
      const Milliseconds late = after - before - kNap;
      if (late < kStall) continue;
      // The time of day only for a stop, not on every nap.
      const auto wallBefore =
          std::chrono::system_clock::now() -
          std::chrono::duration_cast<std::chrono::system_clock::duration>(after - before);
      const std::lock_guard lock(mutex_);
      stalls_.push_back({before, late + kNap, wallBefore, cpu});
    }
  }

  std::unique_ptr<std::latch> watching_;
  std::mutex mutex_;
  std::vector<Stall> stalls_;
};

// Never destroyed: its threads run until the process ends.
Witness& TheWitness() {
  static auto* witness = new Witness;
  return *witness;
}

}  // namespace

void Start() {
  TheWitness().Start();
}

std::vector<Stall> Between(Clock::time_point from, Clock::time_point to) {
  return TheWitness().Between(from, to);
}

// The time in the format of the simulator's log and the programs' traces.
std::string Describe(const Stall& stall) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(stall.wallFrom.time_since_epoch());
  char head[64];
  std::snprintf(head, sizeof head, "processor %d for %.0f ms from ", stall.processor,
                stall.length.count());
  return head + QDateTime::fromMSecsSinceEpoch(ms.count()).toString("HH:mm:ss.zzz").toStdString();
}

}  // namespace StallWitness
