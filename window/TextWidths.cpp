#include "window/TextWidths.h"

#include <QFontMetricsF>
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

constexpr char16_t kFigureCharacters[] = u"0123456789.,-+ ABCDEF";

}  // namespace

TextWidths::TextWidths(const QFont& font) : font_(font) {
  advances_.fill(std::numeric_limits<double>::quiet_NaN());
  for (auto& row : kernings_) row.fill(std::numeric_limits<double>::quiet_NaN());
}

int TextWidths::FigureIndex(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  for (int i = 10; i < kFigures; ++i) {
    if (kFigureCharacters[i] == u) return i;
  }
  return -1;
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
  double width = 0;
  int previous = -1;
  for (const QChar c : text) {
    const int figure = FigureIndex(c);
    if (figure < 0) return Other(text);
    width += Advance(figure);
    if (previous >= 0) width += Kerning(previous, figure);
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
