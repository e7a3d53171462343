#include "window/TextWidths.h"

#include <QFontMetricsF>
#include <QStringView>

std::shared_ptr<TextWidths> TextWidths::For(const QFont& font) {
  // A window uses a handful of fonts; the tables live as long as the program.
  static QHash<QString, std::shared_ptr<TextWidths>> tables;
  std::shared_ptr<TextWidths>& table = tables[font.key()];
  if (!table) table = std::make_shared<TextWidths>(font);
  return table;
}

bool TextWidths::IsFigureCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || u == u'.' || u == u',' || u == u'-' || u == u'+' || u == u' ';
}

double TextWidths::Measured(const QString& text) const {
  return QFontMetricsF(font_).horizontalAdvance(text);
}

double TextWidths::Advance(QChar c) {
  const auto known = advances_.constFind(c.unicode());
  if (known != advances_.constEnd()) return *known;
  const double advance = Measured(QString(c));
  advances_.insert(c.unicode(), advance);
  return advance;
}

double TextWidths::Kerning(QChar left, QChar right) {
  const char32_t key = char32_t(left.unicode()) << 16 | right.unicode();
  const auto known = kernings_.constFind(key);
  if (known != kernings_.constEnd()) return *known;
  const QChar pair[] = {left, right};
  const double kerning = Measured(QString(pair, 2)) - Advance(left) - Advance(right);
  kernings_.insert(key, kerning);
  return kerning;
}

double TextWidths::Of(const QString& text) {
  bool figure = true;
  for (QChar c : text) figure = figure && IsFigureCharacter(c);
  if (!figure) {
    const auto known = others_.constFind(text);
    if (known != others_.constEnd()) return *known;
    if (others_.size() >= kMaxOthers) others_.clear();
    return *others_.insert(text, Measured(text));
  }
  double width = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    width += Advance(text[i]);
    if (i > 0) width += Kerning(text[i - 1], text[i]);
  }
  return width;
}
