// Small helpers shared by the measuring programs: processor time, medians
// and the one-line figure format that scripts/bench collects.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace figures {

// Processor time of the calling thread, in microseconds.
inline double ThreadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

inline double Millis(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Processor time of the calling thread, in ms (exact, unlike getrusage's split).
inline double ThreadCpuMillis() {
  return ThreadCpuMicros() / 1e3;
}

// What getrusage counts for this process, this thread or the waited-for
// children, read in one call.
struct Usage {
  double cpuMs = 0;     // user + system
  double systemMs = 0;  // the kernel's part, sampled at the scheduler's tick
  // Context switches, voluntary and not: each sleep or wait for the line is
  // one, and on a virtual machine each costs the guest far more processor
  // time than the work around it.
  double switches = 0;
  // Page faults: memory touched for the first time since the kernel handed
  // it out (or since malloc gave it back); on a virtual machine each costs an
  // exit to the host.
  double faults = 0;

  static Usage Of(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return {Millis(usage.ru_utime) + Millis(usage.ru_stime), Millis(usage.ru_stime),
            static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw),
            static_cast<double>(usage.ru_minflt + usage.ru_majflt)};
  }
  // What was counted since `before`, per cycle of `cycles`.
  Usage PerCycleSince(const Usage& before, int cycles) const {
    const double n = cycles;
    return {(cpuMs - before.cpuMs) / n, (systemMs - before.systemMs) / n,
            (switches - before.switches) / n, (faults - before.faults) / n};
  }
};

// Processor time (user + system) of this process or of its waited-for children, in ms.
inline double RusageCpuMillis(int who) {
  return Usage::Of(who).cpuMs;
}

// On-processor time of another process, every thread of it, in seconds:
// the scheduler's own count in nanoseconds (/proc/PID/task/*/schedstat),
// far finer than the 10 ms ticks of /proc/PID/stat.
inline double ProcessCpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) total += ns / 1e9;
  }
  return total;
}

// Monotonic wall time in milliseconds.
inline double WallMillis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t mid = samples.size() / 2;
  return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

// "name: value unit (target ...)" on stdout, flushed at once.
inline void Print(const std::string& name, double value, const std::string& unit,
                  const std::string& target = {}, int precision = 3) {
  std::printf("%s: %.*f%s%s", name.c_str(), precision, value, unit.empty() ? "" : " ",
              unit.c_str());
  if (!target.empty()) std::printf(" (target %s)", target.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

// "name: value unit (anchor: text)": a figure beside what it is read against.
inline void PrintAnchored(const std::string& name, double value, const std::string& unit,
                          const std::string& anchor, int precision = 3) {
  std::printf("%s: %.*f%s%s (anchor: %s)\n", name.c_str(), precision, value,
              unit.empty() ? "" : " ", unit.c_str(), anchor.c_str());
  std::fflush(stdout);
}

inline void Note(const std::string& name, const std::string& text) {
  std::printf("%s: %s\n", name.c_str(), text.c_str());
  std::fflush(stdout);
}

}  // namespace figures
