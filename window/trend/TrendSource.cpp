#include "window/trend/TrendSource.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "display/OperatorLog.h"
#include "display/Readings.h"

namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Collects points into segments and thins them: consecutive points that fall
// into one time bucket are reduced to the bucket's lowest and highest value,
// in time order, so peaks survive. Joining narrow gaps, a break followed by
// the next point less than a bucket later (a gap no pixel could show) does
// not split the line.
class SegmentBuilder {
 public:
  SegmentBuilder(double fromMs, double toMs, std::size_t maxPoints, bool joinNarrowGaps)
      : from_(fromMs),
        bucketMs_(std::max(1.0, (toMs - fromMs) / std::max<double>(1, maxPoints / 2))),
        joinNarrowGaps_(joinNarrowGaps) {}

  void Add(double t, double v) {
    if (!std::isfinite(v)) return Break();
    if (pendingBreak_) {
      pendingBreak_ = false;
      // Backwards (a clock set back) always splits.
      if (t < lastMs_ || t - lastMs_ >= bucketMs_) End();
    }
    if (!open_) {
      segments_.emplace_back();
      open_ = true;
      bucket_ = kNoBucket;
    }
    lastMs_ = t;
    const auto bucket = static_cast<long long>(std::floor((t - from_) / bucketMs_));
    if (bucket != bucket_) {
      Flush();
      bucket_ = bucket;
      low_ = high_ = QPointF(t, v);
      count_ = 1;
      return;
    }
    if (v < low_.y()) low_ = QPointF(t, v);
    if (v > high_.y()) high_ = QPointF(t, v);
    ++count_;
  }
  void Break() {
    if (joinNarrowGaps_ && open_) {
      pendingBreak_ = true;
    } else {
      End();
    }
  }
  Segments Take() {
    End();
    return std::move(segments_);
  }

 private:
  void End() {
    Flush();
    open_ = false;
    pendingBreak_ = false;
  }

  void Flush() {
    if (!open_ || count_ == 0) return;
    QList<QPointF>& s = segments_.back();
    if (count_ == 1) {
      s.append(low_);
    } else {
      // Lowest and highest in the order they happened.
      const QPointF& a = low_.x() <= high_.x() ? low_ : high_;
      const QPointF& b = low_.x() <= high_.x() ? high_ : low_;
      s.append(a);
      if (b != a) s.append(b);
    }
    count_ = 0;
  }

  double from_;
  double bucketMs_;
  bool joinNarrowGaps_;
  Segments segments_;
  bool open_ = false;
  bool pendingBreak_ = false;
  double lastMs_ = 0;
  // Buckets before `from_` are negative: none of them may look like no bucket.
  static constexpr long long kNoBucket = std::numeric_limits<long long>::min();
  long long bucket_ = kNoBucket;
  QPointF low_, high_;
  std::size_t count_ = 0;
};

// The points `feed` gives, thinned. Each segment is a line of its own on the
// chart, and hours of a flaky instrument would make hundreds, each costing
// every redraw: with more than a line per eight buckets, the points are taken
// again with the gaps no pixel could show joined.
template <typename Feed>
Segments Thinned(double fromMs, double toMs, std::size_t maxPoints, const Feed& feed) {
  SegmentBuilder every(fromMs, toMs, maxPoints, false);
  feed(every);
  Segments segments = every.Take();
  if (segments.size() <= std::max<std::size_t>(8, maxPoints / 16)) return segments;
  SegmentBuilder joined(fromMs, toMs, maxPoints, true);
  feed(joined);
  return joined.Take();
}

// The step of the last digit each of the 52 captions shows, read from the
// captions the window formats for a record of ones.
const std::map<QString, double>& Resolutions() {
  static const std::map<QString, double> kResolutions = [] {
    std::map<QString, double> out;
    const auto add = [&out](const LabelText& caption) {
      const std::string& text = caption.text;
      const std::size_t point = text.find_first_of(".,");
      const int decimals =
          point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
      out[FromView(caption.label)] = std::pow(10.0, -decimals);
    };
    TRecord_3AC three{};
    std::memset(&three, 1, sizeof three);
    for (const auto column : {ThreePhaseColumn::VoltageOutput, ThreePhaseColumn::CurrentOutput})
      for (const LabelText& caption : ThreePhaseReadings(three, 1, 1, column)) add(caption);
    TRecord_1AC one{};
    std::memset(&one, 1, sizeof one);
    for (const LabelText& caption : SinglePhaseReadings(one)) add(caption);
    TRecord_UDC dc{};
    dc.singleU = 1;
    add(DCReading(dc));
    return out;
  }();
  return kResolutions;
}

double ResolutionOf(const QString& label) {
  const auto it = Resolutions().find(label);
  return it == Resolutions().end() ? 0 : it->second;
}

}  // namespace

QString SiUnit(const QString& unit) {
  if (unit.compare("kw", Qt::CaseInsensitive) == 0) return QStringLiteral("kW");
  if (unit.compare("kvar", Qt::CaseInsensitive) == 0) return QStringLiteral("kvar");
  if (unit.compare("kva", Qt::CaseInsensitive) == 0) return QStringLiteral("kVA");
  if (unit.compare("hz", Qt::CaseInsensitive) == 0) return QStringLiteral("Hz");
  return unit;
}

QString UnknownBench() {
  return QStringLiteral("试验台未知");
}

QString InstrumentTitle(Instrument instrument) {
  return FromView(LogText::InstrumentName(static_cast<std::size_t>(instrument)));
}

LiveSource::LiveSource(const history::ReadingHistory& history, Instrument instrument)
    : history_(history), instrument_(instrument) {
  for (const QuantityInfo& q : history::QuantitiesOf(instrument))
    columns_.push_back(
        {FromView(q.label), FromView(q.name), FromView(q.unit), ResolutionOf(FromView(q.label))});
}

QString LiveSource::Title() const {
  return InstrumentTitle(instrument_);
}

QString LiveSource::Bench() const {
  return QSysInfo::machineHostName();
}

int LiveSource::OffsetAt(double ms) const {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).offsetFromUtc();
}

uint64_t LiveSource::Revision() const {
  return history_.Of(instrument_).Added();
}

// The entries are in the order they were added, not in time order: a wall
// clock set back (a real-time clock corrected by NTP) adds earlier times after
// a gap marker. Spans and lookups go by the times themselves.
bool LiveSource::Span(double& firstMs, double& lastMs) const {
  const history::InstrumentHistory& h = history_.Of(instrument_);
  if (h.Size() == 0) return false;
  int64_t low = h.At(0).timeMs, high = low;
  for (std::size_t i = 1; i < h.Size(); ++i) {
    const int64_t t = h.At(i).timeMs;
    low = std::min(low, t);
    high = std::max(high, t);
  }
  firstMs = static_cast<double>(low);
  lastMs = static_cast<double>(high);
  return true;
}

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A sample inside [fromMs, toMs], or the one just outside it that the line
// to its neighbour inside (or beyond the other end) needs. A neighbour that
// is a gap or none is NaN, which compares false.
bool Shown(double previous, double t, double next, double fromMs, double toMs) {
  if (t >= fromMs && t <= toMs) return true;
  return t < fromMs ? next >= fromMs : previous <= toMs;
}

double SampleTime(const history::EntryView& e) {
  return e.gap ? kNone : static_cast<double>(e.timeMs);
}

}  // namespace

// One pass over the ring, each entry read once: this runs for every line of
// every redraw, over up to the whole history.
Segments LiveSource::Points(std::size_t column, double fromMs, double toMs,
                            std::size_t maxPoints) const {
  const history::InstrumentHistory& h = history_.Of(instrument_);
  if (column >= h.Width() || h.Size() == 0) return {};
  return Thinned(fromMs, toMs, maxPoints, [&](SegmentBuilder& builder) {
    double previous = kNone;
    history::EntryView current = h.At(0);
    for (std::size_t i = 0; i < h.Size(); ++i) {
      const history::EntryView next =
          i + 1 < h.Size() ? h.At(i + 1) : history::EntryView{0, true, {}};
      const double t = SampleTime(current);
      if (current.gap || !Shown(previous, t, SampleTime(next), fromMs, toMs)) {
        builder.Break();
      } else {
        builder.Add(t, current.values[column]);
      }
      previous = t;
      current = next;
    }
  });
}

RecordingSource::RecordingSource(QString path, history::Recording recording)
    : path_(std::move(path)), recording_(std::move(recording)) {
  for (const std::string& name : recording_.columns) {
    const QuantityInfo* info = FindQuantityInfo(name);
    const QString label = QString::fromStdString(name);
    if (info != nullptr) {
      // Both three-phase columns have a Ua; the column tells them apart.
      QString quantity = FromView(info->name);
      if (label.startsWith("lbl_U_")) quantity += QStringLiteral(" (调压)");
      if (label.startsWith("lbl_I_")) quantity += QStringLiteral(" (调流)");
      if (label == "lbl_UDC") quantity = QStringLiteral("U (直流)");
      columns_.push_back({label, quantity, FromView(info->unit), ResolutionOf(label)});
    } else {
      columns_.push_back({label, label, {}});
    }
  }
}

QString RecordingSource::Title() const {
  return QFileInfo(path_).fileName();
}

QString RecordingSource::Bench() const {
  return recording_.bench.empty() ? UnknownBench() : QString::fromStdString(recording_.bench);
}

// The offset of the last row at or before `ms` (the first row's before it).
int RecordingSource::OffsetAt(double ms) const {
  const auto& times = recording_.timesMs;
  const auto& offsets = recording_.offsetsMin;
  if (offsets.empty() || offsets.size() != times.size())
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).offsetFromUtc();
  // Rows are in time order but for a clock set back; the nearest earlier row
  // in file order is what the recorder's clock said then.
  const auto after = std::upper_bound(times.begin(), times.end(), static_cast<int64_t>(ms));
  const std::size_t row =
      after == times.begin() ? 0 : static_cast<std::size_t>(after - times.begin()) - 1;
  return offsets[row] * 60;
}

bool RecordingSource::Span(double& firstMs, double& lastMs) const {
  const auto& t = recording_.timesMs;
  if (t.empty()) return false;
  const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
  firstMs = static_cast<double>(*lo);
  lastMs = static_cast<double>(*hi);
  return true;
}

Segments RecordingSource::Points(std::size_t column, double fromMs, double toMs,
                                 std::size_t maxPoints) const {
  if (column >= recording_.values.size()) return {};
  const auto& times = recording_.timesMs;
  const auto& values = recording_.values[column];
  return Thinned(fromMs, toMs, maxPoints, [&](SegmentBuilder& builder) {
    for (std::size_t i = 0; i < times.size(); ++i) {
      const auto t = static_cast<double>(times[i]);
      if (i > 0) {
        const double step = t - static_cast<double>(times[i - 1]);
        if (step < 0 || step > kMaxStepMs) builder.Break();
      }
      const bool beforeNext =
          i + 1 < times.size() && static_cast<double>(times[i + 1]) < fromMs && t < fromMs;
      const bool afterPrevious = i > 0 && static_cast<double>(times[i - 1]) > toMs && t > toMs;
      if (beforeNext || afterPrevious) {
        builder.Break();
        continue;
      }
      builder.Add(t, values[i]);
    }
  });
}

void LiveSource::Rows(double fromMs, double toMs, const std::vector<std::size_t>& columns,
                      const RowSink& sink) const {
  const history::InstrumentHistory& h = history_.Of(instrument_);
  std::vector<double> row(columns.size());
  for (std::size_t i = 0; i < h.Size(); ++i) {
    const history::EntryView e = h.At(i);
    const auto t = static_cast<double>(e.timeMs);
    if (e.gap || t < fromMs || t > toMs) continue;
    for (std::size_t c = 0; c < columns.size(); ++c)
      row[c] = columns[c] < e.values.size() ? e.values[columns[c]] : kNone;
    sink(e.timeMs, row);
  }
}

void RecordingSource::Rows(double fromMs, double toMs, const std::vector<std::size_t>& columns,
                           const RowSink& sink) const {
  const auto& times = recording_.timesMs;
  std::vector<double> row(columns.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    const auto t = static_cast<double>(times[i]);
    if (t < fromMs || t > toMs) continue;
    for (std::size_t c = 0; c < columns.size(); ++c)
      row[c] = columns[c] < recording_.values.size() ? recording_.values[columns[c]][i] : kNone;
    sink(times[i], row);
  }
}
