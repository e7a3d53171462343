/*
 * Runs the simulator as a child whose standard output is a pipe: Start blocks until the first line
 * arrives, takes the terminal's path from behind the banner, and stops the child again if that
 * line is not the expected one.
 */
#include "bench/common/SimProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/sim/Banner.h"

bool SimProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return false;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv fails; _Exit leaves stdio buffers copied from the parent unflushed,
    // and the pipe closing ends the parent's wait.
    std::_Exit(127);
  }
  ::close(out[1]);
  std::FILE* reader = ::fdopen(out[0], "r");
  char line[256] = {};
  const bool got = reader != nullptr && std::fgets(line, sizeof line, reader) != nullptr;
  if (reader != nullptr) std::fclose(reader);
  const char* kServing = sim::kReadyBanner;
  if (!got || std::strncmp(line, kServing, std::strlen(kServing)) != 0) {
    Stop();
    return false;
  }
  pty_ = line + std::strlen(kServing);
  while (!pty_.empty() && (pty_.back() == '\n' || pty_.back() == '\r')) pty_.pop_back();
  return true;
}

void SimProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // The child has been reaped; the reset makes a second Stop, such as the destructor's, do
  // nothing.
  pid_ = -1;
}

std::string SimProgram() {
  if (const char* path = std::getenv("RM4620_SIM")) return path;
  return RM4620_SIM_PATH;
}
