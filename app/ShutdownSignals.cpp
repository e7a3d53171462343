#include "app/ShutdownSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "link/HeldLockFile.h"

namespace {

// The self-pipe: the handler writes the signal's number into it; the event
// loop reads it and does the work outside signal context.
int gPipe[2] = {-1, -1};
std::atomic<int> gSignals{0};
std::atomic<bool> gEnding{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The second signal: no orderly end any more. The port's lock file goes,
// then the signal takes its default action at once.
void EndAtOnce(int signal) {
  RemoveHeldLockFile();
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only if the default action did not end the program
}

void OnSignal(int signal) {
  const int saved = errno;
  if (gSignals.fetch_add(1) > 0) EndAtOnce(signal);
  gEnding = true;  // the poll cycle sees it before the event loop runs again
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

void CloseWindows() {
  char bytes[16];
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
  // Closing every window ends a running message box's loop too; the poll
  // cycle in progress (if any) finishes before the main loop returns.
  QApplication::closeAllWindows();
  QCoreApplication::exit(0);
}

// Runs as the QApplication is constructed: the notifier needs its event
// dispatcher, which exists only once the application's loop has started.
void WatchPipe() {
  QTimer::singleShot(0, qApp, [] {
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, &CloseWindows);
  });
}

}  // namespace

void InstallShutdownSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0) return;
  constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // One handler at a time: a second signal of another kind waits for the
  // first handler to return, and then counts as the second.
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  // Restart interrupted system calls (the port's reads and writes, the
  // waits of a poll cycle).
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  qAddPreRoutine(&WatchPipe);
}

bool ShutdownRequested() {
  return gEnding;
}
