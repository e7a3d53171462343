#include "app/ReviewStart.h"

#include <QApplication>
#include <cstdio>

#include "app/StartupProbe.h"
#include "window/trend/RecordingOpener.h"
#include "window/trend/TrendWindow.h"

namespace {

constexpr int kNotOpened = 1;

void PrintError(const QString& text) {
  std::fputs((text + '\n').toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

}  // namespace

int RunReview(const QString& path) {
  RecordingOpener opener;
  bool anyShown = false;
  // Until a window is shown the refusal has no window to appear over: it goes
  // to the terminal that started the review, and the program ends.
  opener.SetRefusalSink([&anyShown](QWidget* parent, const QString& error) {
    if (anyShown) {
      RecordingOpener::DefaultRefusal(parent, error);
      return;
    }
    PrintError(QStringLiteral("无法打开记录文件：") + error);
  });
  QObject::connect(&opener, &RecordingOpener::windowMade, [&](TrendWindow* window) {
    // Each window offers 打开记录文件… for the next recording.
    QObject::connect(window, &TrendWindow::openRecordingRequested, &opener,
                     [&opener, window](const QString& next) { opener.Open(next, window); });
    if (!anyShown) StartupProbe::Install(*window);
    anyShown = true;
    window->show();
  });
  QObject::connect(&opener, &RecordingOpener::recordingRead,
                   [&anyShown](const QString&, TrendWindow* window, bool cancelled) {
                     if (window != nullptr || anyShown) return;
                     if (cancelled) PrintError(QStringLiteral("已取消读取记录文件。"));
                     QCoreApplication::exit(kNotOpened);
                   });
  opener.Open(path);
  return QApplication::exec();
}
