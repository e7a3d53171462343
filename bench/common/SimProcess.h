// The bench simulator as a child process on its own pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class SimProcess {
 public:
  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() { Stop(); }

  // Starts `program` with `args` and waits for the line naming its terminal.
  bool Start(const std::string& program, const std::vector<std::string>& args);
  void Stop();
  const std::string& Pty() const { return pty_; }

 private:
  pid_t pid_ = -1;
  std::string pty_;
};

// The simulator's program, from RM4620_SIM or next to the build's tools.
std::string SimProgram();
