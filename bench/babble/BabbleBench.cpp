// A line that babbles while the program is connected and not refreshing:
// another master, noise, a misconfigured instrument. Measures, per build, the
// growth of resident memory and the processor time the window's thread spends
// meanwhile, at 1 MB/s in large writes and at 960 bytes/s in 4-byte pieces;
// then the processor time once the peer has hung up.
//
//   bench_babble [seconds per run]   (default 600)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Figures.h"
#include "bench/common/ProgramRig.h"

namespace {

struct Rate {
  const char* name;
  std::size_t piece;  // bytes a write
  std::chrono::microseconds every;
};

// Writes pieces to the master side at the rate until told to stop.
void Babble(int master, Rate rate, const std::atomic<bool>& stop) {
  const std::vector<uint8_t> piece(rate.piece, 0x5A);
  auto next = std::chrono::steady_clock::now();
  while (!stop) {
    if (::write(master, piece.data(), piece.size()) < 0 && errno != EAGAIN) return;
    next += rate.every;
    std::this_thread::sleep_until(next);
  }
}

void Measure(BuildKind kind, Rate rate, int seconds) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    return figures::Note("babble", "no pseudo-terminal");
  const std::string slave = ::ptsname(master);
  SteadyClock clock;
  const std::string build = kind == BuildKind::Serial ? "RM4620" : "RM4620U";
  {
    ProgramRig rig(kind, slave, clock);
    if (!rig.Connect()) {
      ::close(master);
      return figures::Note("babble " + build, "could not connect");
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const long rssBefore = VmRssKb();
    // The window's thread only: the writer thread is the babbling peer.
    const double cpuBefore = figures::ThreadCpuMicros();
    std::atomic<bool> stop{false};
    std::thread writer(Babble, master, rate, std::cref(stop));
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = (figures::ThreadCpuMicros() - cpuBefore) / 1000.0;
    stop = true;
    writer.join();
    const std::string name = "babble " + build + " " + rate.name;
    figures::Print(name + ", resident memory growth", double(VmRssKb() - rssBefore) / 1024.0, "MB",
                   "< 1 MB", 2);
    figures::Print(name + ", processor use of the window's thread",
                   100.0 * cpu / (1000.0 * seconds), "%", "", 2);
    // Then the peer goes: the hung-up line must not keep the thread busy.
    ::close(master);
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const double hungUpBefore = figures::ThreadCpuMicros();
    QEventLoop after;
    QTimer::singleShot(5000, &after, &QEventLoop::quit);
    after.exec();
    figures::Print(name + ", then hung up: processor use of the window's thread",
                   (figures::ThreadCpuMicros() - hungUpBefore) / 50'000.0, "%", "< 1 %", 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  const Rate rates[] = {
      {"1 MB/s", 4096, std::chrono::microseconds(4096)},
      {"960 B/s in 4-byte pieces", 4, std::chrono::microseconds(4167)},
  };
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored})
    for (const Rate& rate : rates) Measure(kind, rate, seconds);
  return 0;
}
