// One colour per quantity of a trend window: the colour its figure has on the
// main window where that colour is still free in this window, and a colour
// distinct from every other one otherwise. The colours are fixed per column
// for the window's life, so ticking a quantity never recolours another.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "window/trend/TrendSource.h"

// The colour of the figure named `label` ("lbl_U_UAB") on the main window;
// invalid when the window shows no such figure.
QColor DesignColourOf(const QString& label);

std::vector<QColor> ColumnColours(const std::vector<TrendColumn>& columns);
