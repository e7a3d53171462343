// The program as RM4620 runs it, with a trend window opened by a real
// double-click on the large UAB figure once readings have come in; after a
// while of live data both windows are photographed from the X server's
// screen and the program ends. Usage: trend_shot <out.png> [RM4620 options]
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/ProgramStart.h"
#include "app/RM4620/SerialBinding.h"
#include "window/TFormMain.h"
#include "window/trend/TrendWindow.h"

namespace {

QString g_out;

template <typename T>
T* FindTopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<T*>(w); found != nullptr && found->isVisible()) return found;
  return nullptr;
}

void Shoot() {
  auto* form = FindTopLevel<TFormMain>();
  QTimer::singleShot(40000, [] { std::_Exit(3); });  // never hangs the test
  QTimer::singleShot(4000, [form] {
    if (form == nullptr) std::_Exit(4);
    form->move(0, 0);
    QTest::mouseDClick(form->ValueLabel("lbl_U_UAB"), Qt::LeftButton);
    QTimer::singleShot(200, [] {
      if (auto* trend = FindTopLevel<TrendWindow>()) trend->setGeometry(1030, 40, 880, 560);
    });
  });
  QTimer::singleShot(30000, [form] {
    const bool trendShown = FindTopLevel<TrendWindow>() != nullptr;
    const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(g_out, "PNG");
    std::printf("trend window %s, screenshot %s\n", trendShown ? "shown" : "missing",
                saved ? "saved" : "not saved");
    form->close();  // closes the trend window too, and so ends the program
    if (!trendShown || !saved) std::_Exit(5);
  });
}

void ScheduleShot() {
  QTimer::singleShot(0, Shoot);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ScheduleShot)

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_out = QString::fromLocal8Bit(argv[1]);
  argv[1] = argv[0];
  return RunProgram(argc - 1, argv + 1, BuildKind::Serial, MakeSerialBinding);
}
