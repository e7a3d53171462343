/*
 * Keeps a running number for every frame taken in, and stores rows as those numbers rather than as
 * positions. A row finds its frame by subtracting firstNumber_, so dropping old frames leaves the
 * remaining rows valid without renumbering. Update makes room first and then appends; the view
 * reads the result through data, which goes by FrameAt to Text. The begin and end calls bracket
 * changes to rows_, since frames the filter hides are nothing to the view.
 */
#include "diagnostics/ui/TraceModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <algorithm>

#include "diagnostics/ui/CounterText.h"
#include "window/LocalTime.h"

namespace {

const QColor kRefusedText{0xA0, 0x00, 0x00};
const QColor kRefusedBack{0xFC, 0xE4, 0xE4};

// Bytes 01 and 0A of a frame whose total is 5 give "01 0A …": the ellipsis stands for bytes the
// frame counted but did not keep.
QString Hex(const TracedFrame& f) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  QString text;
  text.reserve(3 * f.count + 4);
  for (std::size_t i = 0; i < f.count; ++i) {
    if (i > 0) text += ' ';
    text += QChar(kDigits[f.bytes[i] >> 4]);
    text += QChar(kDigits[f.bytes[i] & 0xF]);
  }
  if (f.total > f.count) text += QStringLiteral(" …");
  return text;
}

QDateTime LocalTime(WallTime t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count());
}

bool IsNumberColumn(int column) {
  return column == TraceModel::kSlave || column == TraceModel::kFunction ||
         column == TraceModel::kLength;
}

}  // namespace

bool TraceModel::Update(const FrameRing& ring) {
  // With 5 seen, 12 added and 4 still in the ring, only those 4 are fresh.
  const uint64_t added = ring.Added();
  // A ring cleared elsewhere holds fewer frames than it added since.
  const std::size_t fresh =
      static_cast<std::size_t>(std::min<uint64_t>(added - ringSeen_, ring.Size()));
  ringSeen_ = added;
  // From here on the answer is true even when the filter hides all the new frames and no row
  // changes.
  if (fresh == 0) return false;
  const std::size_t overflow =
      frames_.size() + fresh > kCapacity ? frames_.size() + fresh - kCapacity : 0;
  DropOldest(std::min(overflow, frames_.size()));
  Append(ring, ring.Size() - fresh, fresh);
  return true;
}

// rows_ is ascending, so a binary search finds the first row that stays. With firstNumber_ 100 and
// count 5, rows 101, 104, 107 lose the first two, and 107 then maps to frames_[2].
void TraceModel::DropOldest(std::size_t count) {
  if (count == 0) return;
  const uint64_t end = firstNumber_ + count;
  const auto firstKept = std::lower_bound(rows_.begin(), rows_.end(), end);
  const auto shown = static_cast<int>(firstKept - rows_.begin());
  // Qt needs a non-empty range here, so hidden frames are dropped without a signal.
  if (shown > 0) beginRemoveRows({}, 0, shown - 1);
  rows_.erase(rows_.begin(), firstKept);
  frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(count));
  firstNumber_ = end;
  if (shown > 0) endRemoveRows();
}

// The ring never holds more than the capacity, so `count` frames fit once
// the oldest have been dropped.
void TraceModel::Append(const FrameRing& ring, std::size_t first, std::size_t count) {
  // Collected beforehand because beginInsertRows must know the number of rows before rows_
  // changes.
  std::vector<uint64_t> accepted;
  for (std::size_t i = first; i < first + count; ++i) {
    const TracedFrame& f = ring.At(i);
    // Taken before push_back, when the size is still the index this frame will get.
    if (filter_.Accepts(f)) accepted.push_back(firstNumber_ + frames_.size());
    frames_.push_back(f);
  }
  if (accepted.empty()) return;
  const int row = rowCount();
  beginInsertRows({}, row, row + static_cast<int>(accepted.size()) - 1);
  rows_.insert(rows_.end(), accepted.begin(), accepted.end());
  endInsertRows();
}

void TraceModel::Clear(const FrameRing& ring) {
  beginResetModel();
  // Moves past the forgotten frames, so a number handed out through kFrameNumberRole is not reused
  // for a later frame.
  firstNumber_ += frames_.size();
  frames_.clear();
  rows_.clear();
  ringSeen_ = ring.Added();
  endResetModel();
}

void TraceModel::SetFilter(const TraceFilter& filter) {
  if (filter == filter_) return;
  beginResetModel();
  filter_ = filter;
  rows_.clear();
  // Walking the frames in order keeps rows_ ascending, as DropOldest requires.
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    if (filter_.Accepts(frames_[i])) rows_.push_back(firstNumber_ + i);
  }
  endResetModel();
}

// The row is not checked: it must lie below rowCount(). The reference holds until that frame is
// dropped or cleared.
const TracedFrame& TraceModel::FrameAt(int row) const {
  return frames_[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)] - firstNumber_)];
}

QString TraceModel::DateSpan() const {
  if (frames_.empty()) return {};
  const QDateTime first = LocalTime(frames_.front().time);
  const QDateTime last = LocalTime(frames_.back().time);
  QString span = first.toString("yyyy-MM-dd");
  if (last.date() != first.date()) span += QStringLiteral(" – ") + last.toString("yyyy-MM-dd");
  // The offset is that of the last frame, also when the span crosses a clock change.
  return span + QStringLiteral("，UTC") + UtcOffsetText(last);
}

int TraceModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TraceModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QString TraceModel::Text(const TracedFrame& f, int column) const {
  const TransactionDef& txn = DefinitionOf(f.id);
  switch (column) {
    case kTime:
      return TimeOfDay(f.time);
    case kDirection:
      return f.request ? QStringLiteral("TX") : QStringLiteral("RX");
    case kSlave:
      return QString::number(txn.slave);
    case kFunction:
      // Two upper-case hex digits: 3 reads "03", 16 reads "10".
      return QStringLiteral("%1").arg(txn.function, 2, 16, QChar('0')).toUpper();
    case kLength:
      return QString::number(f.total);
    case kVerdict:
      return VerdictText(f);
    case kBytes:
      return Hex(f);
    default:
      return {};
  }
}

QVariant TraceModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TracedFrame& f = FrameAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return Text(f, index.column());
    case kFrameNumberRole:
      return QVariant::fromValue<qulonglong>(rows_[static_cast<std::size_t>(index.row())]);
    case Qt::ToolTipRole:
      // The whole stamp, and every byte where the column is too narrow.
      if (index.column() == kTime) {
        const QDateTime t = LocalTime(f.time);
        return t.toString("yyyy-MM-dd HH:mm:ss.zzz") + UtcOffsetText(t);
      }
      if (index.column() == kBytes) return Text(f, kBytes);
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter |
                                 (IsNumberColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ForegroundRole:
      // An empty variant leaves the view its own colours.
      return IsRefusedReply(f) ? QVariant(QBrush(kRefusedText)) : QVariant();
    case Qt::BackgroundRole:
      return IsRefusedReply(f) ? QVariant(QBrush(kRefusedBack)) : QVariant();
    default:
      return {};
  }
}

QVariant TraceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[kColumns] = {
      "时间", "方向", "从站", "功能码", "字节", "结论", "内容（十六进制）"};
  return section >= 0 && section < kColumns ? QString::fromUtf8(kTitles[section]) : QVariant();
}
