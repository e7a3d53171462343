#include "window/trend/TrendSource.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Collects points into segments and thins them: consecutive points that fall
// into one time bucket are reduced to the bucket's lowest and highest value,
// in time order, so peaks survive. The segments are bounded as well: each is
// a line of its own on the chart, and hours of a flaky instrument would make
// hundreds. When there are more than a line per eight buckets, gaps narrower
// than a bucket, which no pixel could show, no longer split the line.
class SegmentBuilder {
 public:
  SegmentBuilder(double fromMs, double toMs, std::size_t maxPoints)
      : from_(fromMs),
        bucketMs_(std::max(1.0, (toMs - fromMs) / std::max<double>(1, maxPoints / 2))),
        maxSegments_(std::max<std::size_t>(8, maxPoints / 16)) {}

  void Add(double t, double v) {
    if (!std::isfinite(v)) return Break();
    if (!open_) {
      segments_.emplace_back();
      open_ = true;
      bucket_ = kNoBucket;
    }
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
    Flush();
    open_ = false;
  }
  Segments Take() {
    Break();
    if (segments_.size() > maxSegments_) JoinAcrossUnseenGaps();
    return std::move(segments_);
  }

 private:
  void JoinAcrossUnseenGaps() {
    Segments joined;
    for (QList<QPointF>& segment : segments_) {
      if (!joined.empty() && segment.front().x() - joined.back().back().x() < bucketMs_) {
        joined.back().append(segment);
      } else {
        joined.push_back(std::move(segment));
      }
    }
    segments_ = std::move(joined);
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
  std::size_t maxSegments_;
  Segments segments_;
  bool open_ = false;
  // Buckets before `from_` are negative: none of them may look like no bucket.
  static constexpr long long kNoBucket = std::numeric_limits<long long>::min();
  long long bucket_ = kNoBucket;
  QPointF low_, high_;
  std::size_t count_ = 0;
};

}  // namespace

QString InstrumentTitle(Instrument instrument) {
  switch (instrument) {
    case Instrument::U3AC:
      return QStringLiteral("三相调压输出");
    case Instrument::I3AC:
      return QStringLiteral("三相调流输出");
    case Instrument::OneAC:
      return QStringLiteral("单相调压输出");
    case Instrument::UDC:
      return QStringLiteral("直流调压输出");
  }
  return {};
}

LiveSource::LiveSource(const history::ReadingHistory& history, Instrument instrument)
    : history_(history), instrument_(instrument) {
  for (const QuantityInfo& q : history::QuantitiesOf(instrument))
    columns_.push_back({FromView(q.label), FromView(q.name), FromView(q.unit)});
}

QString LiveSource::Title() const {
  return InstrumentTitle(instrument_);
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

bool IsSampleAt(const history::InstrumentHistory& h, std::size_t index) {
  return index < h.Size() && !h.At(index).gap;
}

// A sample inside [fromMs, toMs], or the one just outside it that the line
// to its neighbour inside (or beyond the other end) needs.
bool Shown(const history::InstrumentHistory& h, std::size_t i, double fromMs, double toMs) {
  const auto time = [&h](std::size_t index) { return static_cast<double>(h.At(index).timeMs); };
  const double t = time(i);
  if (t >= fromMs && t <= toMs) return true;
  if (t < fromMs) return IsSampleAt(h, i + 1) && time(i + 1) >= fromMs;
  return i > 0 && IsSampleAt(h, i - 1) && time(i - 1) <= toMs;
}

}  // namespace

Segments LiveSource::Points(std::size_t column, double fromMs, double toMs,
                            std::size_t maxPoints) const {
  const history::InstrumentHistory& h = history_.Of(instrument_);
  SegmentBuilder builder(fromMs, toMs, maxPoints);
  if (column >= h.Width()) return {};
  for (std::size_t i = 0; i < h.Size(); ++i) {
    const history::EntryView e = h.At(i);
    if (e.gap || !Shown(h, i, fromMs, toMs)) {
      builder.Break();
    } else {
      builder.Add(static_cast<double>(e.timeMs), e.values[column]);
    }
  }
  return builder.Take();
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
      columns_.push_back({label, quantity, FromView(info->unit)});
    } else {
      columns_.push_back({label, label, {}});
    }
  }
}

QString RecordingSource::Title() const {
  return QFileInfo(path_).fileName();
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
  SegmentBuilder builder(fromMs, toMs, maxPoints);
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
  return builder.Take();
}
