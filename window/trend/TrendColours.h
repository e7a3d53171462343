// One colour per quantity of a trend window: the colour its figure has on the
// main window where that colour is still free in this window, and a colour
// distinct from every other one otherwise. A quantity gets its colour when it
// is first drawn and keeps it for the window's life, so ticking one never
// recolours another, and the few drawn take the main window's colours first.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "window/trend/TrendSource.h"

// The colour of the figure named `label` ("lbl_U_UAB") on the main window;
// invalid when the window shows no such figure.
QColor DesignColourOf(const QString& label);

class ColourAssigner {
 public:
  explicit ColourAssigner(std::size_t columns) : colours_(columns) {}
  // The column's colour, given now if it has none yet.
  QColor For(std::size_t column, const TrendColumn& c);
  // Invalid until given.
  QColor Of(std::size_t column) const { return colours_.at(column); }

 private:
  bool Taken(const QColor& colour) const;
  std::vector<QColor> colours_;
  std::size_t spare_ = 0;
};

// Every column's colour, given in column order.
std::vector<QColor> ColumnColours(const std::vector<TrendColumn>& columns);
