#include "window/trend/TrendWindow.h"

#include <QBoxLayout>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSysInfo>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "window/Controls.h"
#include "window/TopLevel.h"
#include "window/trend/TrendAxes.h"
#include "window/trend/TrendColours.h"
#include "window/trend/TrendExport.h"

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

QString LocalTime(double ms, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toString(format);
}

QString ColumnText(const TrendColumn& c) {
  return c.unit.isEmpty() ? c.name : c.name + " (" + c.unit + ")";
}

}  // namespace

TrendWindow::TrendWindow(std::unique_ptr<TrendSource> source,
                         const std::vector<std::size_t>& selected, QWidget* parent)
    : QWidget(parent, Qt::Window),
      source_(std::move(source)),
      colours_(source_->Columns().size()),
      bench_(QSysInfo::machineHostName()) {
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
  liveState_ = new QPushButton(this);
  liveState_->setObjectName("liveState");
  liveState_->setVisible(source_->Live());
  auto* reset = new QPushButton(QStringLiteral("复位缩放"), this);
  reset->setObjectName("btnResetZoom");
  auto* save = new QPushButton(QStringLiteral("保存图片…"), this);
  save->setObjectName("btnSavePng");
  auto* csv = new QPushButton(QStringLiteral("导出 CSV…"), this);
  csv->setObjectName("btnSaveCsv");
  auto* open = new QPushButton(QStringLiteral("打开记录文件…"), this);
  open->setObjectName("btnOpenRecording");
  status_ = new QLabel(this);
  status_->setObjectName("status");
  for (QWidget* w : std::initializer_list<QWidget*>{pause_, liveState_, reset, save, csv, open})
    bar->addWidget(w);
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
  }
  // Narrow enough to leave a small window's chart room for its axes.
  list_->setMaximumWidth(160);
  splitter->setCollapsible(0, false);

  chart_ = new QChart;
  // Every pixel of a small window goes to the plot and its axes: no frame
  // around the chart, so that three axes' labels still fit at 600 x 350.
  chart_->setMargins(QMargins(2, 2, 2, 2));
  chart_->setBackgroundRoundness(0);
  chart_->layout()->setContentsMargins(0, 0, 0, 0);
  chart_->legend()->setAlignment(Qt::AlignBottom);
  axes_ = std::make_unique<TrendAxes>(chart_);
  timeAxis_ = axes_->Time();
  view_ = new TimedChartView(chart_, splitter);
  view_->setObjectName("chart");
  view_->setRubberBand(QChartView::RectangleRubberBand);
  view_->setRenderHint(QPainter::Antialiasing, false);
  view_->setMouseTracking(true);
  view_->setFrameShape(QFrame::NoFrame);
  view_->viewport()->installEventFilter(this);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({list_->maximumWidth(), 100'000});
  layout->addWidget(splitter, 1);
  readout_ = new QLabel(this);
  readout_->setObjectName("readout");
  readout_->setTextFormat(Qt::RichText);
  // However many quantities it names, it never widens the window.
  readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(readout_);

  connect(list_, &QListWidget::itemChanged, this, [this] { Redraw(); });
  connect(pause_, &QPushButton::toggled, this, [this](bool on) {
    if (!on && source_->Revision() != drawnRevision_) Redraw();
    ShowLiveState();
  });
  connect(liveState_, &QPushButton::clicked, this, &TrendWindow::FollowLive);
  connect(reset, &QPushButton::clicked, this, &TrendWindow::ResetZoom);
  // The dialogs run from the event loop, never inside a poll cycle's
  // message pass, so the live trend keeps filling while they are open.
  connect(save, &QPushButton::clicked, this,
          [this] { TopLevel::Run(this, [this] { AskSavePng(); }); });
  connect(csv, &QPushButton::clicked, this,
          [this] { TopLevel::Run(this, [this] { AskSaveCsv(); }); });
  connect(open, &QPushButton::clicked, this,
          [this] { TopLevel::Run(this, [this] { AskOpenRecording(); }); });
  connect(timeAxis_, &QValueAxis::rangeChanged, this, &TrendWindow::OnRangeChanged);
  ShowLiveState();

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

bool TrendWindow::Following() const {
  return source_->Live() && !Paused() && !zoomed_;
}

void TrendWindow::FollowLive() {
  SetPaused(false);
  ResetZoom();
}

// The state in words on a button that, while not following, goes back to it.
void TrendWindow::ShowLiveState() {
  const bool following = Following();
  liveState_->setText(following ? QStringLiteral("● 跟随实时")
                                : QStringLiteral("Ⅱ 已暂停，回到实时"));
  liveState_->setEnabled(!following);
  QPalette palette = liveState_->palette();
  palette.setColor(QPalette::ButtonText,
                   following ? ::ColourOf(NamedColour::Green) : ::ColourOf(NamedColour::Red));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, ::ColourOf(NamedColour::Green));
  liveState_->setPalette(palette);
}

void TrendWindow::ZoomTo(double fromMs, double toMs) {
  zoomed_ = true;
  fromMs_ = fromMs;
  toMs_ = toMs;
  Redraw();
  ShowLiveState();
}

void TrendWindow::ResetZoom() {
  zoomed_ = false;
  Redraw();
  ShowLiveState();
}

QString TrendWindow::Heading() const {
  return trend_export::Heading(windowTitle(), bench_,
                               trend_export::InstrumentsShown(*source_, Selected()),
                               timeAxis_->min(), timeAxis_->max());
}

QImage TrendWindow::Picture() const {
  QFont font = this->font();
  font.setPointSizeF(font.pointSizeF() * 1.2);
  return trend_export::PictureWithHeading(view_->grab(), Heading(), font);
}

bool TrendWindow::SavePng(const QString& path, QString* error) {
  return trend_export::SavePng(Picture(), path, error);
}

bool TrendWindow::SaveCsv(const QString& path, QString* error) {
  return trend_export::SaveCsv(*source_, Selected(), timeAxis_->min(), timeAxis_->max(), path,
                               error);
}

QString TrendWindow::DefaultFileName(const QString& suffix) const {
  return trend_export::DefaultFileName(source_->Title(), suffix);
}

void TrendWindow::AskSavePng() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"),
                                                    DefaultFileName("png"), "PNG (*.png)");
  if (path.isEmpty()) return;
  if (QString error; !SavePng(path, &error)) QMessageBox::warning(this, windowTitle(), error);
}

void TrendWindow::AskSaveCsv() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出 CSV"),
                                                    DefaultFileName("csv"), "CSV (*.csv)");
  if (path.isEmpty()) return;
  if (QString error; !SaveCsv(path, &error)) QMessageBox::warning(this, windowTitle(), error);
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
  fromMs_ = timeAxis_->min();
  toMs_ = timeAxis_->max();
  ShowLiveState();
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

// The cursor's time from its place across the plot, the values from the
// lines drawn: a time between two segments (a gap) has no value.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::MouseMove) {
    const QPointF at = view_->mapToScene(static_cast<QMouseEvent*>(event)->position().toPoint());
    const QRectF plot = chart_->plotArea();
    const QPointF inChart = chart_->mapFromScene(at);
    if (plot.contains(inChart)) {
      const double share = (inChart.x() - plot.left()) / plot.width();
      ReadoutAt(timeAxis_->min() + share * (timeAxis_->max() - timeAxis_->min()));
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString TrendWindow::ReadoutAt(double timeMs) {
  const double pixelMs = (timeAxis_->max() - timeAxis_->min()) / PlotWidth();
  QString plain = LocalTime(timeMs, QStringLiteral("HH:mm:ss"));
  QString rich = plain.toHtmlEscaped();
  for (std::size_t column : Selected()) {
    const TrendColumn& c = source_->Columns()[column];
    QString value = QStringLiteral("—");
    const auto drawn = lines_.find(column);
    const std::vector<QLineSeries*> none;
    for (const QLineSeries* line : drawn == lines_.end() ? none : drawn->second) {
      const QList<QPointF> points = line->points();
      if (points.isEmpty()) continue;
      // Within the segment, or on a lone reading's dot.
      if (timeMs < points.front().x() - pixelMs || timeMs > points.back().x() + pixelMs) continue;
      const auto nearest = std::min_element(
          points.begin(), points.end(), [timeMs](const QPointF& a, const QPointF& b) {
            return std::fabs(a.x() - timeMs) < std::fabs(b.x() - timeMs);
          });
      value = QString::number(nearest->y(), 'g', 6) + (c.unit.isEmpty() ? "" : " " + c.unit);
      break;
    }
    const QString item = c.name + " " + value;
    plain += "  " + item;
    rich += QStringLiteral("&nbsp;&nbsp;<span style=\"color:%1\">%2</span>")
                .arg(colours_.Of(column).name(), item.toHtmlEscaped());
  }
  readout_->setText(rich);
  return plain;
}

TrendAxes::UnitRanges TrendWindow::DrawLines(const std::vector<std::size_t>& selected, double from,
                                             double to, std::map<QString, QValueAxis*>& used) {
  // The lowest and highest value of each pixel column: more cannot be seen.
  const auto maxPoints = static_cast<std::size_t>(2 * PlotWidth());
  const auto& columns = source_->Columns();
  // Columns no longer ticked lose their lines.
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (std::find(selected.begin(), selected.end(), it->first) == selected.end()) {
      for (QLineSeries* line : it->second) {
        chart_->removeSeries(line);
        delete line;
      }
      it = lines_.erase(it);
    } else {
      ++it;
    }
  }
  TrendAxes::UnitRanges ranges;
  int axesMade = 0;
  for (std::size_t column : selected) {
    const TrendColumn& c = columns[column];
    QValueAxis* axis =
        used.count(c.unit) ? used[c.unit] : (used[c.unit] = axes_->ForUnit(c.unit, axesMade));
    Segments segments = source_->Points(column, from, to, maxPoints);
    std::vector<QLineSeries*>& drawn = lines_[column];
    while (drawn.size() > segments.size()) {
      chart_->removeSeries(drawn.back());
      delete drawn.back();
      drawn.pop_back();
    }
    auto range = ranges
                     .try_emplace(c.unit, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity())
                     .first;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      for (const QPointF& p : segments[s]) {
        if (p.x() < from || p.x() > to) continue;
        range->second.first = std::min(range->second.first, p.y());
        range->second.second = std::max(range->second.second, p.y());
      }
      if (s == drawn.size()) {
        auto* line = new QLineSeries;
        line->setName(ColumnText(c));
        QPen pen(colours_.Of(column));
        pen.setWidthF(2);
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
  return ranges;
}

// A quantity drawn for the first time gets its colour, in the list too.
void TrendWindow::GiveColours(const std::vector<std::size_t>& selected) {
  for (std::size_t column : selected) {
    if (colours_.Of(column).isValid()) continue;
    const QColor colour = colours_.For(column, source_->Columns()[column]);
    const QSignalBlocker quiet(list_);  // a new colour is no change of the ticks
    list_->item(static_cast<int>(column))->setForeground(colour);
  }
}

// One legend entry per quantity, however many segments its line has.
void TrendWindow::ShowLegend() {
  chart_->legend()->setVisible(!lines_.empty());
  for (const auto& [column, lines] : lines_)
    for (std::size_t s = 0; s < lines.size(); ++s)
      for (QLegendMarker* marker : chart_->legend()->markers(lines[s])) marker->setVisible(s == 0);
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

  const std::vector<std::size_t> selected = Selected();
  GiveColours(selected);
  std::map<QString, QValueAxis*> used;
  const TrendAxes::UnitRanges ranges = DrawLines(selected, from, to, used);
  axes_->Colour(source_->Columns(), selected, colours_, palette().color(QPalette::WindowText),
                used);
  axes_->RemoveUnused(used);
  axes_->Scale(ranges, used, zoomed_, chart_->plotArea().height());
  ShowLegend();
  axes_->SetTimeTicks(from, to, PlotWidth());
  drawing_ = false;
  redrawMs_ = static_cast<double>(cost.nsecsElapsed()) / 1e6;
}
