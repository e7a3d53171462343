// Widths of the figures' texts in one font, without shaping each new text.
//
// A figure is made of a dozen characters (digits, sign, separators, the
// "=" or "~" before a DC or AC reading; a frame's bytes add the hex digits,
// times of day the colon, the diagnostics' counters "/" and "%", bytes cut
// to their column the "…")
// and its value changes at every poll, so a cache by whole text misses
// most of the time. The shaper places such characters by their own advances
// plus a kerning adjustment between neighbours; both are measured once per
// character and per pair, and a text's width is their sum: exactly what the
// font metrics would return for the whole text. Texts with any other
// character are measured whole, and remembered.
#pragma once

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <array>
#include <limits>
#include <memory>
#include <optional>

class QPainter;

class TextWidths {
 public:
  // The widths of `font`, shared by every label drawn in it.
  static std::shared_ptr<TextWidths> For(const QFont& font);

  explicit TextWidths(const QFont& font);
  double Of(const QString& text);
  // Whether every character of the text is a figure's: such a text is
  // measured, cut and drawn from the tables.
  static bool AllFigures(const QString& text);
  // How many of the text's first characters fit in `room` pixels; -1 when
  // the text has a character other than a figure's.
  qsizetype FittingLength(const QString& text, double room);
  // A figure text cut at its end to fit `room` exactly as
  // QFontMetrics::elidedText cuts it on the right: whole when it fits, else
  // its characters before the first whose end reaches the room less the
  // ellipsis' advance, then "…". Nothing for a text with any other
  // character, or when the font's own glyphs lack the ellipsis (Qt then cuts
  // with "...").
  std::optional<QString> ElidedRight(const QString& text, double room);
  // Draws a figure text with its baseline starting at `origin`, from the
  // same tables: the glyphs stand where shaping the text would put them, so
  // it looks exactly as QPainter::drawText draws it, without the shaping.
  // False, drawing nothing, for a text with any other character or one the
  // font has no glyph of its own for.
  bool Draw(QPainter& painter, QPointF origin, const QString& text);

 private:
  // The figures' characters, numbered; -1 for any other.
  static int FigureIndex(QChar c);
  double Measured(const QString& text) const;
  double Other(const QString& text);
  double Advance(int figure);
  double Kerning(int left, int right);
  quint32 Glyph(int figure);
  // Walks a text as the shaper places it: `place(index, figure, x)` for each
  // character, x where it starts (its kerning with the one before included).
  // The text's width; NaN for a text with any other character, or when
  // `place` returns false.
  template <typename Place>
  double Walk(const QString& text, Place&& place) {
    double x = 0;
    int previous = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const int figure = FigureIndex(text[i]);
      if (figure < 0) return std::numeric_limits<double>::quiet_NaN();
      if (previous >= 0) x += Kerning(previous, figure);
      if (!place(i, figure, x)) return std::numeric_limits<double>::quiet_NaN();
      x += Advance(figure);
      previous = figure;
    }
    return x;
  }

  static constexpr int kFigures = 27;
  static constexpr int kEllipsisFigure = kFigures - 1;  // the last figure character
  QFont font_;
  // Measured on first use; NaN until then.
  std::array<double, kFigures> advances_;
  std::array<std::array<double, kFigures>, kFigures> kernings_;
  // The font's own glyphs of the figures, looked up on first use; 0 for a
  // character the font lacks (a fallback font would draw it).
  std::optional<QRawFont> raw_;
  std::array<std::optional<quint32>, kFigures> glyphs_;
  QHash<QString, double> others_;         // whole texts with other characters
  static constexpr int kMaxOthers = 256;  // a bound for texts that never repeat
};

// The tables of whatever font a widget is in now: they are looked up again
// only when the font has changed. QFont compares cheaply when unchanged
// (shared data); the font is kept, not only its key, so that two fonts with
// equal keys do not make it look up the tables at every paint.
class FontWidths {
 public:
  // `changed` (when given) is set when these are other tables than last time.
  TextWidths& Of(const QFont& font, bool* changed = nullptr);

 private:
  QFont font_;
  std::shared_ptr<TextWidths> widths_;
};
