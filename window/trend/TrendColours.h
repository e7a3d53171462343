// One colour per quantity of a trend window: the colour its figure has on the
// main window where that colour is still free in this window, and a colour
// distinct from every other one otherwise. Every colour given reads on the
// plot's background: a contrast of at least 3:1 (WCAG 2.1's rule for lines
// and other non-text parts), reached by a darker shade of the same hue where
// the main window's colour is too light (its yellow becomes a dark gold).
// Lines that share a plot differ in hue too. A quantity gets its colour when
// it is first drawn and keeps it for the window's life, so ticking one never
// recolours another, and the few drawn take the main window's colours first.
#pragma once

#include <QColor>
#include <QString>
#include <Qt>
#include <vector>

#include "window/trend/TrendSource.h"

// The colour of the figure named `label` ("lbl_U_UAB") on the main window;
// invalid when the window shows no such figure.
QColor DesignColourOf(const QString& label);

// The background every line, axis and legend entry of a trend is drawn on.
QColor PlotBackground();

// WCAG 2.1 contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);
inline constexpr double kMinLineContrast = 3.0;

// `colour`, or the lightest shade of its hue darker than it that has
// kMinLineContrast against `background`.
QColor ReadableOn(const QColor& colour, const QColor& background);

// The dash pattern of the `index`th line of a plot that `lines` share: solid
// while three or fewer share it, then one pattern per line.
Qt::PenStyle DashOf(std::size_t index, std::size_t lines);

class ColourAssigner {
 public:
  explicit ColourAssigner(std::size_t columns) : colours_(columns) {}
  // The column's colour, given now if it has none yet; a new colour differs
  // in hue from the colours of `sharing` (the lines on the same plot).
  QColor For(std::size_t column, const TrendColumn& c, const std::vector<QColor>& sharing = {});
  // Invalid until given.
  QColor Of(std::size_t column) const { return colours_.at(column); }

 private:
  bool Taken(const QColor& colour) const;
  std::vector<QColor> colours_;
  std::size_t spare_ = 0;
};

// Every column's colour, given in column order.
std::vector<QColor> ColumnColours(const std::vector<TrendColumn>& columns);
