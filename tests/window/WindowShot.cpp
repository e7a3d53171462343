// A picture of the main window as the X server shows it, with every
// instrument answering on a scripted line: all figures live and the same at
// every run, the log holding fixed lines, no control focused.
// Usage: window_shot <RM4620|RM4620U> <out.png>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "tests/diagnostics/DiagnosticsRig.h"

using namespace bench_fakes;

namespace {

void FillLog(MemoBox& memo) {
  memo.Clear();
  for (const char* line :
       {"三相调压输出已更新", "三相调流输出已更新", "单相调压输出已更新", "直流调压输出已更新"})
    memo.AppendLine(line);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <RM4620|RM4620U> <out.png>\n", argv[0]);
    return 2;
  }
  const BuildKind kind =
      QByteArray(argv[1]) == "RM4620U" ? BuildKind::Monitored : BuildKind::Serial;
  Rig rig(kind);
  rig.program.acq->btnRefreshClick();
  FillLog(*rig.form.Memo());
  rig.form.move(0, 0);
  rig.form.show();
  if (!QTest::qWaitForWindowExposed(&rig.form, 20000)) return 3;
  rig.form.setFocus();
  rig.form.repaint();
  QCoreApplication::processEvents();
  const QPixmap shot = rig.form.screen()->grabWindow(rig.form.winId());
  if (!shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) return 4;
  std::printf("%dx%d\n", shot.width(), shot.height());
  return 0;
}
