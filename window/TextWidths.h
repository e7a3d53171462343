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
#include <QString>
#include <array>
#include <memory>

class TextWidths {
 public:
  // The widths of `font`, shared by everything drawn in it.
  static std::shared_ptr<TextWidths> For(const QFont& font);

  explicit TextWidths(const QFont& font);
  double Of(const QString& text);

 private:
  // The figures' characters, numbered; -1 for any other.
  static int FigureIndex(QChar c);
  double Measured(const QString& text) const;
  double Other(const QString& text);
  double Advance(int figure);
  double Kerning(int left, int right);
  // The sum of the characters' advances and kernings; NaN for a text with
  // any other character.
  double FromTables(const QString& text);

  static constexpr int kFigures = 27;
  QFont font_;
  // Measured on first use; NaN until then.
  std::array<double, kFigures> advances_;
  std::array<std::array<double, kFigures>, kFigures> kernings_;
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
