// A witness of the machine standing still, linked into every test program
// that waits in real time.
//
// The virtual machines the tests run on stop a processor now and then for
// about 100 ms while the machine is busy, whatever runs on it: a SCHED_FIFO
// thread of the highest priority that sleeps 2 ms at a time wakes 66-100 ms
// late every few seconds while sanitized programs start and end beside it,
// and every late wake-up of the simulator's replies to RM4620 lined up with
// one. RM4620 reads a reply after a fixed wait (50 ms for the shortest), so
// such a stop at the wrong moment fails a transaction, and no program or
// priority can prevent it.
//
// One thread per processor, pinned to it at the highest priority the system
// allows, sleeps a little at a time and notes every wake-up that came
// kStall late or later. A test that fails while the machine stood still
// says so under its failure. When every failed test of the run failed so,
// the process ends with kStalledExit, and the runner (rerun-after-stall)
// runs it once more; that run's result stands.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto kNap = std::chrono::milliseconds(5);
constexpr Milliseconds kStall{30};
constexpr int kStalledExit = 75;  // EX_TEMPFAIL: the run is worth another try

struct Stall {
  Clock::time_point from;
  Milliseconds length;
  std::chrono::system_clock::time_point wallFrom;
  int processor;
};

class Witness {
 public:
  void Start() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    // The first test starts only once every processor is watched. The latch
    // stays as long as the witness: a thread may still be leaving it when
    // the wait ends.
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
      const auto wallBefore = std::chrono::system_clock::now();
      if (first) watching_->count_down();
      std::this_thread::sleep_for(kNap);
      const Milliseconds late = Clock::now() - before - kNap;
      if (late < kStall) continue;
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

// In the format of the simulator's log and the programs' traces.
std::string TimeOfDay(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count()).toString("HH:mm:ss.zzz").toStdString();
}

class StallWitness : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { TheWitness().Start(); }

  void OnTestStart(const ::testing::TestInfo&) override { testStart_ = Clock::now(); }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!info.result()->Failed()) return;
    const auto stalls = TheWitness().Between(testStart_, Clock::now());
    for (const Stall& s : stalls)
      std::printf("The machine stood still during this test: processor %d for %.0f ms from %s\n",
                  s.processor, s.length.count(), TimeOfDay(s.wallFrom).c_str());
    if (stalls.empty()) anyFailedUnstalled_ = true;
    anyFailed_ = true;
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (!anyFailed_ || anyFailedUnstalled_) return;
    std::printf("Every failure of this run came while the machine stood still.\n");
    // After the test program's own end, output included.
    std::atexit([] {
      std::fflush(nullptr);
      std::_Exit(kStalledExit);
    });
  }

  Clock::time_point testStart_;
  bool anyFailed_ = false;
  bool anyFailedUnstalled_ = false;
};

[[maybe_unused]] const bool kWitnessListed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StallWitness);
  return true;
}();

}  // namespace
