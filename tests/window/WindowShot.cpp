// Pictures of the main window as the X server shows it, with every
// instrument answering on a scripted line: all figures live and the same at
// every run, the log holding fixed lines, no control focused. Each mode
// checks what it shows and saves its picture.
//
// Usage: window_shot <RM4620|RM4620U> <mode> <out.png> [reference.png]
//   design   at the design size: pixel for pixel the reference; the same
//            again after fit mode was turned on and off
//   resized  fit mode off, larger (1200x800) and smaller (800x560): the
//            columns stand where the reference has them, background beyond
//   fit      fit mode at 800x560, then full screen (F11): nothing cut,
//            proportions kept, figures scaled (at least 1.5 times on a
//            1920x1080 screen)
//   start    placed as the program places it: the whole window on the
//            screen's available area
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/diagnostics/DiagnosticsRig.h"
#include "window/MainLayout.h"

using namespace bench_fakes;

namespace {

int failures = 0;

void Expect(bool ok, const QString& what) {
  if (ok) return;
  std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
  ++failures;
}

void FillLog(MemoBox& memo) {
  memo.Clear();
  for (const char* line :
       {"三相调压输出已更新", "三相调流输出已更新", "单相调压输出已更新", "直流调压输出已更新"})
    memo.AppendLine(line);
}

QImage Grab(TFormMain& form) {
  form.setFocus();
  QCoreApplication::processEvents();
  form.repaint();
  QCoreApplication::processEvents();
  return form.screen()->grabWindow(form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of `area` that differ between the two pictures.
int Differing(const QImage& a, const QImage& b, QRect area) {
  int count = 0;
  area = area.intersected(a.rect()).intersected(b.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

void WaitForSize(TFormMain& form, QSize size) {
  for (int i = 0; i < 200 && form.size() != size; ++i) QTest::qWait(10);
  Expect(form.size() == size,
         QStringLiteral("window resized to %1x%2").arg(size.width()).arg(size.height()));
}

void Design(TFormMain& form, const QImage& reference, const QString& out) {
  const QImage shot = Grab(form);
  shot.save(out);
  Expect(shot.size() == reference.size(), "picture of the design size");
  Expect(Differing(shot, reference, shot.rect()) == 0,
         QStringLiteral("%1 pixels differ from the reference")
             .arg(Differing(shot, reference, shot.rect())));
  form.resize(900, 600);
  form.SetFitMode(true);
  QCoreApplication::processEvents();
  form.SetFitMode(false);
  form.resize(MainLayout::kClientWidth, MainLayout::kClientHeight);
  WaitForSize(form, reference.size());
  const QImage again = Grab(form);
  Expect(Differing(again, reference, again.rect()) == 0,
         QStringLiteral("after fit mode on and off %1 pixels differ")
             .arg(Differing(again, reference, again.rect())));
}

// The columns below the command bar stand where the reference has them; a
// larger window shows the window's background beyond them.
void Resized(TFormMain& form, const QImage& reference, const QString& out) {
  const QRect columns(0, 59, MainLayout::kClientWidth, MainLayout::kClientHeight - 59);
  for (const QSize size : {QSize(1200, 800), QSize(800, 560)}) {
    form.resize(size);
    WaitForSize(form, size);
    const QImage shot = Grab(form);
    if (size.width() > MainLayout::kClientWidth) shot.save(out);
    Expect(Differing(shot, reference, columns) == 0,
           QStringLiteral("%1 pixels of the columns moved at %2x%3")
               .arg(Differing(shot, reference, columns))
               .arg(size.width())
               .arg(size.height()));
    const QRgb background = form.palette().color(QPalette::Window).rgb();
    int foreign = 0;
    for (int y = 59; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if ((x >= MainLayout::kClientWidth || y >= MainLayout::kClientHeight) &&
            shot.pixel(x, y) != background)
          ++foreign;
    Expect(foreign == 0,
           QStringLiteral("%1 pixels beyond the columns are not background").arg(foreign));
  }
}

// Every control inside the window, and each at its design geometry times
// the factor (within the pixel that rounding moves an edge); the panel's
// offset is taken from the left column.
void ExpectScaledWhole(TFormMain& form, const std::map<QWidget*, QRect>& design, const char* what) {
  const double k = form.FitFactor();
  const auto* left = form.findChild<QWidget*>("Panel_3U");
  const QPoint origin =
      left->geometry().topLeft() - QPoint(int(std::lround(5 * k)), int(std::lround(65 * k)));
  Expect(std::abs(origin.x() * 2 + MainLayout::kClientWidth * k - form.width()) <= 3 ||
             std::abs(origin.y() * 2 + MainLayout::kClientHeight * k - form.height()) <= 3,
         QStringLiteral("%1: panel not centred").arg(what));
  for (const auto& [widget, geometry] : design) {
    const QRect inForm(widget->mapTo(&form, QPoint(0, 0)), widget->size());
    Expect(form.rect().contains(inForm),
           QStringLiteral("%1: %2 cut").arg(what, widget->objectName()));
    const QRect g = widget->geometry();
    const QPoint shift = widget->parentWidget() == &form ? origin : QPoint();
    const auto near = [k](int scaled, int designed) {
      return std::abs(scaled - designed * k) <= 1.5;
    };
    Expect(near(g.x() - shift.x(), geometry.x()) && near(g.y() - shift.y(), geometry.y()) &&
               near(g.width(), geometry.width()) && near(g.height(), geometry.height()),
           QStringLiteral("%1: %2 not in proportion").arg(what, widget->objectName()));
  }
}

// How much of a label is drawn in its text colour: each pixel's distance
// from the label's background, as a share of the text colour's, summed.
double Ink(QWidget& label, QColor text) {
  const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor background = image.pixelColor(0, 0);
  const auto distance = [&background](QColor c) {
    return std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                     std::abs(c.blue() - background.blue())});
  };
  double ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += distance(image.pixelColor(x, y));
  return ink / distance(text);
}

std::map<QWidget*, QRect> DesignGeometry(TFormMain& form) {
  std::map<QWidget*, QRect> design;
  for (const char* name :
       {"Panel_3U", "Panel_3I", "Panel18", "Panel43", "GroupBox_3U", "lbl_U_UAB", "lbl_UDC",
        "lbl_I_PFc", "Memo", "btnComPortOption", "btnOpenComPort", "ComBox_Port", "nrDeviceBox"})
    if (auto* w = form.findChild<QWidget*>(name)) design[w] = w->geometry();
  return design;
}

// The texts of the log and of the port list grow with the panel: their
// fonts are the design's times the factor, to the pixel that rounding down
// takes.
void ExpectScaledTexts(TFormMain& form, const std::map<QWidget*, int>& design, const char* what) {
  for (const auto& [widget, pixels] : design) {
    const int scaled = widget->font().pixelSize();
    Expect(scaled <= pixels * form.FitFactor() && scaled >= pixels * form.FitFactor() - 1,
           QStringLiteral("%1: the text of %2 is %3 px, not %4 px scaled")
               .arg(what, widget->objectName())
               .arg(scaled)
               .arg(pixels));
  }
}

std::map<QWidget*, int> DesignTextSizes(TFormMain& form) {
  std::map<QWidget*, int> design;
  for (const char* name : {"Memo", "ComBox_Port", "ComBox_BaudRate", "nrDeviceBox"})
    if (auto* w = form.findChild<QWidget*>(name)) design[w] = w->font().pixelSize();
  return design;
}

void Fit(TFormMain& form, const QString& out) {
  const std::map<QWidget*, QRect> design = DesignGeometry(form);
  const std::map<QWidget*, int> texts = DesignTextSizes(form);
  QLabel* uab = form.ValueLabel("lbl_U_UAB");
  const int figure = uab->font().pixelSize();
  const QColor figureColour = uab->palette().color(QPalette::WindowText);
  const double designInk = Ink(*uab, figureColour);
  form.resize(800, 560);
  WaitForSize(form, QSize(800, 560));
  form.SetFitMode(true);
  Expect(form.FitAction()->isChecked(), "适应窗口 checked");
  ExpectScaledWhole(form, design, "800x560");
  ExpectScaledTexts(form, texts, "800x560");
  Grab(form).save(QString(out).replace(".png", "-800x560.png"));
  form.SetFitMode(false);  // back from full screen it is off again
  form.activateWindow();   // shortcuts act in the active window
  Expect(QTest::qWaitForWindowActive(&form, 10000), "window active");
  // The key as the window system delivers it, so that it goes through the
  // window's shortcuts.
  QTest::keyClick(form.windowHandle(), Qt::Key_F11);
  const QSize screen = form.screen()->size();
  for (int i = 0; i < 300 && form.size() != screen; ++i) QTest::qWait(10);
  Expect(form.isFullScreen() && form.FitModeOn(), "F11: full screen in fit mode");
  Expect(form.size() == screen, "full screen fills the screen");
  ExpectScaledWhole(form, design, "full screen");
  ExpectScaledTexts(form, texts, "full screen");
  const double scale = double(form.ValueLabel("lbl_U_UAB")->font().pixelSize()) / figure;
  std::printf("full screen %dx%d: factor %.3f, figures %.2f times their design size\n",
              screen.width(), screen.height(), form.FitFactor(), scale);
  if (screen == QSize(1920, 1080)) Expect(scale >= 1.5, "figures at least 1.5 times larger");
  // A figure keeps its weight: its ink grows as its area, not less (a bold
  // figure drawn regular has a fifth less).
  const double inkScale = Ink(*uab, figureColour) / designInk / (scale * scale);
  std::printf("full screen: the figure's ink %.2f times its design ink per area\n", inkScale);
  Expect(inkScale >= 0.9,
         QStringLiteral("full screen: figures lost their weight (%1)").arg(inkScale));
  Grab(form).save(out);
  QTest::keyClick(form.windowHandle(), Qt::Key_F11);
  for (int i = 0; i < 300 && form.isFullScreen(); ++i) QTest::qWait(10);
  Expect(!form.isFullScreen() && !form.FitModeOn(), "F11 again: back, fit mode off as before");
}

void Start(TFormMain& form, const QString& out) {
  const QRect available = form.screen()->availableGeometry();
  const QRect frame = form.frameGeometry();
  std::printf("available %dx%d, window %dx%d at %d,%d, fit mode %s\n", available.width(),
              available.height(), frame.width(), frame.height(), frame.x(), frame.y(),
              form.FitModeOn() ? "on" : "off");
  Expect(available.contains(frame), "the whole window on the screen");
  Expect(form.FitModeOn() ==
             (form.size() != QSize(MainLayout::kClientWidth, MainLayout::kClientHeight)),
         "fit mode exactly when the design size does not fit");
  form.screen()->grabWindow(0).save(out);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <RM4620|RM4620U> <mode> <out.png> [reference.png]\n", argv[0]);
    return 2;
  }
  const BuildKind kind =
      QByteArray(argv[1]) == "RM4620U" ? BuildKind::Monitored : BuildKind::Serial;
  const QByteArray mode = argv[2];
  const QString out = QString::fromLocal8Bit(argv[3]);
  const QImage reference =
      argc > 4 ? QImage(QString::fromLocal8Bit(argv[4])).convertToFormat(QImage::Format_RGB32)
               : QImage();
  Rig rig(kind);
  rig.program.acq->btnRefreshClick();
  FillLog(*rig.form.Memo());
  if (mode == "start") {
    PlaceOnScreen(rig.form);
  } else {
    rig.form.move(0, 0);
  }
  rig.form.show();
  if (!QTest::qWaitForWindowExposed(&rig.form, 20000)) return 3;
  if (mode == "design") Design(rig.form, reference, out);
  if (mode == "resized") Resized(rig.form, reference, out);
  if (mode == "fit") Fit(rig.form, out);
  if (mode == "start") Start(rig.form, out);
  return failures == 0 ? 0 : 1;
}
