// Time from process start to the first painted window, and the peak resident
// memory, of both executables on the offscreen platform (each program runs
// with the internal hook that makes it report its first paint and exit);
// then the time from process start to the first live figure, each build
// started as an operator starts it on the simulator's line, beside the
// line's own time for what has to happen first.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Figures.h"
#include "protocol/Timing.h"
#include "protocol/UnitTypesRM4620.h"
#include "tools/sim/SimLauncher.h"

namespace {

constexpr int kWarmUpRuns = 1;  // fills the font and plugin caches
constexpr int kMeasuredRuns = 7;

struct Run {
  double spawnToPaintMs;  // fork to the program's first-paint line
  double inProcessMs;     // the program's own clock, from main to first paint
  double peakRssMb;
  double cpuMs = 0;  // the program's processor time, user + system, to its exit after the paint
};

[[noreturn]] void ExecProgram(const char* path, int out) {
  dup2(out, STDOUT_FILENO);
  if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, STDERR_FILENO);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("RM4620_EXIT_AFTER_FIRST_PAINT", "1", 1);
  execl(path, path, static_cast<char*>(nullptr));
  std::perror(path);
  _exit(127);
}

std::optional<Run> RunOnce(const char* path) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  const double start = figures::WallMillis();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    ExecProgram(path, pipeFds[1]);
  }
  close(pipeFds[1]);
  FILE* out = fdopen(pipeFds[0], "r");
  char line[256];
  std::optional<Run> run;
  while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
    long long ms = 0;
    if (std::sscanf(line, "first-paint-ms %lld", &ms) == 1) {
      run = Run{figures::WallMillis() - start, static_cast<double>(ms), 0};
      break;
    }
  }
  if (out != nullptr) std::fclose(out);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!run || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  run->peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  run->cpuMs = figures::Millis(usage.ru_utime) + figures::Millis(usage.ru_stime);
  return run;
}

bool Measure(const std::string& name, const char* path) {
  for (int i = 0; i < kWarmUpRuns; ++i) RunOnce(path);
  std::vector<double> spawn, inProcess, rss, cpu;
  for (int i = 0; i < kMeasuredRuns; ++i) {
    const std::optional<Run> run = RunOnce(path);
    if (!run) {
      figures::Note(name, std::string("failed to run ") + path);
      return false;
    }
    spawn.push_back(run->spawnToPaintMs);
    inProcess.push_back(run->inProcessMs);
    rss.push_back(run->peakRssMb);
    cpu.push_back(run->cpuMs);
  }
  figures::Print(name + " first paint from process start, median", figures::Median(spawn), "ms",
                 "< 150 ms", 1);
  figures::Print(name + " first paint from process start, worst",
                 *std::max_element(spawn.begin(), spawn.end()), "ms", "< 150 ms", 1);
  figures::Print(name + " first paint from main(), median", figures::Median(inProcess), "ms",
                 "< 60 ms", 1);
  figures::Print(name +
                     " processor time from process start to its exit after the first paint, "
                     "median",
                 figures::Median(cpu), "ms", {}, 1);
  figures::Print(name + " peak resident memory, worst", *std::max_element(rss.begin(), rss.end()),
                 "MB", "< 40 MB", 1);
  return true;
}

// ---- the first live figure ----

constexpr int kBaud = 9600;
constexpr int kTurnaroundMs = 5;  // the simulator's, as an instrument's
constexpr int kRequestBytes = 8;

double WireMs(std::size_t bytes) {
  return static_cast<double>(bytes) * 10 * 1000.0 / kBaud;
}

// A transaction on the line: the request's bytes, the instrument's
// turnaround and the reply's bytes, or the build's fixed wait before its
// read when that is longer.
double TransactionMs(Transaction t, bool serial) {
  const TransactionDef& d = DefinitionOf(t);
  const double line = WireMs(kRequestBytes) + kTurnaroundMs + WireMs(d.replyBytes);
  return std::max(line, double(serial ? d.waitSerialMs : d.waitMonitoredMs));
}

// What has to happen before the first figure (the ratio reads of the
// connect, the refresh period, the first request) and before the whole
// first cycle is shown.
struct LineAnchor {
  double firstFigure = 0;
  double firstCycle = 0;
};

LineAnchor LineTimeOf(bool serial) {
  LineAnchor a;
  a.firstFigure = TransactionMs(Transaction::U3ACRatios, serial) + Timing::kBetweenRatioReads +
                  TransactionMs(Transaction::I3ACRatios, serial) + Timing::kRefreshInterval +
                  TransactionMs(Transaction::U3AC, serial);
  a.firstCycle = a.firstFigure;
  for (Transaction t : {Transaction::I3AC, Transaction::OneAC, Transaction::UDC})
    a.firstCycle += Timing::kBetweenInstruments + TransactionMs(t, serial);
  return a;
}

double RealtimeMs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The time of a trace line written in UTC ("2026-12-15 11:20:13.075+00:00 ..."), in ms.
double TraceLineMs(const std::string& line) {
  std::tm tm{};
  int ms = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7)
    return NAN;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm)) * 1e3 + ms;
}

// The time of the first accepted reply of `slave` with `bytes` bytes in
// the trace file, waiting for it up to 20 s; NAN when none came.
double AcceptedReplyMs(const std::string& path, int slave, std::size_t bytes) {
  const std::string frame = "RX slave " + std::to_string(slave) + " fn 0" +
                            (slave <= 2 ? "4" : "3") + " [" + std::to_string(bytes) + "]";
  for (int i = 0; i < 2000; ++i) {
    std::ifstream trace(path);
    std::string line;
    while (std::getline(trace, line)) {
      if (line.find(frame) != std::string::npos && line.find(": accepted") != std::string::npos)
        return TraceLineMs(line);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return NAN;
}

[[noreturn]] void ExecOnLine(const char* path, const std::string& pty, const std::string& trace) {
  if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) {
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TZ", "UTC", 1);
  execl(path, path, "--port", pty.c_str(), "--connect", "--auto-refresh", "--trace", trace.c_str(),
        static_cast<char*>(nullptr));
  _exit(127);
}

struct FirstLive {
  double figure = NAN;
  double cycle = NAN;
  double cpuToFigure = NAN;  // the program's processor time by then, ms
};

FirstLive FirstLiveOnce(const char* path) {
  SimLauncher sim;
  if (!sim.Start(SimProgram(), {"--seed", "3", "--baud", std::to_string(kBaud), "--turnaround",
                                std::to_string(kTurnaroundMs)}))
    return {};
  const std::string trace = "/tmp/rm4620-bench-first-" + std::to_string(getpid()) + ".trace";
  std::remove(trace.c_str());
  const double start = RealtimeMs();
  const pid_t pid = fork();
  if (pid == 0) ExecOnLine(path, sim.Pty(), trace);
  FirstLive first;
  first.figure = AcceptedReplyMs(trace, 1, DefinitionOf(Transaction::U3AC).replyBytes) - start;
  first.cpuToFigure = figures::ProcessCpuSeconds(pid) * 1000.0;
  first.cycle = AcceptedReplyMs(trace, 4, DefinitionOf(Transaction::UDC).replyBytes) - start;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::remove(trace.c_str());
  return first;
}

void MeasureFirstLive(const std::string& name, const char* path, bool serial) {
  constexpr int kRuns = 3;
  std::vector<double> figure, cycle, cpu;
  for (int i = 0; i < kRuns; ++i) {
    const FirstLive run = FirstLiveOnce(path);
    if (std::isnan(run.figure) || std::isnan(run.cycle))
      return figures::Note(name + " first live figure", "no accepted reply in the trace");
    figure.push_back(run.figure);
    cycle.push_back(run.cycle);
    cpu.push_back(run.cpuToFigure);
  }
  const LineAnchor line = LineTimeOf(serial);
  const std::string runs = ", median of " + std::to_string(kRuns);
  auto anchor = [](double lineMs, double measured, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "the line's own time %.0f ms for %s; %.0f ms beyond it",
                  lineMs, what, measured - lineMs);
    return std::string(text);
  };
  const double toFigure = figures::Median(figure);
  const double toCycle = figures::Median(cycle);
  figures::PrintAnchored(
      name + " first live figure from process start" + runs, toFigure, "ms",
      anchor(line.firstFigure, toFigure, "the ratio reads, the 900 ms period, the first request"),
      0);
  figures::Print(
      name + " processor time of the program by its first live figure (read within 10 ms)" + runs,
      figures::Median(cpu), "ms", {}, 0);
  figures::PrintAnchored(
      name + " first whole cycle shown from process start" + runs, toCycle, "ms",
      anchor(line.firstCycle, toCycle, "the ratio reads, the 900 ms period, the first cycle"), 0);
}

}  // namespace

int main() {
  figures::Note("startup", "offscreen platform, " + std::to_string(kMeasuredRuns) +
                               " runs each after " + std::to_string(kWarmUpRuns) + " warm-up");
  const bool ok = Measure("RM4620", RM4620_PATH) && Measure("RM4620U", RM4620U_PATH);
  if (!ok) return EXIT_FAILURE;
  MeasureFirstLive("RM4620", RM4620_PATH, true);
  MeasureFirstLive("RM4620U", RM4620U_PATH, false);
  return EXIT_SUCCESS;
}
