#include "diagnostics/ui/DiagnosticsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <chrono>
#include <vector>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/CounterDelegate.h"
#include "diagnostics/ui/CounterText.h"
#include "diagnostics/ui/StaleMarking.h"
#include "diagnostics/ui/TraceDelegate.h"
#include "diagnostics/ui/TraceHeader.h"
#include "diagnostics/ui/TraceModel.h"
#include "window/FreshnessLook.h"
#include "window/MainLayout.h"
#include "window/TextWidths.h"
#include "window/TopLevel.h"

namespace {

struct CounterRowDef {
  const char* title;
  QString (*value)(const InstrumentStats& s, WallTime now);
};

QString N(uint64_t n) {
  return QString::number(n);
}

QString Ms(std::chrono::microseconds t) {
  return QString::number(static_cast<double>(t.count()) / 1000.0, 'f', 1);
}

QString SuccessRateText(const InstrumentStats& s, WallTime) {
  const auto rate = s.SuccessRate();
  if (!rate) return QStringLiteral("—");
  return QString::number(*rate * 100.0, 'f', 1) + QStringLiteral(" %");
}

// The time of day; the date as well once the failing has lasted a day.
QString FailingSinceText(const InstrumentStats& s, WallTime now) {
  if (!s.failingSince) return QStringLiteral("—");
  const auto age =
      std::max(std::chrono::milliseconds(0),
               std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.failingSince));
  const QString at = age >= std::chrono::hours(24) ? TimeWithMs(*s.failingSince).left(19)
                                                   : TimeOfDay(*s.failingSince).left(8);
  return QStringLiteral("%1（%2）").arg(at, AgeText(age));
}

// The response times in two short cells rather than one long one, so four
// instruments fit beside each other.
QString ResponseCell(const InstrumentStats& s, WallTime) {
  const ResponseTimes& r = s.response;
  if (r.samples == 0 && s.responseAtMost)
    return QStringLiteral("≤ %1 ms").arg(s.responseAtMost->count() / 1000);
  if (r.samples == 0) return QStringLiteral("未测量");
  return QStringLiteral("%1/%2").arg(Ms(r.last), Ms(r.Mean()));
}

QString ResponseRangeCell(const InstrumentStats& s, WallTime) {
  const ResponseTimes& r = s.response;
  if (r.samples == 0 && s.responseAtMost) return QStringLiteral("—");
  if (r.samples == 0) return QStringLiteral("未测量");
  return QStringLiteral("%1/%2").arg(Ms(r.min), Ms(r.max));
}

QString ExceptionCell(const InstrumentStats& s, WallTime) {
  QString text = N(s.exceptions);
  if (s.lastExceptionCode)
    text += QStringLiteral("（末次 %1）").arg(*s.lastExceptionCode, 2, 16, QChar('0')).toUpper();
  return text;
}

// The state row (kStateRow) comes first, filled from the window's freshness;
// the rows that tell at a glance what is wrong follow it, then the counts.
constexpr int kStateRow = 0;
const std::vector<CounterRowDef>& CounterRows() {
  static const std::vector<CounterRowDef> rows{
      {"状态", nullptr},
      {"成功率", SuccessRateText},
      {"连续失败", [](const InstrumentStats& s, WallTime) { return N(s.consecutiveFailures); }},
      {"失败开始", FailingSinceText},
      {"最后有效应答",
       [](const InstrumentStats& s, WallTime) {
         // The date is in the tooltip and the saved report; the cell keeps the time.
         return s.lastAccepted ? TimeOfDay(*s.lastAccepted) : QStringLiteral("无");
       }},
      {"请求", [](const InstrumentStats& s, WallTime) { return N(s.requests); }},
      {"接受", [](const InstrumentStats& s, WallTime) { return N(s.accepted); }},
      {"无应答", [](const InstrumentStats& s, WallTime) { return N(s.nothingArrived); }},
      {"短帧", [](const InstrumentStats& s, WallTime) { return N(s.shortReplies); }},
      {"CRC 错误", [](const InstrumentStats& s, WallTime) { return N(s.badCrc); }},
      {"地址错误", [](const InstrumentStats& s, WallTime) { return N(s.wrongAddress); }},
      {"功能码错误", [](const InstrumentStats& s, WallTime) { return N(s.wrongFunction); }},
      {"字节数错误", [](const InstrumentStats& s, WallTime) { return N(s.wrongByteCount); }},
      {"异常应答", ExceptionCell},
      {"变比读取", [](const InstrumentStats& s, WallTime) { return RatioReadsText(s); }},
      {"响应 末次/平均 ms", ResponseCell},
      {"响应 最小/最大 ms", ResponseRangeCell},
  };
  return rows;
}

const std::vector<const char*>& LineRows() {
  static const std::vector<const char*> rows{
      "请求前清除的字节", "读取之间丢弃的字节", "读取后剩余的字节", "帧错误", "奇偶错误", "溢出",
      "断线（break）"};
  return rows;
}

constexpr int kFirstDriverRow = 3;  // the driver's counts follow the three byte counts

// The rows that replace the driver's counts on a network link.
const std::vector<const char*>& NetworkRows() {
  static const std::vector<const char*> rows{"对端地址", "网络错误"};
  return rows;
}

QColor StateColour(Freshness state) {
  switch (state) {
    case Freshness::Live:
      return DiagnosticsColours::kLive;
    case Freshness::Stale:
      return DiagnosticsColours::kStale;
    case Freshness::Placeholder:
      break;
  }
  return DiagnosticsColours::kNeverRead;
}

// Figures are read more easily a little larger than the dialog default.
QFont Readable(QFont font) {
  font.setPointSizeF(std::max(font.pointSizeF(), 10.5));
  return font;
}

// Sets a cell's text and background; an unchanged cell is left alone, so it
// is not repainted.
bool SetCell(QTableWidget* table, int row, int column, const QString& text,
             const QColor& background = {}) {
  QTableWidgetItem* item = table->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
  } else if (item->text() == text && item->background().color() == background) {
    return false;
  }
  item->setText(text);
  item->setBackground(background.isValid() ? QBrush(background) : QBrush());
  return true;
}

void FixRowHeights(QTableWidget* table) {
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
}

int FullHeight(const QTableWidget* table) {
  return table->horizontalHeader()->sizeHint().height() + table->verticalHeader()->length() +
         2 * table->frameWidth();
}

}  // namespace

QSize DiagnosticsWindow::DefaultSize() {
  return {MainLayout::kClientWidth, MainLayout::kClientHeight};
}

DiagnosticsWindow::DiagnosticsWindow(LineDiagnostics& diagnostics, QWidget* parent)
    : QWidget(parent, Qt::Window),
      diagnostics_(diagnostics),
      counters_(new QTableWidget(int(CounterRows().size()), int(kInstrumentCount), this)),
      line_(new QTableWidget(int(LineRows().size()), 1, this)),
      rows_(new TraceModel(this)),
      trace_(new QTreeView(this)),
      traceTitle_(new QLabel(this)),
      slaveFilter_(new QComboBox(this)),
      errorsOnly_(new QCheckBox(QStringLiteral("只看错误"), this)),
      pause_(new QPushButton(QStringLiteral("暂停"), this)),
      clear_(new QPushButton(QStringLiteral("清除"), this)),
      reset_(new QPushButton(QStringLiteral("计数清零"), this)),
      save_(new QPushButton(QStringLiteral("保存…"), this)),
      timer_(new QTimer(this)) {
  setObjectName("DiagnosticsWindow");
  setWindowTitle(QStringLiteral("通讯诊断"));
  SetUpCounters();
  SetUpTrace();

  // The counters in full above, the trace taking the rest; the divider moves
  // the other way when the maintainer wants more of the trace.
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(counters_);
  split->addWidget(MakeTracePanel());
  split->setChildrenCollapsible(false);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(split);
  resize(DefaultSize());
  split->setSizes({FullHeight(counters_), DefaultSize().height() - FullHeight(counters_)});

  Connect();
  // One refresh a second, whatever the poll rate: each repaints the rows in
  // sight, and at four a second that cost a poll cycle several milliseconds.
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &DiagnosticsWindow::Refresh);
  Refresh();
}

void DiagnosticsWindow::SetUpCounters() {
  counters_->setFont(Readable(counters_->font()));
  counters_->setItemDelegate(new CounterDelegate(counters_));
  QStringList columns;
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    columns << SlaveTitle(static_cast<Instrument>(i));
  counters_->setHorizontalHeaderLabels(columns);
  QStringList rows;
  for (const CounterRowDef& r : CounterRows()) rows << QString::fromUtf8(r.title);
  counters_->setVerticalHeaderLabels(rows);
  FixRowHeights(counters_);
  // Columns are sized by the program (FitCounterColumns): never narrower
  // than their widest figure, so a shrunk window scrolls instead of cutting.
  counters_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  counters_->setTextElideMode(Qt::ElideNone);
  for (std::size_t c = 0; c < kInstrumentCount; ++c)
    needed_[c] = counters_->horizontalHeader()->sectionSizeHint(int(c));
  const QString sample = QStringLiteral("0");
  SetCell(counters_, 0, 0, sample);
  cellMargin_ = counters_->sizeHintForIndex(counters_->model()->index(0, 0)).width() -
                counters_->fontMetrics().horizontalAdvance(sample) + 2;
  counters_->viewport()->installEventFilter(this);

  line_->setFont(Readable(line_->font()));
  line_->setItemDelegate(new CounterDelegate(line_));
  line_->setHorizontalHeaderLabels({QStringLiteral("线路")});
  QStringList lineRows;
  for (const char* r : LineRows()) lineRows << QString::fromUtf8(r);
  line_->setVerticalHeaderLabels(lineRows);
  FixRowHeights(line_);
  line_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  line_->setTextElideMode(Qt::ElideNone);
  line_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  line_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

// A list of uniform rows: the view lays out only what it shows, and a
// refresh adds and drops rows without laying out any text document.
void DiagnosticsWindow::SetUpTrace() {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  trace_->setFont(Readable(fixed));
  trace_->setHeader(new TraceHeader(trace_));
  trace_->setModel(rows_);
  trace_->setItemDelegate(new TraceDelegate(trace_));
  trace_->setRootIsDecorated(false);
  trace_->setItemsExpandable(false);
  trace_->setUniformRowHeights(true);
  trace_->setAllColumnsShowFocus(true);
  trace_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  trace_->setTextElideMode(Qt::ElideRight);
  // Every column but the bytes is as wide as its widest text, so the verdict
  // stays in sight and only the bytes of a long reply are elided (their
  // tooltip has them all).
  const QFontMetrics fm(trace_->font());
  const int pad = 2 * fm.horizontalAdvance(' ') + 8;
  const std::array<QString, TraceModel::kBytes> widest{
      QStringLiteral("00:00:00.000"), QStringLiteral("方向"),
      QStringLiteral("从站"),         QStringLiteral("功能码"),
      QStringLiteral("字节"),         QStringLiteral("地址错误：从站 247 应答")};
  QHeaderView* header = trace_->header();
  header->setStretchLastSection(true);
  header->setSectionsMovable(false);
  for (int c = 0; c < TraceModel::kBytes; ++c) {
    header->setSectionResizeMode(c, QHeaderView::Interactive);
    header->resizeSection(c, fm.horizontalAdvance(widest[std::size_t(c)]) + pad);
  }

  slaveFilter_->addItem(QStringLiteral("全部从站"));
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    slaveFilter_->addItem(SlaveTitle(static_cast<Instrument>(i)));
  pause_->setCheckable(true);
}

QWidget* DiagnosticsWindow::MakeTracePanel() {
  auto* panel = new QWidget(this);
  auto* bar = new QHBoxLayout;
  traceTitle_->setWordWrap(true);  // a narrow window wraps the title, never the buttons
  bar->addWidget(traceTitle_, 1);
  bar->addWidget(slaveFilter_);
  bar->addWidget(errorsOnly_);
  for (QPushButton* b : {pause_, clear_, reset_, save_}) bar->addWidget(b);
  auto* lists = new QHBoxLayout;
  lists->addWidget(trace_, 1);
  lists->addWidget(line_, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(bar);
  layout->addLayout(lists, 1);
  return panel;
}

void DiagnosticsWindow::Connect() {
  connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
    diagnostics_.SetPaused(paused);
    pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    diagnostics_.ClearFrames();
    rows_->Clear(diagnostics_.Frames());
    ShowTraceTitle();
  });
  connect(reset_, &QPushButton::clicked, this, [this] {
    diagnostics_.ResetCounters();
    FillCounters();
  });
  connect(slaveFilter_, &QComboBox::currentIndexChanged, this, &DiagnosticsWindow::ApplyFilter);
  connect(errorsOnly_, &QCheckBox::toggled, this, &DiagnosticsWindow::ApplyFilter);
  // The file dialog runs from the event loop, never inside a poll cycle's
  // message pass, so refreshing goes on while it is open.
  connect(save_, &QPushButton::clicked, this, [this] { TopLevel::Run(this, [this] { Save(); }); });
}

void DiagnosticsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
  timer_->start();
}

void DiagnosticsWindow::hideEvent(QHideEvent* event) {
  timer_->stop();
  QWidget::hideEvent(event);
}

bool DiagnosticsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == counters_->viewport() && event->type() == QEvent::Resize) FitCounterColumns();
  return QWidget::eventFilter(watched, event);
}

void DiagnosticsWindow::Refresh() {
  FillCounters();
  UpdateTrace();
}

int DiagnosticsWindow::CounterRow(const QString& title) const {
  for (int r = 0; r < counters_->rowCount(); ++r) {
    if (counters_->verticalHeaderItem(r)->text() == title) return r;
  }
  return -1;
}

void DiagnosticsWindow::FillCounters() {
  for (int c = 0; c < int(kInstrumentCount); ++c) FillInstrument(c);
  // The row titles' width, and so the room left for the columns, is known
  // only once the table has been laid out.
  FitCounterColumns();
  FillLine();
}

// An instrument whose latest poll transaction was refused has its whole
// column marked, so the faulty one is found without reading the figures.
void DiagnosticsWindow::FillInstrument(int column) {
  const auto i = static_cast<Instrument>(column);
  const InstrumentStats& s = diagnostics_.Stats().Of(i);
  const WallTime now = diagnostics_.Now();
  const QColor marked = s.failingSince ? DiagnosticsColours::kFaulty : QColor();
  const Freshness state = freshness_ ? freshness_(i) : Freshness::Placeholder;
  SetCounterCell(kStateRow, column, StateText(state), StateColour(state));
  for (std::size_t r = 0; r < CounterRows().size(); ++r) {
    if (int(r) == kStateRow) continue;
    SetCounterCell(int(r), column, CounterRows()[r].value(s, now), marked);
  }
  QTableWidgetItem* header = counters_->horizontalHeaderItem(column);
  const bool faulty = s.failingSince.has_value();
  if (header->font().bold() == faulty) return;
  QFont font = counters_->horizontalHeader()->font();
  font.setBold(faulty);
  header->setFont(font);
  NeedWidth(column, counters_->horizontalHeader()->sectionSizeHint(column));
}

void DiagnosticsWindow::SetCounterCell(int row, int column, const QString& text,
                                       const QColor& background) {
  if (!SetCell(counters_, row, column, text, background)) return;
  if (row == kStateRow) counters_->item(row, column)->setTextAlignment(Qt::AlignCenter);
  // The width of the text alone, from the table of character widths (most
  // are figures); the item's margins are the same for every cell and were
  // measured once.
  NeedWidth(column, qCeil(counterWidths_.Of(counters_->font()).Of(text)) + cellMargin_);
}

// A column only widens: figures that grow and shrink again do not make the
// columns jump.
void DiagnosticsWindow::NeedWidth(int column, int width) {
  int& needed = needed_[std::size_t(column)];
  needed = std::max(needed, width);
}

// Each column gets what its widest text needs, and an equal share of what
// room is left over.
void DiagnosticsWindow::FitCounterColumns() {
  int total = 0;
  for (int n : needed_) total += n;
  const int room = counters_->viewport()->width() - total;
  const int share = room > 0 ? room / int(kInstrumentCount) : 0;
  for (std::size_t c = 0; c < kInstrumentCount; ++c) {
    const int width = needed_[c] + share;
    if (counters_->columnWidth(int(c)) != width) counters_->setColumnWidth(int(c), width);
  }
}

void DiagnosticsWindow::FillLine() {
  const LineStats& line = diagnostics_.Stats().Line();
  const QString unknown = QStringLiteral("不可知");
  SetCell(line_, 0, 0, line.flushMeasured ? N(line.flushedBytes) : unknown);
  SetCell(line_, 1, 0, line.dropMeasured ? N(line.droppedBytes) : unknown);
  SetCell(line_, 2, 0, line.leftOverMeasured ? N(line.leftOverBytes) : unknown);
  const auto peer = diagnostics_.PeerAddress();
  ShowLineKind(peer.has_value());
  if (peer) {
    const std::string error = diagnostics_.LinkError().value_or(std::string());
    SetCell(line_, kFirstDriverRow, 0, QString::fromStdString(*peer));
    SetCell(line_, kFirstDriverRow + 1, 0,
            error.empty() ? QStringLiteral("无") : QString::fromStdString(error));
    return;
  }
  const auto errors = diagnostics_.LineErrors();
  const QString none = QStringLiteral("驱动不提供");
  SetCell(line_, 3, 0, errors ? N(errors->framing) : none);
  SetCell(line_, 4, 0, errors ? N(errors->parity) : none);
  SetCell(line_, 5, 0, errors ? N(errors->overrun) : none);
  SetCell(line_, 6, 0, errors ? N(errors->brk) : none);
}

// A device server's line has no serial driver here: its rows show the peer
// and the connection's latest failure instead of the driver's counts.
void DiagnosticsWindow::ShowLineKind(bool network) {
  if (network == networkRows_) return;
  networkRows_ = network;
  const auto first = static_cast<std::size_t>(kFirstDriverRow);
  for (std::size_t r = first; r < LineRows().size(); ++r) {
    const char* title = LineRows()[r];
    if (network && r - first < NetworkRows().size()) title = NetworkRows()[r - first];
    line_->setVerticalHeaderItem(int(r), new QTableWidgetItem(QString::fromUtf8(title)));
    line_->setRowHidden(int(r), network && r - first >= NetworkRows().size());
  }
}

// The view follows the newest frame unless the maintainer has scrolled up to
// read an older one.
void DiagnosticsWindow::UpdateTrace() {
  QScrollBar* bar = trace_->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  if (!rows_->Update(diagnostics_.Frames())) return;
  ShowTraceTitle();
  if (atEnd) trace_->scrollToBottom();
}

void DiagnosticsWindow::ApplyFilter() {
  TraceFilter filter;
  if (slaveFilter_->currentIndex() > 0)
    filter.instrument = static_cast<Instrument>(slaveFilter_->currentIndex() - 1);
  filter.errorsOnly = errorsOnly_->isChecked();
  rows_->SetFilter(filter);
  trace_->scrollToBottom();
}

// The date is said once here; the rows carry the time of day.
void DiagnosticsWindow::ShowTraceTitle() {
  QString title = QStringLiteral("帧记录（最近 %1 帧）").arg(TraceModel::kCapacity);
  if (const QString span = rows_->DateSpan(); !span.isEmpty())
    title += QStringLiteral("  日期 ") + span;
  if (traceTitle_->text() != title) traceTitle_->setText(title);
}

QString DiagnosticsWindow::Report() const {
  const WallTime now = diagnostics_.Now();
  QString report = QStringLiteral("通讯诊断 %1\n\n").arg(TimeWithMs(now));
  for (std::size_t c = 0; c < kInstrumentCount; ++c) {
    const auto i = static_cast<Instrument>(c);
    const InstrumentStats& s = diagnostics_.Stats().Of(i);
    report +=
        SlaveTitle(i) + "\n  " + CountersLine(s) + "\n  " + LastAcceptedText(s, now) + "\n  " +
        (freshness_ ? QStringLiteral("状态：") + StateText(freshness_(i)) + "  " : QString()) +
        QStringLiteral("成功率：") + SuccessRateText(s, now) + QStringLiteral("  失败开始：") +
        FailingSinceText(s, now) + QStringLiteral("  连续失败：") + N(s.consecutiveFailures) + "\n";
  }
  report += QStringLiteral("线路\n");
  for (int r = 0; r < line_->rowCount(); ++r) {
    if (line_->isRowHidden(r)) continue;
    report += "  " + line_->verticalHeaderItem(r)->text() + ": " +
              (line_->item(r, 0) != nullptr ? line_->item(r, 0)->text() : QString()) + "\n";
  }
  // The frames in the trace file's format, so one reader serves both.
  report += QStringLiteral("\n帧记录\n");
  const FrameRing& ring = diagnostics_.Frames();
  for (std::size_t i = 0; i < ring.Size(); ++i)
    report += QString::fromStdString(TraceLine(ring.At(i))) + "\n";
  return report;
}

bool DiagnosticsWindow::SaveTo(const QString& path, QString* error) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Report().toUtf8()) < 0 ||
      !file.flush()) {
    if (error != nullptr) *error = QStringLiteral("无法写入 %1：%2").arg(path, file.errorString());
    return false;
  }
  return true;
}

void DiagnosticsWindow::Save() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存诊断"), QString(),
                                                    QStringLiteral("文本文件 (*.txt)"));
  if (path.isEmpty()) return;
  if (QString error; !SaveTo(path, &error)) QMessageBox::critical(this, windowTitle(), error);
}
