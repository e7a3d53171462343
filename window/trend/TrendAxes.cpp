#include "window/trend/TrendAxes.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLegend>
#include <QStringList>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "window/trend/NiceTicks.h"
#include "window/trend/TrendColours.h"

namespace {

// Room around labels: between neighbouring time labels (comfortable, and
// the least), and around a plot for its tick marks.
constexpr double kLabelGap = 24;
constexpr double kNarrowLabelGap = 6;
constexpr double kTickRoom = 12;
// Left of a plot beside its widest value label: the label's gap and room
// to spare.
constexpr double kValueLabelGap = 6;
constexpr double kValueLabelRoom = 14;
// Value labels stand at least this many label heights apart.
constexpr double kLabelsApart = 0.3;
constexpr double kSmallestValuePoints = 7;

QFontMetricsF Metrics(const QFont& font) {
  return QFontMetricsF(font);
}

QString TimeText(double ms, int offsetS, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::OffsetFromUTC, offsetS)
      .toString(format);
}

QString TimeFormat(double stepMs) {
  constexpr double kMinute = 60'000;
  return stepMs >= kMinute ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss");
}

}  // namespace

void TimedChartView::paintEvent(QPaintEvent* event) {
  QElapsedTimer timer;
  timer.start();
  QChartView::paintEvent(event);
  lastPaintMs_ = static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

TrendAxes::TrendAxes(QWidget* host) : QObject(host), host_(host) {
  host_->installEventFilter(this);
  // The time axis's title is a label of its own under the strips: Qt Charts
  // gives a title below a hand-placed plot too little room and elides it.
  title_ = new QLabel(host_);
  title_->setObjectName("timeTitle");
  title_->setAlignment(Qt::AlignCenter);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  QPalette palette = title_->palette();
  palette.setColor(QPalette::Window, PlotBackground());
  palette.setColor(QPalette::WindowText, Qt::black);
  title_->setPalette(palette);
  title_->setAutoFillBackground(true);
}

TrendAxes::~TrendAxes() = default;

std::unique_ptr<TrendStrip> TrendAxes::MakeStrip(const QString& unit) {
  auto strip = std::make_unique<TrendStrip>();
  strip->unit = unit;
  strip->suffix = unit.isEmpty() ? QString() : " " + unit;
  strip->chart = new QChart;
  QChart* chart = strip->chart;
  chart->setMargins(QMargins(0, 0, 0, 0));
  chart->setBackgroundRoundness(0);
  chart->setBackgroundBrush(PlotBackground());
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  // The window's list of quantities is the legend: it shows each line's
  // colour and dash beside its name.
  chart->legend()->hide();
  strip->time = new QCategoryAxis(chart);
  strip->time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  chart->addAxis(strip->time, Qt::AlignBottom);
  strip->value = new QValueAxis(chart);
  strip->value->setTickAnchor(0);
  strip->value->setLabelsVisible(false);
  chart->addAxis(strip->value, Qt::AlignLeft);
  TrendStrip* made = strip.get();
  // A zoom moves the ticks: the labels follow.
  connect(strip->value, &QValueAxis::rangeChanged, this, [this, made] { WriteValueLabels(*made); });
  strip->view = new TimedChartView(chart, host_);
  strip->view->setObjectName("chart");
  strip->view->setRubberBand(QChartView::RectangleRubberBand);
  strip->view->setRenderHint(QPainter::Antialiasing, false);
  strip->view->setMouseTracking(true);
  strip->view->setFrameShape(QFrame::NoFrame);
  // The view paints the plot's background: in a chart whose plot area is
  // placed by hand, Qt Charts keeps its own background at its first size.
  chart->setBackgroundVisible(false);
  strip->view->setBackgroundBrush(PlotBackground());
  strip->view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (onStripMade) onStripMade(*strip);
  return strip;
}

void TrendAxes::SetUnits(const std::vector<QString>& wanted) {
  std::vector<QString> units = wanted;
  // Nothing ticked: one empty strip keeps the time axis.
  if (units.empty()) units.push_back(strips_.empty() ? QString() : strips_.front()->unit);
  std::vector<std::unique_ptr<TrendStrip>> kept;
  for (const QString& unit : units) {
    auto old = std::find_if(strips_.begin(), strips_.end(),
                            [&unit](const auto& s) { return s != nullptr && s->unit == unit; });
    if (old != strips_.end()) {
      kept.push_back(std::move(*old));
    } else {
      kept.push_back(MakeStrip(unit));
    }
  }
  // The view owns its chart, and the chart its axes and lines.
  for (auto& gone : strips_)
    if (gone != nullptr) delete gone->view;
  strips_ = std::move(kept);
  for (std::size_t i = 0; i < strips_.size(); ++i) {
    const bool bottom = i + 1 == strips_.size();
    strips_[i]->time->setLabelsVisible(bottom);
    strips_[i]->time->setTitleVisible(false);
    strips_[i]->view->show();
  }
  Place();
}

TrendStrip& TrendAxes::Of(const QString& unit) const {
  for (const auto& strip : strips_)
    if (strip->unit == unit) return *strip;
  return *strips_.front();
}

void TrendAxes::SetColour(TrendStrip& strip, const QColor& colour) {
  QValueAxis* axis = strip.value;
  if (axis->labelsBrush().color() == colour) return;
  axis->setLabelsBrush(colour);
  axis->setLinePenColor(colour);
  for (QGraphicsSimpleTextItem* label : strip.labels) label->setBrush(colour);
}

void TrendAxes::WriteValueLabels(TrendStrip& strip) const {
  QValueAxis* axis = strip.value;
  const QRectF plot = strip.chart->plotArea();
  const double low = axis->min(), high = axis->max(), step = axis->tickInterval();
  std::vector<double> values;
  if (high > low && step > 0 && plot.height() > 0)
    for (double v = std::ceil(low / step - 1e-9) * step;
         v <= high + step * 1e-9 && values.size() < 100; v += step)
      values.push_back(v);
  while (strip.labels.size() > values.size()) {
    delete strip.labels.back();
    strip.labels.pop_back();
  }
  while (strip.labels.size() < values.size()) {
    auto* label = new QGraphicsSimpleTextItem(strip.chart);
    label->setZValue(10);
    strip.labels.push_back(label);
  }
  const QFont font = axis->labelsFont();
  const QFontMetricsF metrics = Metrics(font);
  for (std::size_t i = 0; i < values.size(); ++i) {
    QGraphicsSimpleTextItem* label = strip.labels[i];
    const double v = std::fabs(values[i]) < step * 1e-9 ? 0 : values[i];
    const QString text = QString::number(v, 'f', strip.decimals) + strip.suffix;
    if (label->text() != text) label->setText(text);
    if (label->font() != font) label->setFont(font);
    label->setBrush(axis->labelsBrush());
    const double y = plot.bottom() - (v - low) / (high - low) * plot.height();
    label->setPos(plot.left() - kValueLabelGap - metrics.horizontalAdvance(text),
                  y - metrics.height() / 2);
  }
}

void TrendAxes::Scale(TrendStrip& strip, double low, double high, double resolution, bool zoomed) {
  if (!(low <= high)) {
    low = 0;
    high = 1;
  }
  QValueAxis* axis = strip.value;
  const bool rescale = !zoomed || !strip.scaled;
  if (rescale) {
    const ticks::ValueScale scale = ticks::HonestValueScale(low, high, MaxValueSteps(), resolution);
    // A range that still holds the lines and is not much wider than them stays.
    const bool keep = strip.scaled && low >= strip.low && high <= strip.high &&
                      scale.high - scale.low >= 0.5 * (strip.high - strip.low);
    if (!keep) {
      strip.low = scale.low;
      strip.high = scale.high;
      strip.step = scale.step;
      strip.decimals = scale.decimals;
      strip.scaled = true;
      axis->setTickInterval(scale.step);
      axis->setTickType(QValueAxis::TicksDynamic);
      LabelValues(strip);
    }
    // A line attached since may have moved the axis to its own range.
    if (axis->min() != strip.low || axis->max() != strip.high)
      axis->setRange(strip.low, strip.high);
  }
  WriteValueLabels(strip);
}

void TrendAxes::LabelValues(TrendStrip& strip) const {
  // "%" in a unit would be read as a conversion.
  QString suffix = strip.suffix;
  suffix.replace('%', "%%");
  strip.value->setLabelFormat(QStringLiteral("%.%1f").arg(strip.decimals) + suffix);
}

// The widest of the strip's labels as its axis writes them.
double TrendAxes::ValueLabelWidth(const TrendStrip& strip) const {
  const QFontMetricsF metrics = Metrics(strip.value->labelsFont());
  double widest = 0;
  const int steps = static_cast<int>(std::lround((strip.high - strip.low) / strip.step));
  for (int i = 0; i <= std::min(steps, 100); ++i) {
    const double v = strip.low + i * strip.step;
    const QString text = QString::number(v, 'f', strip.decimals) + strip.suffix;
    widest = std::max(widest, metrics.horizontalAdvance(text));
  }
  return widest;
}

// As many steps as the shortest strip's labels can stand apart.
int TrendAxes::MaxValueSteps() const {
  double height = 1e9;
  for (const auto& strip : strips_) height = std::min(height, strip->chart->plotArea().height());
  const double label =
      strips_.empty() ? 16 : Metrics(strips_.front()->value->labelsFont()).height();
  return std::max(1, static_cast<int>(height / (label * (1 + kLabelsApart))));
}

void TrendAxes::SetTimeTicks(double from, double to, const std::function<int(double)>& offsetAt,
                             bool dated, const QString& title) {
  TrendStrip& bottom = Bottom();
  if (title_->text() != title) title_->setText(title);
  // A dated label has the date below its time: no wider than the time.
  const QFontMetricsF metrics = Metrics(bottom.time->labelsFont());
  // Steps of minutes and more write no seconds: their narrower labels are
  // tried first.
  const double offsetMs = 1000.0 * offsetAt(from);
  const auto stepFor = [&](const QString& sample, double& labelWidth) {
    const double text = metrics.horizontalAdvance(sample);
    labelWidth = text + kLabelGap;
    return ticks::TimeStepForWidth(from, to, offsetMs, PlotWidth(), labelWidth,
                                   text + kNarrowLabelGap);
  };
  double step = stepFor(QStringLiteral("00:00"), timeLabelWidth_);
  if (step < 60'000) step = stepFor(QStringLiteral("00:00:00"), timeLabelWidth_);
  // Laying out the labels is much of a redraw's cost: unchanged ticks stay.
  if (from == timeFrom_ && to == timeTo_ && step == timeStep_ && dated == timeDated_ &&
      bottom.time->count() > 0 && bottom.time->min() == from)
    return;
  timeFrom_ = from;
  timeTo_ = to;
  timeStep_ = step;
  timeDated_ = dated;
  const QString format = TimeFormat(step);
  const std::vector<double> ticks = ticks::TimeTicks(from, to, step, offsetMs);
  for (const auto& strip : strips_) {
    QCategoryAxis* axis = strip->time;
    for (const QString& label : axis->categoriesLabels()) axis->remove(label);
    axis->setStartValue(from);
    QString previousDay;
    for (double t : ticks) {
      const int offset = offsetAt(t);
      QString label = TimeText(t, offset, format);
      const QString day = TimeText(t, offset, QStringLiteral("MM-dd"));
      if (dated && day != previousDay) label += "<br>" + day;
      previousDay = day;
      // Category labels must be unique: a clock set back can repeat a time.
      while (axis->categoriesLabels().contains(label)) label += ' ';
      axis->append(label, t);
    }
    axis->setRange(from, to);
  }
}

// Value labels are written smaller where the strips are too short for two
// labels of the window's size each.
void TrendAxes::FitValueFont(double stripHeight) {
  QFont font = host_->font();
  const double needed = 2 * Metrics(font).height() + Metrics(font).height() * kLabelsApart;
  if (stripHeight < needed) font.setPointSizeF(kSmallestValuePoints);
  for (const auto& strip : strips_)
    if (strip->value->labelsFont() != font) strip->value->setLabelsFont(font);
}

void TrendAxes::Place() {
  if (strips_.empty()) return;
  const QFontMetricsF timeMetrics = Metrics(Bottom().time->labelsFont());
  const int titleHeight = title_->sizeHint().height();
  const double timeRoom = (timeDated_ ? 2 : 1) * timeMetrics.height() + kTickRoom;
  const int width = host_->width();
  const auto count = static_cast<int>(strips_.size());
  FitValueFont((host_->height() - titleHeight - timeRoom) / count);
  const QFontMetricsF valueMetrics = Metrics(strips_.front()->value->labelsFont());
  double labels = 0;
  for (const auto& strip : strips_) labels = std::max(labels, ValueLabelWidth(*strip));
  const double left = labels + kValueLabelRoom;
  // Half a time label may stand out right of the plot's end.
  const double right = timeLabelWidth_ / 2;
  const double edge = std::ceil(valueMetrics.height() / 2) + 1;  // half a value label
  const double plots = std::max(0.0, host_->height() - titleHeight - timeRoom - count * 2 * edge);
  int y = 0;
  for (int i = 0; i < count; ++i) {
    TrendStrip& strip = *strips_[static_cast<std::size_t>(i)];
    const bool bottom = i + 1 == count;
    const double plot = std::floor(plots / count);
    const int height =
        bottom ? host_->height() - titleHeight - y : static_cast<int>(plot + 2 * edge);
    strip.view->setGeometry(0, y, width, height);
    strip.chart->resize(width, height);
    const double below = bottom ? height - edge - plot : edge;
    strip.chart->setPlotArea(QRectF(left, edge, std::max(10.0, width - left - right),
                                    std::max(4.0, height - edge - below)));
    // Laid out now, not at the next turn of the event loop: a picture taken
    // at once shows the axes where the lines are.
    strip.chart->layout()->activate();
    WriteValueLabels(strip);
    y += height;
  }
  title_->setGeometry(0, y, width, titleHeight);
  title_->raise();
}

QString TrendAxes::TimeTitle() const {
  return title_->text();
}

double TrendAxes::PlotWidth() const {
  return strips_.empty() ? 100 : std::max(100.0, Bottom().chart->plotArea().width());
}

bool TrendAxes::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize) {
    Place();
    // Another height wants another number of value ticks.
    for (const auto& strip : strips_) strip->scaled = false;
    if (onResized) onResized();
  }
  return QObject::eventFilter(watched, event);
}
