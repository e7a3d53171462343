#include "tools/sim/SimLauncher.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "tools/sim/Banner.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How often a launcher looks for a change in the child: the child runs on
// its own and tells nothing, so it is looked at.
constexpr milliseconds kLookInterval{5};

std::string MakeTempFile(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The simulator stands for instruments that answer within their turnaround
// whatever the PC beside them does. On a loaded test machine a simulator
// waiting its turn for a processor would answer late, and a master that
// reads after a fixed wait would rightly take the reply as missing. While it
// serves, it runs under the lowest real-time priority where the system allows
// it (root or CAP_SYS_NICE; the kernel keeps a share of each second for the
// others), else at a higher niceness where allowed, else as it is.
//
// Only while it serves: simulators at one real-time priority take turns of
// 100 ms, so one that starts (a sanitized build's start-up is work of tens
// of milliseconds) at that priority holds up the replies of every other
// simulator on the machine by up to a turn. It ends at an ordinary priority
// by itself.
void AnswerInTime(pid_t pid) {
  sched_param lowest{};
  lowest.sched_priority = ::sched_get_priority_min(SCHED_RR);
  if (::sched_setscheduler(pid, SCHED_RR, &lowest) == 0) return;
  constexpr int kHigherNiceness = -10;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kHigherNiceness);
}

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& args,
                            const std::string& out, const std::string& err) {
  const int outFd = ::open(out.c_str(), O_WRONLY | O_TRUNC);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_TRUNC);
  if (outFd < 0 || errFd < 0) std::_Exit(127);
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  std::_Exit(127);
}

}  // namespace

SimLauncher::~SimLauncher() {
  if (pid_ > 0 && !status_) Terminate();
  RemoveFiles();
}

bool SimLauncher::Start(const std::string& program, const std::vector<std::string>& args,
                        milliseconds within) {
  stdoutPath_ = MakeTempFile("rm4620-sim-out");
  stderrPath_ = MakeTempFile("rm4620-sim-err");
  if (stdoutPath_.empty() || stderrPath_.empty()) return false;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) ExecChild(program, args, stdoutPath_, stderrPath_);
  const auto deadline = Clock::now() + within;
  while (!ReadBanner()) {
    if (Reap(WNOHANG) || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLookInterval);
  }
  AnswerInTime(pid_);
  return true;
}

bool SimLauncher::ReadBanner() {
  const std::string out = ReadWhole(stdoutPath_);
  const std::size_t end = out.find('\n');
  if (end == std::string::npos) return false;
  const std::string_view line(out.data(), end);
  const std::string_view banner(sim::kReadyBanner);
  if (line.substr(0, banner.size()) != banner) return false;
  pty_ = std::string(line.substr(banner.size()));
  while (!pty_.empty() && pty_.back() == '\r') pty_.pop_back();
  return true;
}

bool SimLauncher::Reap(int options) {
  if (status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid_, &status, options);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  status_ = status;
  return true;
}

int SimLauncher::Terminate(milliseconds within) {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
  return WaitForExit(within);
}

int SimLauncher::WaitForExit(milliseconds within) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + within;
  while (!Reap(WNOHANG) && Clock::now() < deadline) std::this_thread::sleep_for(kLookInterval);
  if (!status_) {
    ::kill(pid_, SIGKILL);
    Reap(0);
    return -1;
  }
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

std::string SimLauncher::Stderr() const {
  return stderrPath_.empty() ? std::string() : ReadWhole(stderrPath_);
}

void SimLauncher::RemoveFiles() {
  for (const std::string& path : {stdoutPath_, stderrPath_})
    if (!path.empty()) ::unlink(path.c_str());
}

std::string SimProgram() {
  if (const char* path = std::getenv("RM4620_SIM"); path != nullptr && *path != '\0') return path;
  return RM4620_SIM_PATH;
}
