#include "window/TextWidths.h"

#include <QFontMetricsF>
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
  advances_.fill(std::numeric_limits<double>::quiet_NaN());
  for (auto& row : kernings_) row.fill(std::numeric_limits<double>::quiet_NaN());
}

int TextWidths::FigureIndex(QChar c) {
  const char16_t u = c.unicode();
  if (u < kFigureOf.size()) return kFigureOf[u];
  return u == kEllipsis ? kFigures - 1 : -1;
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
  const double width = FromTables(text);
  return std::isnan(width) ? Other(text) : width;
}

double TextWidths::FromTables(const QString& text) {
  double width = 0;
  int previous = -1;
  for (const QChar c : text) {
    const int figure = FigureIndex(c);
    if (figure < 0) return std::numeric_limits<double>::quiet_NaN();
    if (previous >= 0) width += Kerning(previous, figure);
    width += Advance(figure);
    previous = figure;
  }
  return width;
}

double TextWidths::Other(const QString& text) {
  const auto known = others_.constFind(text);
  if (known != others_.constEnd()) return *known;
  if (others_.size() >= kMaxOthers) others_.clear();
  return *others_.insert(text, Measured(text));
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
