#include "window/Fonts.h"

#include <QByteArray>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

// Wine ships a metric-compatible Tahoma outside fontconfig's search path. Its
// bold file renders badly at the bench's sizes, so only the regular face is
// registered and Qt emboldens it.
constexpr const char* kWineTahoma = "/usr/share/wine/fonts/tahoma.ttf";

// Stand-in for Latin text when no Tahoma exists at all: DejaVu Sans shares
// Tahoma's humanist design and is on every Debian desktop.
constexpr const char* kLatinFallback = "DejaVu Sans";

// Chinese captions: Tahoma has no CJK glyphs.
const QStringList kCjkFallbacks = {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback",
                                   "AR PL UMing CN"};

bool FaceInstalled(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

void RegisterWineTahoma() {
  if (FaceInstalled(Fonts::kFace) || !QFileInfo::exists(kWineTahoma)) return;
  QFontDatabase::addApplicationFont(kWineTahoma);
}

QStringList FamilyList() {
  QStringList families{Fonts::kFace, kLatinFallback};
  families << kCjkFallbacks;
  return families;
}

// Ascent and descent per pixel of em size as Windows measures them: from the
// face's OS/2 usWinAscent and usWinDescent, whatever its typographic metrics
// say. Faces without that table fall back to Qt's own metrics.
struct MetricsPerEm {
  double ascent;
  double descent;
};

constexpr int kProbePixels = 200;

MetricsPerEm QtMetrics(const QFont& probe) {
  const QFontMetricsF metrics(probe);
  return {metrics.ascent() / kProbePixels, metrics.descent() / kProbePixels};
}

MetricsPerEm MeasureWindowsMetrics() {
  QFont probe;
  probe.setFamilies(FamilyList());
  probe.setPixelSize(kProbePixels);
  const QRawFont raw = QRawFont::fromFont(probe);
  const QByteArray os2 = raw.fontTable("OS/2");
  constexpr int kWinMetricsEnd = 78;  // usWinAscent at 74, usWinDescent at 76
  if (!raw.isValid() || os2.size() < kWinMetricsEnd || raw.unitsPerEm() <= 0) {
    return QtMetrics(probe);
  }
  const auto* bytes = reinterpret_cast<const uchar*>(os2.constData());
  const double em = raw.unitsPerEm();
  const double ascent = qFromBigEndian<quint16>(bytes + 74) / em;
  const double descent = qFromBigEndian<quint16>(bytes + 76) / em;
  if (ascent + descent <= 0) return QtMetrics(probe);
  return {ascent, descent};
}

const MetricsPerEm& WindowsMetrics() {
  static const MetricsPerEm metrics = MeasureWindowsMetrics();
  return metrics;
}

}  // namespace

namespace Fonts {

void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterWineTahoma();
  QStringList substitutes{kLatinFallback};
  substitutes << kCjkFallbacks;
  QFont::insertSubstitutions(kFace, substitutes);
}

QString ResolvedFace() {
  return QFontInfo(WindowsFont(-11)).family();
}

QFont WindowsFont(int height, bool bold) {
  SetUp();
  QFont font;
  font.setFamilies(FamilyList());
  int pixels = -height;
  if (height > 0) {
    const MetricsPerEm& m = WindowsMetrics();
    pixels = std::max(1, static_cast<int>(std::lround(height / (m.ascent + m.descent))));
  }
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

double WindowsAscent(const QFont& font) {
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  return WindowsMetrics().ascent * pixels;
}

}  // namespace Fonts
