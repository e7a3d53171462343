// Starts rm4620-sim as a child process and waits until it serves: the one
// launcher of the tests and the benches. Plain POSIX.
//
// The child's standard output and error go to files of their own, so a
// simulator that keeps writing never blocks on a pipe nobody reads, and
// what it said stays readable after it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class SimLauncher {
 public:
  SimLauncher() = default;
  SimLauncher(const SimLauncher&) = delete;
  SimLauncher& operator=(const SimLauncher&) = delete;
  ~SimLauncher();

  // Starts `program` with `args` and waits up to `within` for its ready
  // banner. False when it could not start, ended first or stayed silent; a
  // simulator that ended keeps its exit code for WaitForExit.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             std::chrono::milliseconds within = std::chrono::seconds(5));
  // SIGTERM, then its exit code; -1 when it did not end cleanly within
  // `within` (it is killed then).
  int Terminate(std::chrono::milliseconds within = std::chrono::seconds(5));
  // Waits for the simulator to end by itself: its exit code, or -1 when it
  // was killed by a signal or had to be killed after `within`.
  int WaitForExit(std::chrono::milliseconds within);
  // The terminal it serves on, from its banner.
  const std::string& Pty() const { return pty_; }
  // Everything it wrote on standard error so far.
  std::string Stderr() const;

 private:
  bool ReadBanner();
  bool Reap(int options);
  void RemoveFiles();

  pid_t pid_ = -1;
  std::optional<int> status_;  // waitpid status once reaped
  std::string pty_;
  std::string stdoutPath_;
  std::string stderrPath_;
};

// The simulator's program: $RM4620_SIM when set, else the one built here.
std::string SimProgram();
