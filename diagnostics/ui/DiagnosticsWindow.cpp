#include "diagnostics/ui/DiagnosticsWindow.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <functional>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/CounterText.h"
#include "window/TopLevel.h"

namespace {

struct CounterRow {
  const char* title;
  std::function<QString(const InstrumentStats&)> value;
};

QString N(uint64_t n) {
  return QString::number(n);
}

const std::vector<CounterRow>& CounterRows() {
  static const std::vector<CounterRow> rows{
      {"请求", [](const InstrumentStats& s) { return N(s.requests); }},
      {"接受", [](const InstrumentStats& s) { return N(s.accepted); }},
      {"无应答", [](const InstrumentStats& s) { return N(s.nothingArrived); }},
      {"短帧", [](const InstrumentStats& s) { return N(s.shortReplies); }},
      {"CRC 错误", [](const InstrumentStats& s) { return N(s.badCrc); }},
      {"地址错误", [](const InstrumentStats& s) { return N(s.wrongAddress); }},
      {"功能码错误", [](const InstrumentStats& s) { return N(s.wrongFunction); }},
      {"字节数错误", [](const InstrumentStats& s) { return N(s.wrongByteCount); }},
      {"异常应答",
       [](const InstrumentStats& s) {
         QString text = N(s.exceptions);
         if (s.lastExceptionCode)
           text +=
               QStringLiteral("（末次 %1）").arg(*s.lastExceptionCode, 2, 16, QChar('0')).toUpper();
         return text;
       }},
      {"变比读取 尝试", [](const InstrumentStats& s) { return N(s.ratioAttempts); }},
      {"变比读取 失败", [](const InstrumentStats& s) { return N(s.ratioFailures); }},
      {"最后有效应答",
       [](const InstrumentStats& s) {
         // The date is in the tooltip and the saved report; the cell keeps the time.
         return s.lastAccepted ? TimeWithMs(*s.lastAccepted).mid(11) : QStringLiteral("无");
       }},
      {"响应 末次/最小/平均/最大",
       [](const InstrumentStats& s) { return ResponseText(s.response); }},
      {"连续失败", [](const InstrumentStats& s) { return N(s.consecutiveFailures); }},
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

constexpr int kStateRows = 2;

QString FailingSinceText(const InstrumentStats& s, WallTime now) {
  if (!s.failingSince) return QStringLiteral("—");
  const double age = std::max(0.0, std::chrono::duration<double>(now - *s.failingSince).count());
  return QStringLiteral("%1（%2 秒前）")
      .arg(TimeWithMs(*s.failingSince).mid(11), QString::number(age, 'f', 1));
}

void SetCell(QTableWidget* table, int row, int column, const QString& text) {
  QTableWidgetItem* item = table->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setItem(row, column, item);
  } else if (item->text() != text) {
    item->setText(text);
  }
}

}  // namespace

DiagnosticsWindow::DiagnosticsWindow(LineDiagnostics& diagnostics, QWidget* parent)
    : QWidget(parent, Qt::Window),
      diagnostics_(diagnostics),
      counters_(
          new QTableWidget(int(CounterRows().size()) + kStateRows, int(kInstrumentCount), this)),
      line_(new QTableWidget(int(LineRows().size()), 1, this)),
      trace_(new QPlainTextEdit(this)),
      pause_(new QPushButton(QStringLiteral("暂停"), this)),
      clear_(new QPushButton(QStringLiteral("清除"), this)),
      reset_(new QPushButton(QStringLiteral("计数清零"), this)),
      save_(new QPushButton(QStringLiteral("保存…"), this)),
      timer_(new QTimer(this)) {
  setObjectName("DiagnosticsWindow");
  setWindowTitle(QStringLiteral("通讯诊断"));
  QStringList columns;
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    columns << SlaveTitle(static_cast<Instrument>(i));
  counters_->setHorizontalHeaderLabels(columns);
  QStringList rows;
  for (const CounterRow& r : CounterRows()) rows << QString::fromUtf8(r.title);
  rows << QStringLiteral("状态") << QStringLiteral("失败开始");
  counters_->setVerticalHeaderLabels(rows);
  counters_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  line_->setHorizontalHeaderLabels({QStringLiteral("线路")});
  QStringList lineRows;
  for (const char* r : LineRows()) lineRows << QString::fromUtf8(r);
  line_->setVerticalHeaderLabels(lineRows);
  line_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  line_->setMaximumWidth(330);
  // Every counter in sight without scrolling; the trace takes the rest.
  for (QTableWidget* table : {counters_, line_}) {
    table->resizeRowsToContents();
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                            table->verticalHeader()->length() + 2 * table->frameWidth());
  }

  trace_->setReadOnly(true);
  trace_->setLineWrapMode(QPlainTextEdit::NoWrap);
  trace_->setMaximumBlockCount(int(FrameRing::kCapacity));
  trace_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  pause_->setCheckable(true);

  auto* tables = new QHBoxLayout;
  tables->addWidget(counters_, 3);
  tables->addWidget(line_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel(QStringLiteral("帧记录（最近 2000 帧）"), this));
  buttons->addStretch();
  for (QPushButton* b : {pause_, clear_, reset_, save_}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(tables);
  layout->addLayout(buttons);
  layout->addWidget(trace_, 1);
  resize(1180, 860);

  connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
    diagnostics_.SetPaused(paused);
    pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    diagnostics_.ClearFrames();
    trace_->clear();
    framesShown_ = diagnostics_.Frames().Added();
  });
  connect(reset_, &QPushButton::clicked, this, [this] {
    diagnostics_.ResetCounters();
    FillCounters();
  });
  // The file dialog runs from the event loop, never inside a poll cycle's
  // message pass, so refreshing goes on while it is open.
  connect(save_, &QPushButton::clicked, this, [this] { TopLevel::Run(this, [this] { Save(); }); });
  timer_->setInterval(250);
  connect(timer_, &QTimer::timeout, this, &DiagnosticsWindow::Refresh);
  Refresh();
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

void DiagnosticsWindow::Refresh() {
  FillCounters();
  AppendNewFrames();
}

void DiagnosticsWindow::FillCounters() {
  const Statistics& stats = diagnostics_.Stats();
  for (std::size_t c = 0; c < kInstrumentCount; ++c) {
    const InstrumentStats& s = stats.Of(static_cast<Instrument>(c));
    for (std::size_t r = 0; r < CounterRows().size(); ++r)
      SetCell(counters_, int(r), int(c), CounterRows()[r].value(s));
  }
  // The state rows follow the counters: the window's freshness, and since
  // when the instrument has been failing, with its age.
  const int stateRow = int(CounterRows().size());
  for (std::size_t c = 0; c < kInstrumentCount; ++c) {
    const auto i = static_cast<Instrument>(c);
    SetCell(counters_, stateRow, int(c), stateText_ ? stateText_(i) : QString());
    SetCell(counters_, stateRow + 1, int(c), FailingSinceText(stats.Of(i), diagnostics_.Now()));
  }
  const LineStats& line = stats.Line();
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

// Only the frames added since the last refresh are formatted; a paused ring
// adds none.
void DiagnosticsWindow::AppendNewFrames() {
  const FrameRing& ring = diagnostics_.Frames();
  const uint64_t added = ring.Added();
  if (added == framesShown_) return;
  const std::size_t fresh =
      std::min<uint64_t>(added - framesShown_, static_cast<uint64_t>(ring.Size()));
  QString text;
  for (std::size_t i = ring.Size() - fresh; i < ring.Size(); ++i) {
    if (!text.isEmpty()) text += '\n';
    text += QString::fromStdString(TraceLine(ring.At(i)));
  }
  trace_->appendPlainText(text);
  trace_->verticalScrollBar()->setValue(trace_->verticalScrollBar()->maximum());
  framesShown_ = added;
}

QString DiagnosticsWindow::Report() const {
  QString report = QStringLiteral("通讯诊断 %1\n\n").arg(TimeWithMs(diagnostics_.Now()));
  for (std::size_t c = 0; c < kInstrumentCount; ++c) {
    const auto i = static_cast<Instrument>(c);
    const InstrumentStats& s = diagnostics_.Stats().Of(i);
    report += SlaveTitle(i) + "\n  " + CountersLine(s) + "\n  " +
              LastAcceptedText(s, diagnostics_.Now()) + "\n  " +
              (stateText_ ? QStringLiteral("状态：") + stateText_(i) + "  " : QString()) +
              QStringLiteral("失败开始：") + FailingSinceText(s, diagnostics_.Now()) +
              QStringLiteral("  连续失败：") + N(s.consecutiveFailures) + "\n";
  }
  report += QStringLiteral("线路\n");
  for (int r = 0; r < line_->rowCount(); ++r) {
    if (line_->isRowHidden(r)) continue;
    report += "  " + line_->verticalHeaderItem(r)->text() + ": " +
              (line_->item(r, 0) != nullptr ? line_->item(r, 0)->text() : QString()) + "\n";
  }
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
    if (error != nullptr) *error = "Cannot write " + path + ": " + file.errorString();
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
