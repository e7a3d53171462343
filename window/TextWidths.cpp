#include "window/TextWidths.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

std::shared_ptr<TextWidths> TextWidths::For(const QFont& font) {
  // A window uses a handful of fonts. The tables are never destroyed: a font
  // destroyed after the application object would reach for the font cache
  // that went with it.
  static auto* const tables = new QHash<QString, std::shared_ptr<TextWidths>>;
  std::shared_ptr<TextWidths>& table = (*tables)[font.key()];
  if (!table) table = std::make_shared<TextWidths>(font);
  return table;
}

namespace {

// Digits first, so that a digit's number is its value. The ellipsis ends
// a frame's bytes cut to their column.
constexpr char16_t kFigureCharacters[] = u"0123456789.,-+ ABCDEF=~:/%\u2026";
constexpr char16_t kEllipsis = u'\u2026';

// Each figure character's number by its code, -1 for any other.
constexpr std::array<signed char, 128> kFigureOf = [] {
  std::array<signed char, 128> of{};
  of.fill(-1);
  for (int i = 0; kFigureCharacters[i] != 0; ++i) {
    if (kFigureCharacters[i] < of.size()) of[kFigureCharacters[i]] = static_cast<signed char>(i);
  }
  return of;
}();

}  // namespace

TextWidths::TextWidths(const QFont& font) : font_(font) {
  static_assert(std::size(kFigureCharacters) == kFigures + 1);
  static_assert(kFigureCharacters[kEllipsisFigure] == kEllipsis);
  advances_.fill(std::numeric_limits<double>::quiet_NaN());
  for (auto& row : kernings_) row.fill(std::numeric_limits<double>::quiet_NaN());
}

int TextWidths::FigureIndex(QChar c) {
  const char16_t u = c.unicode();
  if (u < kFigureOf.size()) return kFigureOf[u];
  return u == kEllipsis ? kEllipsisFigure : -1;
}

bool TextWidths::AllFigures(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return FigureIndex(c) >= 0; });
}

double TextWidths::Measured(const QString& text) const {
  return QFontMetricsF(font_).horizontalAdvance(text);
}

double TextWidths::Advance(int figure) {
  double& advance = advances_[figure];
  if (std::isnan(advance)) advance = Measured(QString(QChar(kFigureCharacters[figure])));
  return advance;
}

double TextWidths::Kerning(int left, int right) {
  double& kerning = kernings_[left][right];
  if (std::isnan(kerning)) {
    const QChar pair[] = {QChar(kFigureCharacters[left]), QChar(kFigureCharacters[right])};
    kerning = Measured(QString(pair, 2)) - Advance(left) - Advance(right);
  }
  return kerning;
}

double TextWidths::Of(const QString& text) {
  const double width = Walk(text, [](qsizetype, int, double) { return true; });
  return std::isnan(width) ? Other(text) : width;
}

qsizetype TextWidths::FittingLength(const QString& text, double room) {
  qsizetype fitting = text.size();
  const double width = Walk(text, [&](qsizetype i, int figure, double x) {
    // The first i + 1 characters measured as a text of their own end at
    // this one's advance: the next character's kerning is not part of it.
    if (fitting == text.size() && x + Advance(figure) > room) fitting = i;
    return true;
  });
  return std::isnan(width) ? -1 : fitting;
}

std::optional<QString> TextWidths::ElidedRight(const QString& text, double room) {
  if (!AllFigures(text)) return std::nullopt;
  const double whole = Of(text);
  if (whole <= room || text.size() <= 1) return text;
  if (Glyph(kEllipsisFigure) == 0) return std::nullopt;
  const double available = room - Advance(kEllipsisFigure);
  if (available < 0) return QString();
  // Qt adds the characters' advances, each with its kerning towards the
  // next, until the sum reaches the room left; the character that reached
  // it is the first one cut. The sum up to a character is where the next
  // one starts.
  qsizetype kept = text.size() - 1;
  Walk(text, [&](qsizetype i, int, double x) {
    if (i == 0 || x < available) return true;
    kept = i - 1;
    return false;
  });
  return text.left(kept) + kEllipsis;
}

double TextWidths::Other(const QString& text) {
  const auto known = others_.constFind(text);
  if (known != others_.constEnd()) return *known;
  if (others_.size() >= kMaxOthers) others_.clear();
  return *others_.insert(text, Measured(text));
}

quint32 TextWidths::Glyph(int figure) {
  std::optional<quint32>& glyph = glyphs_[figure];
  if (!glyph) {
    if (!raw_) raw_ = QRawFont::fromFont(font_);
    const QList<quint32> found =
        raw_->isValid() ? raw_->glyphIndexesForString(QString(QChar(kFigureCharacters[figure])))
                        : QList<quint32>();
    glyph = found.size() == 1 ? found.front() : 0;
  }
  return *glyph;
}

bool TextWidths::Draw(QPainter& painter, QPointF origin, const QString& text) {
  QVarLengthArray<quint32, 32> glyphs;
  QVarLengthArray<QPointF, 32> positions;
  const double width = Walk(text, [&](qsizetype, int figure, double x) {
    const quint32 glyph = Glyph(figure);
    glyphs.append(glyph);
    positions.append(QPointF(origin.x() + x, origin.y()));
    return glyph != 0;
  });
  if (std::isnan(width)) return false;
  if (glyphs.isEmpty()) return true;
  QGlyphRun run;
  run.setRawFont(*raw_);
  run.setRawData(glyphs.constData(), positions.constData(), int(glyphs.size()));
  painter.drawGlyphRun(QPointF(0, 0), run);
  return true;
}

TextWidths& FontWidths::Of(const QFont& font, bool* changed) {
  const bool differs = !widths_ || font != font_;
  if (differs) {
    font_ = font;
    widths_ = TextWidths::For(font);
  }
  if (changed != nullptr) *changed = differs;
  return *widths_;
}
