// The Qt application and event-loop waits the serial link's test programs share.
#pragma once

#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

// One application for the whole test program. It is never destroyed: Qt's
// own exit-time clean-up must not run after the application is gone.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "serial_link_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop for `ms` milliseconds.
inline void SpinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Processor time the program has used so far, user and system.
inline double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
