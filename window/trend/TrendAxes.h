// The axes of a trend chart: one time axis along the bottom, ticked on whole
// seconds, minutes, hours or days of local time, and one value axis per
// unit, alternately left and right, scaled on whole steps around what is
// drawn and titled with its quantities.
#pragma once

#include <QColor>
#include <QString>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "window/trend/TrendColours.h"
#include "window/trend/TrendSource.h"

class QCategoryAxis;
class QChart;
class QValueAxis;

class TrendAxes {
 public:
  // Per unit: the lowest and highest value drawn.
  using UnitRanges = std::map<QString, std::pair<double, double>>;
  using UnitAxes = std::map<QString, QValueAxis*>;

  // Adds the time axis to `chart`.
  explicit TrendAxes(QChart* chart);

  QCategoryAxis* Time() const { return timeAxis_; }
  // The unit's axis, made on the side `axesMade` gives when it has none yet.
  QValueAxis* ForUnit(const QString& unit, int& axesMade);
  void RemoveUnused(const UnitAxes& used);
  // Each unit's axis names its quantities and takes their colour when it has
  // one line only, `text` otherwise.
  void Colour(const std::vector<TrendColumn>& columns, const std::vector<std::size_t>& selected,
              const ColourAssigner& colours, const QColor& text, const UnitAxes& used);
  // Zoomed, the axes keep the zoom's ranges; only an axis new since then is scaled.
  void Scale(const UnitRanges& ranges, const UnitAxes& used, bool zoomed, double plotHeight);
  void SetTimeTicks(double from, double to, double plotWidth);

 private:
  QChart* chart_;
  QCategoryAxis* timeAxis_ = nullptr;
  double timeStepMs_ = 0;  // of the time axis's ticks
  UnitAxes axes_;
};
