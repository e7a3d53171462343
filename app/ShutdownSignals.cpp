#include "app/ShutdownSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>

namespace {

// The self-pipe: the handler only writes the signal's number into it; the
// event loop reads it and does the work outside signal context.
int gPipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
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
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restart interrupted system calls (the port's reads and writes, the
  // waits of a poll cycle); a second signal takes its default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  qAddPreRoutine(&WatchPipe);
}
