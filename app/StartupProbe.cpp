/*
 * Times the span from MarkStart to a window's first paint and can save its picture. Install puts
 * an event filter on the window when an environment variable asks for it; the first paint event
 * queues Finish, which reports and ends the event loop. MarkStart has to come first, since Finish
 * reads the same clock.
 */
#include "app/StartupProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace StartupProbe {
namespace {

QElapsedTimer& Clock() {
  static QElapsedTimer clock;
  return clock;
}

QPixmap GrabPainted(QWidget& window) {
  // On a real display take the pixels the server shows, not a re-rendering.
  if (QGuiApplication::platformName() == "xcb" && window.screen() != nullptr) {
    return window.screen()->grabWindow(window.winId());
  }
  return window.grab();
}

class FirstPaintWatcher : public QObject {
 public:
  FirstPaintWatcher(QWidget& window, QString screenshotPath, bool reportTime)
      : QObject(&window),
        window_(window),
        screenshotPath_(std::move(screenshotPath)),
        reportTime_(reportTime) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      // Later paints, also those before Finish runs, must not queue it again.
      seen_ = true;
      // The children paint after the window in the same pass; a zero timer
      // fires once the whole pass has reached the screen.
      QTimer::singleShot(0, this, [this] { Finish(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Finish() {
    // Taken before the grab, so that saving the PNG does not count towards the time.
    const qint64 elapsed = Clock().elapsed();
    int code = 0;
    if (!screenshotPath_.isEmpty() && !GrabPainted(window_).save(screenshotPath_, "PNG")) {
      std::fprintf(stderr, "cannot save %s\n", qPrintable(screenshotPath_));
      code = 1;
    }
    if (reportTime_) std::printf("first-paint-ms %lld\n", static_cast<long long>(elapsed));
    std::fflush(stdout);
    QCoreApplication::exit(code);
  }

  QWidget& window_;
  QString screenshotPath_;
  bool reportTime_;
  bool seen_ = false;
};

}  // namespace

void MarkStart() {
  Clock().start();
}

void Install(QWidget& window) {
  const QString screenshot = qEnvironmentVariable("RM4620_SCREENSHOT");
  // Only the integer 1 turns this on: unset or non-numeric text converts to 0.
  const bool reportTime = qEnvironmentVariableIntValue("RM4620_EXIT_AFTER_FIRST_PAINT") == 1;
  if (screenshot.isEmpty() && !reportTime) return;
  // The window is its QObject parent and deletes it.
  new FirstPaintWatcher(window, screenshot, reportTime);
}

}  // namespace StartupProbe
