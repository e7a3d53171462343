#include "window/trend/TrendWindow.h"

#include <QBoxLayout>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QIcon>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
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

constexpr int kListWidth = 160;
constexpr int kNarrowListWidth = 110;
constexpr int kNarrowWindow = 760;

// The time axis of a young live history spans at least this much.
constexpr double kMinLiveSpanMs = 60'000;

// "UTC+08:00", "UTC-05:00".
QString OffsetText(int offsetS) {
  const int minutes = std::abs(offsetS) / 60;
  return QStringLiteral("UTC%1%2:%3")
      .arg(offsetS < 0 ? '-' : '+')
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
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
      bench_(source_->Bench()) {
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

// A small window gives its list less of its width.
void TrendWindow::resizeEvent(QResizeEvent* event) {
  list_->setMaximumWidth(width() < kNarrowWindow ? kNarrowListWidth : kListWidth);
  QWidget::resizeEvent(event);
}

void TrendWindow::BuildUi(const std::vector<std::size_t>& selected) {
  auto* layout = new QVBoxLayout(this);
  // Every pixel of a small window goes to the strips.
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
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
  // Narrow enough to leave a small window's strips room for three time labels.
  list_->setMaximumWidth(kListWidth);
  splitter->setCollapsible(0, false);

  plots_ = new QWidget(splitter);
  plots_->setObjectName("plots");
  plots_->setMinimumSize(200, 120);
  axes_ = new TrendAxes(plots_);
  axes_->onStripMade = [this](TrendStrip& strip) {
    strip.view->viewport()->installEventFilter(this);
    QCategoryAxis* time = strip.time;
    connect(time, &QValueAxis::rangeChanged, this, [this, time] { OnRangeChanged(time); });
  };
  axes_->onResized = [this] {
    if (!drawing_) QTimer::singleShot(0, this, [this] { Redraw(); });
  };
  axes_->SetUnits({});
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
  ShowLiveState();

  if (!source_->Live()) {
    // Read back from a file: what was read and what was skipped.
    const auto* recording = dynamic_cast<const RecordingSource*>(source_.get());
    if (recording != nullptr) {
      const history::Recording& data = recording->Data();
      QString text = QStringLiteral("试验台：%1，%2 行").arg(bench_).arg(data.RowCount());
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
  const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
  return trend_export::Heading(
      windowTitle(), bench_, trend_export::InstrumentsShown(*source_, Selected()),
      ShownTime(shownFrom_, format) + " " + OffsetText(source_->OffsetAt(shownFrom_)),
      ShownTime(shownTo_, format) + " " + OffsetText(source_->OffsetAt(shownTo_)));
}

QImage TrendWindow::Picture() const {
  QFont font = this->font();
  font.setPointSizeF(font.pointSizeF() * 1.2);
  std::vector<trend_export::LegendEntry> legend;
  for (std::size_t column : Selected()) {
    const auto drawn = lines_.find(column);
    if (drawn == lines_.end() || drawn->second.empty()) continue;
    legend.push_back({ColumnText(source_->Columns()[column]), drawn->second.front()->pen()});
  }
  return trend_export::PictureWithHeading(plots_->grab(), Heading(), legend, font);
}

bool TrendWindow::SavePng(const QString& path, QString* error) {
  return trend_export::SavePng(Picture(), path, error);
}

bool TrendWindow::SaveCsv(const QString& path, QString* error, trend_export::CsvForm form) {
  return trend_export::SaveCsv(*source_, bench_, Selected(), shownFrom_, shownTo_, form, path,
                               error);
}

QString TrendWindow::DefaultFileName(const QString& suffix) const {
  return trend_export::DefaultFileName(source_->Title(), bench_, suffix);
}

void TrendWindow::AskSavePng() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"),
                                                    DefaultFileName("png"), "PNG (*.png)");
  if (path.isEmpty()) return;
  if (QString error; !SavePng(path, &error)) QMessageBox::warning(this, windowTitle(), error);
}

// The form is chosen with the file type: the recording's (opens again here)
// or plain numbers for a spreadsheet.
void TrendWindow::AskSaveCsv() {
  const QString recording = QStringLiteral("CSV 记录格式，可再打开 (*.csv)");
  const QString sheet = QStringLiteral("CSV 电子表格：纯数字，SI 单位 (*.csv)");
  QString chosen = recording;
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("导出 CSV"), DefaultFileName("csv"), recording + ";;" + sheet, &chosen);
  if (path.isEmpty()) return;
  const auto form =
      chosen == sheet ? trend_export::CsvForm::Spreadsheet : trend_export::CsvForm::Recording;
  if (QString error; !SaveCsv(path, &error, form)) QMessageBox::warning(this, windowTitle(), error);
}

void TrendWindow::AskOpenRecording() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("打开记录文件"), {}, "CSV (*.csv);;* (*)");
  if (!path.isEmpty()) emit openRecordingRequested(path);
}

void TrendWindow::OnRangeChanged(QCategoryAxis* time) {
  if (drawing_) return;
  // A dragged rectangle or a zoom-out: show that range, thinned anew for it.
  zoomed_ = true;
  fromMs_ = time->min();
  toMs_ = time->max();
  ShowLiveState();
  // Drawn after the zoom has finished with the axes.
  QTimer::singleShot(0, this, [this] { Redraw(); });
}

void TrendWindow::Refresh() {
  if (Paused() || source_->Revision() == drawnRevision_) return;
  const double pixelMs = (zoomed_ ? toMs_ - fromMs_ : drawnSpanMs_) / PlotWidth();
  double paintMs = 0;
  for (const auto& strip : axes_->Strips()) paintMs += strip->view->LastPaintMs();
  const double costMs = redrawMs_ + paintMs;
  const double gapMs =
      std::min<double>(kMaxRedrawGapMs, std::max(pixelMs, kGapPerDrawingMs * costMs));
  if (sinceDrawn_.isValid() && static_cast<double>(sinceDrawn_.elapsed()) < gapMs) return;
  Redraw();
}

double TrendWindow::PlotWidth() const {
  return axes_->PlotWidth();
}

QChart* TrendWindow::Chart() const {
  return axes_->Bottom().chart;
}

std::vector<QChart*> TrendWindow::Charts() const {
  std::vector<QChart*> out;
  for (const auto& strip : axes_->Strips()) out.push_back(strip->chart);
  return out;
}

QString TrendWindow::ShownTime(double ms, const QString& format) const {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::OffsetFromUTC,
                                        source_->OffsetAt(ms))
      .toString(format);
}

// The date is said wherever the day could be mistaken: a span across
// midnight, or a day other than today.
bool TrendWindow::NeedsDate(double from, double to) const {
  const QString day = QStringLiteral("yyyy-MM-dd");
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  return ShownTime(from, day) != ShownTime(to, day) || ShownTime(from, day) != ShownTime(now, day);
}

// The offset is said once, on the time axis: a recording's own, and this
// PC's beside it when they differ.
QString TrendWindow::TimeTitle() const {
  if (source_->Live()) return QStringLiteral("时间");
  const int recorded = source_->OffsetAt(shownFrom_);
  const int here = QDateTime::currentDateTime().offsetFromUtc();
  if (recorded == here) return QStringLiteral("时间（%1）").arg(OffsetText(recorded));
  return QStringLiteral("时间（记录时 %1，本机 %2）").arg(OffsetText(recorded), OffsetText(here));
}

// The cursor's time from its place across the plot, the values from the
// lines drawn: a time between two segments (a gap) has no value.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseMove) return QWidget::eventFilter(watched, event);
  for (const auto& strip : axes_->Strips()) {
    if (watched != strip->view->viewport()) continue;
    const QPointF at =
        strip->view->mapToScene(static_cast<QMouseEvent*>(event)->position().toPoint());
    const QRectF plot = strip->chart->plotArea();
    const QPointF inChart = strip->chart->mapFromScene(at);
    if (plot.contains(inChart)) {
      const double share = (inChart.x() - plot.left()) / plot.width();
      ReadoutAt(shownFrom_ + share * (shownTo_ - shownFrom_));
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString TrendWindow::ReadoutAt(double timeMs) {
  const double pixelMs = (shownTo_ - shownFrom_) / PlotWidth();
  const QString format = NeedsDate(shownFrom_, shownTo_) ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                                         : QStringLiteral("HH:mm:ss");
  QString plain = ShownTime(timeMs, format) + " " + OffsetText(source_->OffsetAt(timeMs));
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

// Columns no longer ticked lose their lines, before their strips may go.
void TrendWindow::DropUnticked(const std::vector<std::size_t>& selected) {
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (std::find(selected.begin(), selected.end(), it->first) != selected.end()) {
      ++it;
      continue;
    }
    for (QLineSeries* line : it->second) {
      if (auto* chart = line->chart(); chart != nullptr) chart->removeSeries(line);
      delete line;
    }
    it = lines_.erase(it);
  }
}

// The units of the ticked columns, in the order of their first column.
std::vector<QString> TrendWindow::UnitsOf(const std::vector<std::size_t>& selected) const {
  std::vector<QString> units;
  for (std::size_t column : selected) {
    const QString& unit = source_->Columns()[column].unit;
    if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
  }
  return units;
}

// The ticked columns on the strip of `unit`, in column order.
std::vector<std::size_t> TrendWindow::OnStrip(const std::vector<std::size_t>& selected,
                                              const QString& unit) const {
  std::vector<std::size_t> out;
  for (std::size_t column : selected)
    if (source_->Columns()[column].unit == unit) out.push_back(column);
  return out;
}

QPen TrendWindow::PenOf(std::size_t column, const std::vector<std::size_t>& sharing) const {
  const auto at = std::find(sharing.begin(), sharing.end(), column);
  QPen pen(colours_.Of(column));
  pen.setWidthF(2);
  pen.setStyle(DashOf(static_cast<std::size_t>(at - sharing.begin()), sharing.size()));
  return pen;
}

// Draws the ticked columns on their strips; per strip, the lowest and
// highest value drawn within [from, to].
void TrendWindow::DrawLines(const std::vector<std::size_t>& selected, double from, double to) {
  // The lowest and highest value of each pixel column: more cannot be seen.
  const auto maxPoints = static_cast<std::size_t>(2 * PlotWidth());
  const auto& columns = source_->Columns();
  for (const QString& unit : UnitsOf(selected)) {
    TrendStrip& strip = axes_->Of(unit);
    const std::vector<std::size_t> sharing = OnStrip(selected, unit);
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    double resolution = 0;
    for (std::size_t column : sharing) {
      const TrendColumn& c = columns[column];
      resolution = std::max(resolution, c.resolution);
      Segments segments = source_->Points(column, from, to, maxPoints);
      std::vector<QLineSeries*>& drawn = lines_[column];
      while (drawn.size() > segments.size()) {
        strip.chart->removeSeries(drawn.back());
        delete drawn.back();
        drawn.pop_back();
      }
      const QPen pen = PenOf(column, sharing);
      for (std::size_t s = 0; s < segments.size(); ++s) {
        for (const QPointF& p : segments[s]) {
          if (p.x() < from || p.x() > to) continue;
          low = std::min(low, p.y());
          high = std::max(high, p.y());
        }
        if (s == drawn.size()) {
          auto* line = new QLineSeries;
          line->setName(ColumnText(c));
          strip.chart->addSeries(line);
          line->attachAxis(strip.time);
          line->attachAxis(strip.value);
          drawn.push_back(line);
        }
        QLineSeries* line = drawn[s];
        if (line->pen() != pen) line->setPen(pen);
        // A lone reading between two gaps shows as a dot.
        line->setPointsVisible(segments[s].size() == 1);
        line->replace(segments[s]);
      }
    }
    axes_->Scale(strip, low, high, resolution, zoomed_);
    // Its only line's colour, or the text's when the lines are told apart by
    // the list beside them.
    axes_->SetColour(strip, sharing.size() == 1 ? colours_.Of(sharing.front())
                                                : palette().color(QPalette::WindowText));
  }
}

// A quantity drawn for the first time gets its colour, apart in hue from
// the lines it shares a strip with.
void TrendWindow::GiveColours(const std::vector<std::size_t>& selected) {
  for (std::size_t column : selected) {
    if (colours_.Of(column).isValid()) continue;
    std::vector<QColor> sharing;
    for (std::size_t other : OnStrip(selected, source_->Columns()[column].unit))
      if (colours_.Of(other).isValid()) sharing.push_back(colours_.Of(other));
    colours_.For(column, source_->Columns()[column], sharing);
  }
}

// The list is the legend: each ticked quantity in its line's colour with a
// sample of its line (colour and dash) beside its name.
void TrendWindow::ShowLegend(const std::vector<std::size_t>& selected) {
  const QSignalBlocker quiet(list_);  // a new colour is no change of the ticks
  for (const QString& unit : UnitsOf(selected)) {
    const std::vector<std::size_t> sharing = OnStrip(selected, unit);
    for (std::size_t column : sharing) {
      QListWidgetItem* item = list_->item(static_cast<int>(column));
      const QPen pen = PenOf(column, sharing);
      if (item->data(Qt::UserRole).value<QPen>() == pen) continue;
      item->setData(Qt::UserRole, QVariant::fromValue(pen));
      item->setForeground(pen.color());
      QPixmap sample(28, 12);
      sample.fill(PlotBackground());
      QPainter painter(&sample);
      painter.setPen(pen);
      painter.drawLine(1, 6, 27, 6);
      item->setIcon(QIcon(sample));
    }
  }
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
  shownFrom_ = from;
  shownTo_ = to;
  sinceDrawn_.start();

  const std::vector<std::size_t> selected = Selected();
  GiveColours(selected);
  DropUnticked(selected);
  axes_->SetUnits(UnitsOf(selected));
  DrawLines(selected, from, to);
  ShowLegend(selected);
  // The value labels set the plots' width, which sets the time ticks.
  axes_->Place();
  axes_->SetTimeTicks(
      from, to, [this](double ms) { return source_->OffsetAt(ms); }, NeedsDate(from, to),
      TimeTitle());
  axes_->Place();
  drawing_ = false;
  redrawMs_ = static_cast<double>(cost.nsecsElapsed()) / 1e6;
}
