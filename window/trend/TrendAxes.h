// The plots of a trend window as strips: the quantities of one unit share
// one plot, plots of different units stack one above another, and all of
// them span the same time with the same ticks; only the lowest writes the
// time labels. Each strip's value labels carry its unit ("380.0 V"), so no
// rotated title has to fit a short strip. The plot areas are placed by hand:
// the widest value labels of all strips set one left edge, so a moment is at
// the same x in every strip, and every label gets the room its text needs.
#pragma once

#include <QChartView>
#include <QColor>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QCategoryAxis;
class QChart;
class QGraphicsSimpleTextItem;
class QLabel;
class QValueAxis;
class QWidget;

// A chart view that tells how long its last paint took.
class TimedChartView : public QChartView {
 public:
  TimedChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}
  double LastPaintMs() const { return lastPaintMs_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double lastPaintMs_ = 0;
};

struct TrendStrip {
  QString unit;
  QChart* chart = nullptr;
  TimedChartView* view = nullptr;
  QValueAxis* value = nullptr;
  QCategoryAxis* time = nullptr;
  QString suffix;  // after each value label: " V", "" for power factors
  double low = 0, high = 1, step = 1;
  int decimals = 0;
  bool scaled = false;
  // The value labels, written by the strip itself: Qt Charts elides a
  // vertical axis's labels unless each has a whole share of the axis's
  // height to itself, more than a short strip has.
  std::vector<QGraphicsSimpleTextItem*> labels;
};

class TrendAxes : public QObject {
 public:
  // The strips live in `host`, which has no layout of its own: they are
  // placed whenever it is resized.
  explicit TrendAxes(QWidget* host);
  ~TrendAxes() override;

  // Called for each strip made, before it is shown (to connect its view).
  std::function<void(TrendStrip&)> onStripMade;
  // Called when the host changed its size (the strips are placed already).
  std::function<void()> onResized;

  // One strip per unit of `units`, in that order; at least one, which keeps
  // the time axis when nothing is ticked. Strips of units kept stay as they are.
  void SetUnits(const std::vector<QString>& units);
  const std::vector<std::unique_ptr<TrendStrip>>& Strips() const { return strips_; }
  TrendStrip& Of(const QString& unit) const;
  // The strip that writes the time labels.
  TrendStrip& Bottom() const { return *strips_.back(); }
  // The time axis's title: "时间", with the offset for a recording.
  QString TimeTitle() const;

  // The axis's line and labels in `colour`: its only line's, or the text's.
  void SetColour(TrendStrip& strip, const QColor& colour);
  // Scales the strip around [low, high] on whole steps, never narrower than
  // its quantities' resolution allows; zoomed, a strip already scaled keeps
  // its range.
  void Scale(TrendStrip& strip, double low, double high, double resolution, bool zoomed);
  // Ticks on whole seconds, minutes, hours or days of the time `offsetAt`
  // gives (seconds east of UTC at a moment); `dated` puts the date on the
  // first label and wherever the day changes.
  void SetTimeTicks(double from, double to, const std::function<int(double)>& offsetAt, bool dated,
                    const QString& title);
  // Places the strips and their plot areas in the host.
  void Place();
  double PlotWidth() const;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  std::unique_ptr<TrendStrip> MakeStrip(const QString& unit);
  void LabelValues(TrendStrip& strip) const;
  // The strip's value labels at its axis's ticks, in its colour.
  void WriteValueLabels(TrendStrip& strip) const;
  double ValueLabelWidth(const TrendStrip& strip) const;
  int MaxValueSteps() const;
  void FitValueFont(double stripHeight);

  QWidget* host_;
  QLabel* title_ = nullptr;  // the time axis's title, under the strips
  std::vector<std::unique_ptr<TrendStrip>> strips_;
  double timeFrom_ = 0, timeTo_ = 0, timeStep_ = 0;
  bool timeDated_ = false;
  double timeLabelWidth_ = 60;
};
