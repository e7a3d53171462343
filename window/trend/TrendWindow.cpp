#include "window/trend/TrendWindow.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "window/TopLevel.h"

namespace {

// Redrawing costs the window's thread, which also runs the poll cycle. A live
// window redraws when its line can have moved by a pixel, but spends at most
// 1/2000 of the time on drawing (0.5 ms a second, so under 0.5 ms per poll
// cycle), and shows new readings within kMaxRedrawGapMs whatever the span.
constexpr double kGapPerDrawingMs = 2000;

// A chart view that tells how long its last paint took.
class TimedChartView : public QChartView {
 public:
  TimedChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {}
  double LastPaintMs() const { return lastPaintMs_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QElapsedTimer timer;
    timer.start();
    QChartView::paintEvent(event);
    lastPaintMs_ = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }

 private:
  double lastPaintMs_ = 0;
};
// The time axis of a young live history spans at least this much.
constexpr double kMinLiveSpanMs = 60'000;

QColor ColumnColour(std::size_t column) {
  static const QColor kColours[] = {QColor(0xd6, 0x9e, 0x00), QColor(0x00, 0x90, 0x40),
                                    QColor(0xd0, 0x20, 0x20), QColor(0x10, 0x50, 0xc0),
                                    QColor(0x80, 0x30, 0xa0), QColor(0x00, 0x90, 0xa0),
                                    QColor(0x70, 0x50, 0x20), QColor(0x40, 0x40, 0x40)};
  return kColours[column % std::size(kColours)];
}

QString ColumnText(const TrendColumn& c) {
  return c.unit.isEmpty() ? c.name : c.name + " (" + c.unit + ")";
}

}  // namespace

TrendWindow::TrendWindow(std::unique_ptr<TrendSource> source,
                         const std::vector<std::size_t>& selected, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("TrendWindow");
  setWindowTitle(QStringLiteral("趋势 - ") + source_->Title());
  resize(900, 520);
  BuildUi(selected);
  Redraw();
  if (source_->Live()) {
    timer_ = new QTimer(this);
    timer_->setInterval(kRedrawIntervalMs);
    connect(timer_, &QTimer::timeout, this, &TrendWindow::Refresh);
    timer_->start();
  }
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::BuildUi(const std::vector<std::size_t>& selected) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  pause_ = new QPushButton(QStringLiteral("暂停"), this);
  pause_->setObjectName("btnPause");
  pause_->setCheckable(true);
  pause_->setEnabled(source_->Live());
  auto* reset = new QPushButton(QStringLiteral("复位缩放"), this);
  reset->setObjectName("btnResetZoom");
  auto* save = new QPushButton(QStringLiteral("保存图片…"), this);
  save->setObjectName("btnSavePng");
  auto* open = new QPushButton(QStringLiteral("打开记录文件…"), this);
  open->setObjectName("btnOpenRecording");
  status_ = new QLabel(this);
  status_->setObjectName("status");
  for (QWidget* w : std::initializer_list<QWidget*>{pause_, reset, save, open}) bar->addWidget(w);
  bar->addWidget(status_, 1);
  layout->addLayout(bar);

  auto* splitter = new QSplitter(this);
  list_ = new QListWidget(splitter);
  list_->setObjectName("quantities");
  const auto& columns = source_->Columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto* item = new QListWidgetItem(ColumnText(columns[i]), list_);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(std::find(selected.begin(), selected.end(), i) != selected.end()
                            ? Qt::Checked
                            : Qt::Unchecked);
    item->setForeground(ColumnColour(i));
  }
  list_->setMaximumWidth(200);

  chart_ = new QChart;
  // The list names the lines in their colours; a legend would repeat it.
  chart_->legend()->hide();
  timeAxis_ = new QDateTimeAxis(chart_);
  timeAxis_->setFormat("HH:mm:ss");
  timeAxis_->setTitleText(QStringLiteral("时间"));
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  view_ = new TimedChartView(chart_, splitter);
  view_->setObjectName("chart");
  view_->setRubberBand(QChartView::RectangleRubberBand);
  view_->setRenderHint(QPainter::Antialiasing, false);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  connect(list_, &QListWidget::itemChanged, this, [this] { Redraw(); });
  connect(pause_, &QPushButton::toggled, this, [this](bool on) {
    if (!on && source_->Revision() != drawnRevision_) Redraw();
  });
  connect(reset, &QPushButton::clicked, this, &TrendWindow::ResetZoom);
  // The dialogs run from the event loop, never inside a poll cycle's
  // message pass, so the live trend keeps filling while they are open.
  connect(save, &QPushButton::clicked, this,
          [this] { TopLevel::Run(this, [this] { AskSavePng(); }); });
  connect(open, &QPushButton::clicked, this,
          [this] { TopLevel::Run(this, [this] { AskOpenRecording(); }); });
  connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, &TrendWindow::OnRangeChanged);

  if (!source_->Live()) {
    // Read back from a file: what was read and what was skipped.
    const auto* recording = dynamic_cast<const RecordingSource*>(source_.get());
    if (recording != nullptr) {
      const history::Recording& data = recording->Data();
      QString text = QStringLiteral("%1 行").arg(data.RowCount());
      if (data.skippedRows > 0)
        text += QStringLiteral("，跳过 %1 行（第一行在第 %2 行：%3）")
                    .arg(data.skippedRows)
                    .arg(data.firstSkippedLine)
                    .arg(QString::fromStdString(data.firstSkippedReason));
      if (data.stoppedAtLine > 0)
        text += QStringLiteral("，读到第 %1 行为止（%2）")
                    .arg(data.stoppedAtLine)
                    .arg(QString::fromStdString(data.stoppedReason));
      status_->setText(text);
    }
  }
}

std::vector<std::size_t> TrendWindow::Selected() const {
  std::vector<std::size_t> out;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked) out.push_back(static_cast<std::size_t>(i));
  return out;
}

void TrendWindow::SetSelected(std::size_t column, bool on) {
  if (column < static_cast<std::size_t>(list_->count()))
    list_->item(static_cast<int>(column))->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

bool TrendWindow::Paused() const {
  return pause_->isChecked();
}

void TrendWindow::SetPaused(bool paused) {
  pause_->setChecked(paused);
}

void TrendWindow::ZoomTo(double fromMs, double toMs) {
  zoomed_ = true;
  fromMs_ = fromMs;
  toMs_ = toMs;
  Redraw();
}

void TrendWindow::ResetZoom() {
  zoomed_ = false;
  Redraw();
}

bool TrendWindow::SavePng(const QString& path) {
  return view_->grab().save(path, "PNG");
}

void TrendWindow::AskSavePng() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"), "trend.png", "PNG (*.png)");
  if (path.isEmpty()) return;
  if (!SavePng(path)) QMessageBox::warning(this, windowTitle(), QStringLiteral("无法保存 ") + path);
}

void TrendWindow::AskOpenRecording() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("打开记录文件"), {}, "CSV (*.csv);;* (*)");
  if (!path.isEmpty()) emit openRecordingRequested(path);
}

void TrendWindow::OnRangeChanged() {
  if (drawing_) return;
  // A dragged rectangle or a zoom-out: show that range, thinned anew for it.
  zoomed_ = true;
  fromMs_ = static_cast<double>(timeAxis_->min().toMSecsSinceEpoch());
  toMs_ = static_cast<double>(timeAxis_->max().toMSecsSinceEpoch());
  // Drawn after the zoom has finished with the axes.
  QTimer::singleShot(0, this, [this] { Redraw(); });
}

void TrendWindow::Refresh() {
  if (Paused() || source_->Revision() == drawnRevision_) return;
  const double pixelMs = (zoomed_ ? toMs_ - fromMs_ : drawnSpanMs_) / PlotWidth();
  const double costMs = redrawMs_ + static_cast<TimedChartView*>(view_)->LastPaintMs();
  const double gapMs =
      std::min<double>(kMaxRedrawGapMs, std::max(pixelMs, kGapPerDrawingMs * costMs));
  if (sinceDrawn_.isValid() && static_cast<double>(sinceDrawn_.elapsed()) < gapMs) return;
  Redraw();
}

double TrendWindow::PlotWidth() const {
  return std::max(100.0, chart_->plotArea().width());
}

QValueAxis* TrendWindow::AxisFor(const QString& unit, int& axesMade) {
  QValueAxis*& axis = axes_[unit];
  const Qt::Alignment side = axesMade % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight;
  if (axis == nullptr) {
    axis = new QValueAxis(chart_);
    chart_->addAxis(axis, side);
  }
  ++axesMade;
  return axis;
}

void TrendWindow::Redraw() {
  QElapsedTimer cost;
  cost.start();
  drawing_ = true;
  drawnRevision_ = source_->Revision();
  double first = 0, last = 0;
  const bool any = source_->Span(first, last);
  if (!any) {
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    first = now - kMinLiveSpanMs;
    last = now;
  }
  if (source_->Live()) last = std::max(last, first + kMinLiveSpanMs);
  if (last <= first) last = first + 1000;
  drawnSpanMs_ = last - first;
  if (source_->Live()) {
    // The axes move in steps, not with every reading: laying out their
    // labels is much of a redraw's cost.
    const double step = std::max(5000.0, drawnSpanMs_ * 0.05);
    first = std::floor(first / step) * step;
    last = std::ceil(last / step) * step;
  }
  const double from = zoomed_ ? fromMs_ : first;
  const double to = zoomed_ ? toMs_ : last;
  sinceDrawn_.start();
  // The lowest and highest value of each pixel column: more cannot be seen.
  const auto maxPoints = static_cast<std::size_t>(2 * PlotWidth());

  auto& series = lines_;
  const std::vector<std::size_t> selected = Selected();
  const auto& columns = source_->Columns();
  // Columns no longer ticked lose their lines.
  for (auto it = series.begin(); it != series.end();) {
    if (std::find(selected.begin(), selected.end(), it->first) == selected.end()) {
      for (QLineSeries* line : it->second) {
        chart_->removeSeries(line);
        delete line;
      }
      it = series.erase(it);
    } else {
      ++it;
    }
  }
  // Per unit: one axis and the value range of its lines.
  struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
  };
  std::map<QString, Range> ranges;
  int axesMade = 0;
  std::map<QString, QValueAxis*> used;
  for (std::size_t column : selected) {
    const TrendColumn& c = columns[column];
    QValueAxis* axis =
        used.count(c.unit) ? used[c.unit] : (used[c.unit] = AxisFor(c.unit, axesMade));
    Segments segments = source_->Points(column, from, to, maxPoints);
    std::vector<QLineSeries*>& drawn = series[column];
    while (drawn.size() > segments.size()) {
      chart_->removeSeries(drawn.back());
      delete drawn.back();
      drawn.pop_back();
    }
    Range& range = ranges[c.unit];
    for (std::size_t s = 0; s < segments.size(); ++s) {
      for (const QPointF& p : segments[s]) {
        if (p.x() < from || p.x() > to) continue;
        range.low = std::min(range.low, p.y());
        range.high = std::max(range.high, p.y());
      }
      if (s == drawn.size()) {
        auto* line = new QLineSeries;
        line->setName(ColumnText(c));
        QPen pen(ColumnColour(column));
        pen.setWidthF(1.5);
        line->setPen(pen);
        chart_->addSeries(line);
        line->attachAxis(timeAxis_);
        line->attachAxis(axis);
        drawn.push_back(line);
      }
      QLineSeries* line = drawn[s];
      // A lone reading between two gaps shows as a dot.
      line->setPointsVisible(segments[s].size() == 1);
      line->replace(segments[s]);
    }
  }
  // Each unit's axis names its quantities: "UAB, UCA (V)".
  std::map<QString, QStringList> names;
  for (std::size_t column : selected) names[columns[column].unit] << columns[column].name;
  for (auto& [unit, list] : names) {
    if (list.size() > 3) list = list.mid(0, 3) << QStringLiteral("…");
    const QString title = list.join(", ") + (unit.isEmpty() ? QString() : " (" + unit + ")");
    if (used[unit]->titleText() != title) used[unit]->setTitleText(title);
  }
  // Axes of units no longer shown go.
  for (auto it = axes_.begin(); it != axes_.end();) {
    if (used.count(it->first) == 0) {
      chart_->removeAxis(it->second);
      delete it->second;
      it = axes_.erase(it);
    } else {
      ++it;
    }
  }
  if (!zoomed_) {
    for (auto& [unit, range] : ranges) {
      double low = range.low, high = range.high;
      if (!(low <= high)) {
        low = 0;
        high = 1;
      }
      QValueAxis* axis = used[unit];
      // A range that still holds the lines and is not much wider than them stays.
      if (low >= axis->min() && high <= axis->max() &&
          high - low >= 0.5 * (axis->max() - axis->min()) && axis->max() > axis->min())
        continue;
      const double margin =
          high > low ? (high - low) * 0.05 : std::max(1e-3, std::fabs(high) * 0.05);
      axis->setRange(low - margin, high + margin);
    }
  }
  // A span of days (a long recording) needs the date as well.
  timeAxis_->setFormat(to - from > 20 * 3'600'000.0 ? "MM-dd HH:mm" : "HH:mm:ss");
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
  drawing_ = false;
  redrawMs_ = static_cast<double>(cost.nsecsElapsed()) / 1e6;
}
