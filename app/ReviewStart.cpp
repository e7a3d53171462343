#include "app/ReviewStart.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/DisplayCheck.h"
#include "app/ProgramStart.h"
#include "app/StartupProbe.h"
#include "display/history/RecordingReader.h"
#include "window/trend/RecordingOpener.h"
#include "window/trend/TrendWindow.h"

namespace {

QString Refusal(const QString& reason) {
  return QStringLiteral("无法打开记录文件：") + reason;
}

void PrintError(const QString& text) {
  std::fputs((text + '\n').toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

// On the terminal for whoever started the review there, and in a box for a
// start from a file manager, where nothing else would show that it failed.
void Refuse(const QString& text) {
  PrintError(text);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("查看记录文件"), text, QMessageBox::Ok);
  StartupProbe::Install(box);
  box.exec();
}

// Runs until the last trend window closes.
int RunReview(const QString& path) {
  RecordingOpener opener;
  bool anyShown = false;
  // Until a window is shown the refusal has no window to appear over: it is
  // said on its own, and the program ends.
  opener.SetRefusalSink([&anyShown](QWidget* parent, const QString& error) {
    if (anyShown) {
      RecordingOpener::DefaultRefusal(parent, error);
      return;
    }
    Refuse(Refusal(error));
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
                     QCoreApplication::exit(kReviewNotOpened);
                   });
  opener.Open(path);
  return QApplication::exec();
}

}  // namespace

int StartReview(int argc, char** argv, BuildKind kind, const QString& path) {
  const QString startError =
      QString::fromStdString(history::RecordingStartError(path.toLocal8Bit().toStdString()));
  if (!WindowSystemReachable(argc, argv)) {
    PrintError(
        startError.isEmpty()
            ? QStringLiteral("无法显示记录文件：没有可用的图形显示（DISPLAY 未设置或连接不上）。")
            : Refusal(startError));
    return startError.isEmpty() ? kReviewNoDisplay : kReviewNotOpened;
  }
  // No bench: neither the port's binding nor the main window is made.
  QApplication app(argc, argv);
  SetUpApplication(kind);
  if (!startError.isEmpty()) {
    Refuse(Refusal(startError));
    return kReviewNotOpened;
  }
  return RunReview(path);
}
