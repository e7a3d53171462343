#include "window/trend/TrendAxes.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QStringList>
#include <QValueAxis>
#include <algorithm>

#include "window/trend/NiceTicks.h"

namespace {

// Ticks at least this far apart, so that their labels never collide.
constexpr double kTimeTickPixels = 90;
constexpr double kValueTickPixels = 40;

QString TimeFormat(double stepMs, double spanMs) {
  constexpr double kMinute = 60'000, kDay = 86'400'000;
  if (stepMs >= kDay) return QStringLiteral("MM-dd");
  // A span of days (a long recording) needs the date as well.
  const QString date = spanMs > 20 * 3'600'000.0 ? QStringLiteral("MM-dd ") : QString();
  return date + (stepMs >= kMinute ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
}

QString LocalTime(double ms, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toString(format);
}

}  // namespace

TrendAxes::TrendAxes(QChart* chart) : chart_(chart) {
  timeAxis_ = new QCategoryAxis(chart_);
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  timeAxis_->setTitleText(QStringLiteral("时间"));
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
}

QValueAxis* TrendAxes::ForUnit(const QString& unit, int& axesMade) {
  QValueAxis*& axis = axes_[unit];
  const Qt::Alignment side = axesMade % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight;
  if (axis == nullptr) {
    axis = new QValueAxis(chart_);
    axis->setTickAnchor(0);
    chart_->addAxis(axis, side);
  }
  ++axesMade;
  return axis;
}

void TrendAxes::RemoveUnused(const UnitAxes& used) {
  for (auto it = axes_.begin(); it != axes_.end();) {
    if (used.count(it->first) == 0) {
      chart_->removeAxis(it->second);
      delete it->second;
      it = axes_.erase(it);
    } else {
      ++it;
    }
  }
}

// Each unit's axis names its quantities, "UAB, UCA (V)", and takes the colour
// of its line when it has one only; shared by several, it stays in the text
// colour and the legend tells the lines apart.
void TrendAxes::Colour(const std::vector<TrendColumn>& columns,
                       const std::vector<std::size_t>& selected, const ColourAssigner& colours,
                       const QColor& text, const UnitAxes& used) {
  std::map<QString, QStringList> names;
  std::map<QString, std::vector<std::size_t>> onAxis;
  for (std::size_t column : selected) {
    names[columns[column].unit] << columns[column].name;
    onAxis[columns[column].unit].push_back(column);
  }
  for (auto& [unit, list] : names) {
    if (list.size() > 3) list = list.mid(0, 3) << QStringLiteral("…");
    const QString title = list.join(", ") + (unit.isEmpty() ? QString() : " (" + unit + ")");
    QValueAxis* axis = used.at(unit);
    if (axis->titleText() != title) axis->setTitleText(title);
    const std::vector<std::size_t>& lines = onAxis[unit];
    const QColor colour = lines.size() == 1 ? colours.Of(lines.front()) : text;
    if (axis->labelsBrush().color() == colour) continue;
    axis->setLabelsBrush(colour);
    axis->setTitleBrush(colour);
    axis->setLinePenColor(colour);
  }
}

void TrendAxes::Scale(const UnitRanges& ranges, const UnitAxes& used, bool zoomed,
                      double plotHeight) {
  const int maxSteps = std::max(2, static_cast<int>(plotHeight / kValueTickPixels));
  for (const auto& [unit, range] : ranges) {
    double low = range.first, high = range.second;
    if (!(low <= high)) {
      low = 0;
      high = 1;
    }
    QValueAxis* axis = used.at(unit);
    const bool scaled = axis->tickType() == QValueAxis::TicksDynamic;
    if (zoomed && scaled) continue;
    // A range that still holds the lines and is not much wider than them stays.
    if (scaled && low >= axis->min() && high <= axis->max() &&
        high - low >= 0.5 * (axis->max() - axis->min()) && axis->max() > axis->min())
      continue;
    const ticks::ValueScale scale = ticks::NiceValueScale(low, high, maxSteps);
    axis->setTickInterval(scale.step);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(scale.decimals));
    axis->setRange(scale.low, scale.high);
  }
}

// Ticks on whole seconds, minutes, hours or days of local time, wherever the
// range's ends are.
void TrendAxes::SetTimeTicks(double from, double to, double plotWidth) {
  const int maxSteps = std::max(2, static_cast<int>(plotWidth / kTimeTickPixels));
  const double step = ticks::NiceTimeStep(to - from, maxSteps);
  const double offsetMs =
      1000.0 * QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)).offsetFromUtc();
  const QString format = TimeFormat(step, to - from);
  // Laying out the labels is much of a redraw's cost: unchanged ticks stay.
  if (from == timeAxis_->startValue() && to == timeAxis_->max() && step == timeStepMs_ &&
      timeAxis_->count() > 0)
    return;
  timeStepMs_ = step;
  for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
  timeAxis_->setStartValue(from);
  for (double t : ticks::TimeTicks(from, to, step, offsetMs))
    timeAxis_->append(LocalTime(t, format), t);
  timeAxis_->setRange(from, to);
}
