#include "window/OutlineBold.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace {

// Glyphs at least this many device pixels high are drawn from outlines.
constexpr double kOutlinePixels = 64;

bool FaceHasBold(const QString& family) {
  static QHash<QString, bool> known;
  const auto found = known.constFind(family);
  if (found != known.constEnd()) return *found;
  bool bold = false;
  for (const QString& style : QFontDatabase::styles(family))
    bold = bold || QFontDatabase::weight(family, style) >= QFont::DemiBold;
  known.insert(family, bold);
  return bold;
}

double Pixels(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

double DevicePixels(const QPainter& painter, const QFont& font) {
  return Pixels(font) * std::sqrt(std::abs(painter.deviceTransform().determinant()));
}

// The width a synthesised bold adds to a glyph: FreeType widens the outline
// by a 24th of the em.
double EmboldenWidth(const QFont& font) {
  return Pixels(font) / 24;
}

// Whether Qt's outlines of the bold font are already widened (they are at
// the sizes Qt still caches, and may be in a later Qt at any size).
bool OutlineIsBold(const QFont& bold) {
  static QHash<QString, bool> known;
  const auto found = known.constFind(bold.key());
  if (found != known.constEnd()) return *found;
  QFont regular = bold;
  regular.setBold(false);
  const QString probe = QStringLiteral("0");
  QPainterPath thin;
  thin.addText(0, 0, regular, probe);
  QPainterPath thick;
  thick.addText(0, 0, bold, probe);
  const bool widened =
      thick.boundingRect().width() - thin.boundingRect().width() > EmboldenWidth(bold) / 2;
  known.insert(bold.key(), widened);
  return widened;
}

}  // namespace

namespace OutlineBold {

bool Needed(const QPainter& painter, const QFont& font) {
  return font.bold() && DevicePixels(painter, font) >= kOutlinePixels &&
         !FaceHasBold(QFontInfo(font).family());
}

void Draw(QPainter& painter, QPointF origin, const QString& text, const QFont& font,
          const QColor& colour) {
  QPainterPath path;
  path.addText(origin, font, text);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, colour);
  if (!OutlineIsBold(font)) {
    painter.strokePath(
        path, QPen(colour, EmboldenWidth(font), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  painter.restore();
}

}  // namespace OutlineBold
