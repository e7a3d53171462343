// Pictures for the guide, on a real X server: a stale column, the tooltip of
// a group box, and the diagnostics window tracing a fault; the window's
// picture is checked (no larger than the main window, the faulty column,
// the stale state and the refused replies in their colours).
// Usage: diagnostics_screenshots <output directory>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <chrono>
#include <cstdio>

#include "diagnostics/ui/DiagnosticsWindow.h"
#include "protocol/Timing.h"
#include "tests/diagnostics/DiagnosticsRig.h"

using namespace bench_fakes;

namespace {

void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool Has(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "FAILED: %s\n", what);
  return ok;
}

bool CheckWindow(const QImage& picture, QSize mainWindow) {
  bool ok = Check(picture.width() <= mainWindow.width() && picture.height() <= mainWindow.height(),
                  "no larger than the main window");
  ok = Check(Has(picture, DiagnosticsColours::kFaulty), "the faulty column tinted") && ok;
  ok = Check(Has(picture, DiagnosticsColours::kStale), "a stale state in its colour") && ok;
  ok = Check(Has(picture, DiagnosticsColours::kLive), "a live state in its colour") && ok;
  return Check(Has(picture, QColor(0xFC, 0xE4, 0xE4)), "refused replies coloured") && ok;
}

bool Save(const QPixmap& pixmap, const QString& path) {
  const bool ok = pixmap.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString dir = QString::fromLocal8Bit(argv[1]);
  Rig rig(BuildKind::Monitored);
  // Frames and failures stamped by the scripted bench's clock, so the ages
  // agree with the main window's.
  const auto start = std::chrono::system_clock::now();
  const auto clockStart = rig.clock.Now();
  rig.ui->Diagnostics().SetWallClock([&rig, start, clockStart] {
    return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(rig.clock.Now() -
                                                                                   clockStart);
  });
  rig.form.move(0, 0);
  rig.form.show();
  for (int i = 0; i < 3; ++i) rig.program.acq->btnRefreshClick();
  // The single-phase instrument stops answering: its column goes grey, and
  // its age shows beside its title as the others go on refreshing.
  rig.Answer(Transaction::OneAC, false);
  for (int i = 0; i < 8; ++i) {
    rig.program.acq->btnRefreshClick();
    rig.clock.Advance(std::chrono::milliseconds(Timing::kRefreshInterval));
  }
  rig.Answer(Transaction::UDC, false);
  rig.link.AnswerAlways(replies::RequestOf(Transaction::UDC),
                        ScriptedLink::Whole(replies::ExceptionReply(4, 3, 2)));
  rig.program.acq->btnRefreshClick();
  rig.form.CheckFreshness();
  Settle(300);
  bool ok = Save(rig.form.grab(), dir + "/diagnostics-stale.png");

  QGroupBox* box = rig.ui->Marker().Box(Instrument::OneAC);
  rig.ui->Marker().RefreshTooltips();
  const QPoint at = box->mapToGlobal(QPoint(40, 60));
  QToolTip::showText(at, box->toolTip(), box);
  Settle(800);
  // The tooltip is wide and is moved left to fit the screen: the picture
  // spans the window's width from the group box's top.
  const int top = box->mapToGlobal(QPoint(0, 0)).y() - 10;
  ok = Save(QApplication::primaryScreen()->grabWindow(0, 0, top, rig.form.width(), 200),
            dir + "/diagnostics-tooltip.png") &&
       ok;
  QToolTip::hideText();

  DiagnosticsWindow& window = rig.ui->OpenWindow();
  window.move(0, 0);
  Settle(600);
  const QPixmap picture = window.grab();
  ok = Save(picture, dir + "/diagnostics-window.png") && ok;
  ok = CheckWindow(picture.toImage(), rig.form.size()) && ok;
  return ok ? 0 : 1;
}
