// The Qt application and event-loop waits the serial link's test programs share.
#pragma once

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

// One application for the whole test program: a widget application for the
// tests that show the window, a core one for the line's own tests. It is
// never destroyed: Qt's exit-time clean-up must not run after it is gone.
inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "serial_link_tests";
  static char* argv[] = {name, nullptr};
#ifdef QT_WIDGETS_LIB
  static QCoreApplication* app = new QApplication(argc, argv);
#else
  static QCoreApplication* app = new QCoreApplication(argc, argv);
#endif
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
