// Small helpers shared by the measuring programs: processor time, medians
// and the one-line figure format that scripts/bench collects.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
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

// Processor time (user + system) of this process or of its waited-for children, in ms.
inline double RusageCpuMillis(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Millis(usage.ru_utime) + Millis(usage.ru_stime);
}

// The part of RusageCpuMillis spent in the kernel (sampled at the scheduler's tick).
inline double RusageSystemMillis(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Millis(usage.ru_stime);
}

// Context switches (voluntary and not) of this process or thread so far: each
// sleep or wait for the line is one, and on a virtual machine each costs the
// guest far more processor time than the work around it.
inline double ContextSwitches(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// Minor page faults of this process or thread so far: memory touched for the
// first time since the kernel handed it out (or since malloc gave it back).
// On a virtual machine each costs an exit to the host.
inline double PageFaults(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// Resident memory of this process now, in MB (/proc/self/statm).
inline double ResidentMegabytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  long size = 0;
  long resident = 0;
  const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0) : 0;
}

// Processor time of the calling thread, in ms (exact, unlike getrusage's split).
inline double ThreadCpuMillis() {
  return ThreadCpuMicros() / 1e3;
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

inline void Note(const std::string& name, const std::string& text) {
  std::printf("%s: %s\n", name.c_str(), text.c_str());
  std::fflush(stdout);
}

}  // namespace figures
