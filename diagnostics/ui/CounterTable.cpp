#include "diagnostics/ui/CounterTable.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QtMath>
#include <algorithm>
#include <chrono>
#include <vector>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/CounterText.h"
#include "diagnostics/ui/StaleMarking.h"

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
      {"成功率", [](const InstrumentStats& s, WallTime) { return SuccessRateText(s); }},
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

}  // namespace

QFont Readable(QFont font) {
  font.setPointSizeF(std::max(font.pointSizeF(), 10.5));
  return font;
}

CounterTable::CounterTable(const LineDiagnostics& diagnostics, QWidget* parent)
    : QTableWidget(int(CounterRows().size()), int(kInstrumentCount), parent),
      diagnostics_(diagnostics) {
  setFont(Readable(font()));
  QStringList columns;
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    columns << SlaveTitle(static_cast<Instrument>(i));
  setHorizontalHeaderLabels(columns);
  QStringList rows;
  for (const CounterRowDef& r : CounterRows()) rows << QString::fromUtf8(r.title);
  setVerticalHeaderLabels(rows);
  FixRowHeights(this);
  // Columns are sized by the program (FitColumns): never narrower than their
  // widest figure, so a shrunk window scrolls instead of cutting.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setTextElideMode(Qt::ElideNone);
  for (std::size_t c = 0; c < kInstrumentCount; ++c)
    needed_[c] = horizontalHeader()->sectionSizeHint(int(c));
  const QString sample = QStringLiteral("0");
  SetCell(this, 0, 0, sample);
  cellMargin_ =
      sizeHintForIndex(model()->index(0, 0)).width() - fontMetrics().horizontalAdvance(sample) + 2;
}

int CounterTable::Row(const QString& title) const {
  for (int r = 0; r < rowCount(); ++r) {
    if (verticalHeaderItem(r)->text() == title) return r;
  }
  return -1;
}

int CounterTable::FullHeight() const {
  return horizontalHeader()->sizeHint().height() + verticalHeader()->length() + 2 * frameWidth();
}

void CounterTable::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  FitColumns();
}

void CounterTable::Fill(const FreshnessOf& freshness, const WordsOf& words) {
  for (int c = 0; c < int(kInstrumentCount); ++c) FillInstrument(c, freshness, words);
  // The row titles' width, and so the room left for the columns, is known
  // only once the table has been laid out.
  FitColumns();
}

// An instrument whose latest poll transaction was refused has its whole
// column marked, so the faulty one is found without reading the figures.
void CounterTable::FillInstrument(int column, const FreshnessOf& freshness, const WordsOf& words) {
  const auto i = static_cast<Instrument>(column);
  const InstrumentStats& s = diagnostics_.Stats().Of(i);
  const WallTime now = diagnostics_.Now();
  const QColor marked = s.failingSince ? DiagnosticsColours::kFaulty : QColor();
  const Freshness state = freshness ? freshness(i) : Freshness::Placeholder;
  const QString text = freshness && words ? words(i) : StateText(state);
  SetCounterCell(kStateRow, column, text, StateColour(state));
  for (std::size_t r = 0; r < CounterRows().size(); ++r) {
    if (int(r) == kStateRow) continue;
    SetCounterCell(int(r), column, CounterRows()[r].value(s, now), marked);
  }
  QTableWidgetItem* header = horizontalHeaderItem(column);
  const bool faulty = s.failingSince.has_value();
  if (header->font().bold() == faulty) return;
  QFont bold = horizontalHeader()->font();
  bold.setBold(faulty);
  header->setFont(bold);
  NeedWidth(column, horizontalHeader()->sectionSizeHint(column));
}

void CounterTable::SetCounterCell(int row, int column, const QString& text,
                                  const QColor& background) {
  if (!SetCell(this, row, column, text, background)) return;
  if (row == kStateRow) item(row, column)->setTextAlignment(Qt::AlignCenter);
  // The width of the text alone, from the table of character widths (most
  // are figures); the item's margins are the same for every cell and were
  // measured once.
  NeedWidth(column, qCeil(widths_.Of(font()).Of(text)) + cellMargin_);
}

// A column only widens: figures that grow and shrink again do not make the
// columns jump.
void CounterTable::NeedWidth(int column, int width) {
  int& needed = needed_[std::size_t(column)];
  needed = std::max(needed, width);
}

// Each column gets what its widest text needs, and an equal share of what
// room is left over.
void CounterTable::FitColumns() {
  int total = 0;
  for (int n : needed_) total += n;
  const int room = viewport()->width() - total;
  const int share = room > 0 ? room / int(kInstrumentCount) : 0;
  for (std::size_t c = 0; c < kInstrumentCount; ++c) {
    const int width = needed_[c] + share;
    if (columnWidth(int(c)) != width) setColumnWidth(int(c), width);
  }
}

LineCountTable::LineCountTable(const LineDiagnostics& diagnostics, QWidget* parent)
    : QTableWidget(int(LineRows().size()), 1, parent), diagnostics_(diagnostics) {
  setFont(Readable(font()));
  setHorizontalHeaderLabels({QStringLiteral("线路")});
  QStringList rows;
  for (const char* r : LineRows()) rows << QString::fromUtf8(r);
  setVerticalHeaderLabels(rows);
  FixRowHeights(this);
  horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  setTextElideMode(Qt::ElideNone);
  setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void LineCountTable::Fill() {
  const LineStats& line = diagnostics_.Stats().Line();
  const QString unknown = QStringLiteral("不可知");
  SetCell(this, 0, 0, line.flushMeasured ? N(line.flushedBytes) : unknown);
  SetCell(this, 1, 0, line.dropMeasured ? N(line.droppedBytes) : unknown);
  SetCell(this, 2, 0, line.leftOverMeasured ? N(line.leftOverBytes) : unknown);
  const auto peer = diagnostics_.PeerAddress();
  ShowLineKind(peer.has_value());
  if (peer) {
    const std::string error = diagnostics_.LinkError().value_or(std::string());
    SetCell(this, kFirstDriverRow, 0, QString::fromStdString(*peer));
    SetCell(this, kFirstDriverRow + 1, 0,
            error.empty() ? QStringLiteral("无") : QString::fromStdString(error));
    return;
  }
  const auto errors = diagnostics_.LineErrors();
  const QString none = QStringLiteral("驱动不提供");
  SetCell(this, 3, 0, errors ? N(errors->framing) : none);
  SetCell(this, 4, 0, errors ? N(errors->parity) : none);
  SetCell(this, 5, 0, errors ? N(errors->overrun) : none);
  SetCell(this, 6, 0, errors ? N(errors->brk) : none);
}

// A device server's line has no serial driver here: its rows show the peer
// and the connection's latest failure instead of the driver's counts.
void LineCountTable::ShowLineKind(bool network) {
  if (network == networkRows_) return;
  networkRows_ = network;
  const auto first = static_cast<std::size_t>(kFirstDriverRow);
  for (std::size_t r = first; r < LineRows().size(); ++r) {
    const char* title = LineRows()[r];
    if (network && r - first < NetworkRows().size()) title = NetworkRows()[r - first];
    setVerticalHeaderItem(int(r), new QTableWidgetItem(QString::fromUtf8(title)));
    setRowHidden(int(r), network && r - first >= NetworkRows().size());
  }
}
