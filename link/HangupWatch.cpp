#include "link/HangupWatch.h"

#include <poll.h>

HangupWatch::HangupWatch(int fd, QObject* parent)
    : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
  // A hung-up line stays readable for ever; the check runs with every
  // readiness the event loop sees and ends the watch at the first hang-up.
  connect(&notifier_, &QSocketNotifier::activated, this, &HangupWatch::Check);
}

bool HangupWatch::HasHungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void HangupWatch::Check() {
  if (!HasHungUp(fd_)) return;
  notifier_.setEnabled(false);
  emit HungUp();
}
