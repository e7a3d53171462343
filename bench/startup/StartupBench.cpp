// Time from process start to the first painted window, and the peak resident
// memory, of both executables on the offscreen platform. Each program runs
// with the internal hook that makes it report its first paint and exit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/Figures.h"

namespace {

constexpr int kWarmUpRuns = 1;  // fills the font and plugin caches
constexpr int kMeasuredRuns = 7;

struct Run {
  double spawnToPaintMs;  // fork to the program's first-paint line
  double inProcessMs;     // the program's own clock, from main to first paint
  double peakRssMb;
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
  return run;
}

bool Measure(const std::string& name, const char* path) {
  for (int i = 0; i < kWarmUpRuns; ++i) RunOnce(path);
  std::vector<double> spawn, inProcess, rss;
  for (int i = 0; i < kMeasuredRuns; ++i) {
    const std::optional<Run> run = RunOnce(path);
    if (!run) {
      figures::Note(name, std::string("failed to run ") + path);
      return false;
    }
    spawn.push_back(run->spawnToPaintMs);
    inProcess.push_back(run->inProcessMs);
    rss.push_back(run->peakRssMb);
  }
  figures::Print(name + " first paint from process start, median", figures::Median(spawn), "ms",
                 "< 150 ms", 1);
  figures::Print(name + " first paint from process start, worst",
                 *std::max_element(spawn.begin(), spawn.end()), "ms", "< 150 ms", 1);
  figures::Print(name + " first paint from main(), median", figures::Median(inProcess), "ms",
                 "< 60 ms", 1);
  figures::Print(name + " peak resident memory, worst", *std::max_element(rss.begin(), rss.end()),
                 "MB", "< 40 MB", 1);
  return true;
}

}  // namespace

int main() {
  figures::Note("startup", "offscreen platform, " + std::to_string(kMeasuredRuns) +
                               " runs each after " + std::to_string(kWarmUpRuns) + " warm-up");
  const bool ok = Measure("RM4620", RM4620_PATH) && Measure("RM4620U", RM4620U_PATH);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
