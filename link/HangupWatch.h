// Notices that an open tty has hung up (its adapter unplugged, its peer
// closed) from the file descriptor itself. Qt Serial Port reports a hang-up
// differently from one release to the next (a read error with a stale errno
// in 6.4, nothing at all from 6.7.1 on, while its read notifier keeps firing);
// the links take the loss from here and never from those reports.
#pragma once

#include <QObject>
#include <QSocketNotifier>

class HangupWatch : public QObject {
  Q_OBJECT

 public:
  explicit HangupWatch(int fd, QObject* parent = nullptr);

  // True when the kernel reports the line hung up or gone (POLLHUP, POLLERR,
  // POLLNVAL). Never blocks.
  static bool HasHungUp(int fd);

 signals:
  // Once, from the event loop; the watch stops watching then.
  void HungUp();

 private:
  void Check();

  int fd_;
  QSocketNotifier notifier_;
};
