#include "diagnostics/ui/DiagnosticsWindow.h"

#include <QCheckBox>
#include <QComboBox>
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
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <array>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/CounterText.h"
#include "diagnostics/ui/StaleMarking.h"
#include "diagnostics/ui/TraceHeader.h"
#include "diagnostics/ui/TraceModel.h"
#include "window/MainLayout.h"
#include "window/TopLevel.h"

QSize DiagnosticsWindow::DefaultSize() {
  return {MainLayout::kClientWidth, MainLayout::kClientHeight};
}

DiagnosticsWindow::DiagnosticsWindow(LineDiagnostics& diagnostics, QWidget* parent)
    : QWidget(parent, Qt::Window),
      diagnostics_(diagnostics),
      counters_(new CounterTable(diagnostics, this)),
      line_(new LineCountTable(diagnostics, this)),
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
  split->setSizes({counters_->FullHeight(), DefaultSize().height() - counters_->FullHeight()});

  Connect();
  // One refresh a second, whatever the poll rate: each repaints the rows in
  // sight, and at four a second that would cost a poll cycle several
  // milliseconds.
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &DiagnosticsWindow::Refresh);
  Refresh();
}

// A list of uniform rows: the view lays out only what it shows, and a
// refresh adds and drops rows without laying out any text document.
void DiagnosticsWindow::SetUpTrace() {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  trace_->setFont(Readable(fixed));
  trace_->setHeader(new TraceHeader(trace_));
  trace_->setModel(rows_);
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

void DiagnosticsWindow::Refresh() {
  FillCounters();
  UpdateTrace();
}

void DiagnosticsWindow::FillCounters() {
  counters_->Fill(freshness_, words_);
  line_->Fill();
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
        (freshness_
             ? QStringLiteral("状态：") + (words_ ? words_(i) : StateText(freshness_(i))) + "  "
             : QString()) +
        QStringLiteral("成功率：") + SuccessRateText(s) + QStringLiteral("  失败开始：") +
        FailingSinceText(s, now) + QStringLiteral("  连续失败：") +
        QString::number(s.consecutiveFailures) + "\n";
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
