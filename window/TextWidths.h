// Widths of the figures' texts in one font, without shaping each new text.
//
// A figure is made of a dozen characters (digits, sign, separators) and its
// value changes at every poll, so a cache by whole text misses most of the
// time. The shaper places such characters by their own advances plus a
// kerning adjustment between neighbours; both are measured once per
// character and per pair, and a text's width is their sum: exactly what the
// font metrics would return for the whole text. Texts with any other
// character are measured whole, and remembered.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <memory>

class TextWidths {
 public:
  // The widths of `font`, shared by every label drawn in it.
  static std::shared_ptr<TextWidths> For(const QFont& font);

  explicit TextWidths(const QFont& font) : font_(font) {}
  double Of(const QString& text);

 private:
  static bool IsFigureCharacter(QChar c);
  double Measured(const QString& text) const;
  double Advance(QChar c);
  double Kerning(QChar left, QChar right);

  QFont font_;
  QHash<char16_t, double> advances_;
  QHash<char32_t, double> kernings_;      // left << 16 | right
  QHash<QString, double> others_;         // whole texts with other characters
  static constexpr int kMaxOthers = 256;  // a bound for texts that never repeat
};
