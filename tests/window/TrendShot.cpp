// The program as RM4620 runs it, with a trend window opened by a real
// double-click on the large UAB figure once readings have come in, the other
// line voltages and two quantities of other units (Hz, A) ticked beside it; after a while of live
// data both windows are photographed from the X server's screen (<out.png>),
// the trend window alone too (<out>-window.png), the trend is saved as the
// operator's 保存图片… saves it (<out>-saved.png) and the program ends.
// Usage: trend_shot <out.png> [RM4620 options]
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
      auto* trend = FindTopLevel<TrendWindow>();
      if (trend == nullptr) return;
      trend->setGeometry(1030, 40, 880, 560);
      const auto& columns = trend->Source().Columns();
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].label == "lbl_U_Freq" || columns[i].label == "lbl_U_Ia" ||
            columns[i].label == "lbl_U_UBC" || columns[i].label == "lbl_U_UCA")
          trend->SetSelected(i, true);
    });
  });
  QTimer::singleShot(30000, [form] {
    auto* trend = FindTopLevel<TrendWindow>();
    const bool trendShown = trend != nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    bool saved = screen->grabWindow(0).save(g_out, "PNG");
    if (trendShown) {
      const QString base = g_out.chopped(4);
      const QRect frame = trend->frameGeometry();
      saved = saved && screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                           .save(base + "-window.png", "PNG");
      QString error;
      saved = saved && trend->SavePng(base + "-saved.png", &error);
      if (!error.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(error));
    }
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
