// A test program for the witness of the machine standing still: its one
// test stops the whole process for a while, fails, or both, as its
// environment says, so that the witness and the runner can be watched at
// work on a machine that does not stand still when asked.
//   RM4620_FIXTURE_STOP  stop the process for 300 ms during the test
//   RM4620_FIXTURE_FAIL  fail the test
//   RM4620_FIXTURE_ONCE  a file: do the above only if it does not exist yet,
//                        and make it, so that a second run passes
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool Asked(const char* name) {
  return std::getenv(name) != nullptr;
}

// The first run only, when a file marks the runs.
bool FirstRun() {
  const char* once = std::getenv("RM4620_FIXTURE_ONCE");
  if (once == nullptr) return true;
  if (::access(once, F_OK) == 0) return false;
  if (std::FILE* made = std::fopen(once, "w")) std::fclose(made);
  return true;
}

// A child stops this process and lets it go on 300 ms later: every thread of
// it, the witness's included, wakes that much late, as on a machine that
// stood still.
void StandStill() {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::kill(parent, SIGSTOP);
    const timespec pause{0, 300'000'000};
    ::nanosleep(&pause, nullptr);
    ::kill(parent, SIGCONT);
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
}

TEST(Fixture, DoesWhatItsEnvironmentSays) {
  if (!FirstRun()) return;
  if (Asked("RM4620_FIXTURE_STOP")) StandStill();
  if (Asked("RM4620_FIXTURE_FAIL")) ADD_FAILURE() << "failed as asked";
}

}  // namespace
