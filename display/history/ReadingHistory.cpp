/*
 * Records each instrument's readings in a ring of fixed capacity, whose entries are either samples
 * or gaps. HistoryRecorder turns shown readings into samples and stale notices into gaps, and
 * passes them to the instrument's own ring. The column tables and the sample values come from the
 * same quantity functions, so an index found by FindColumn also picks the right number in a
 * sample.
 */
#include "display/history/ReadingHistory.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace history {
namespace {

template <std::size_t N>
std::array<QuantityInfo, N> InfosOf(const std::array<Quantity, N>& quantities) {
  std::array<QuantityInfo, N> infos;
  for (std::size_t i = 0; i < N; ++i) infos[i] = InfoOf(quantities[i]);
  return infos;
}

// Each instrument's quantities in the order its functions of Quantities.h
// give them, which is the order of a sample's values.
const std::array<QuantityInfo, 22> kU3AC =
    InfosOf(ThreePhaseQuantities({}, 0, 0, ThreePhaseColumn::VoltageOutput));
const std::array<QuantityInfo, 22> kI3AC =
    InfosOf(ThreePhaseQuantities({}, 0, 0, ThreePhaseColumn::CurrentOutput));
// An empty record will do, since only label, name and unit are kept.
const std::array<QuantityInfo, 7> kOneAC = InfosOf(SinglePhaseQuantities({}));
const std::array<QuantityInfo, 1> kUDC{InfoOf(DCQuantity({}))};

}  // namespace

int64_t ToMillis(Clock::time_point t) {
  // The part below a millisecond is cut off: 1.9996 s becomes 1999.
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::span<const QuantityInfo> QuantitiesOf(Instrument instrument) {
  switch (instrument) {
    case Instrument::U3AC:
      return kU3AC;
    case Instrument::I3AC:
      return kI3AC;
    case Instrument::OneAC:
      return kOneAC;
    case Instrument::UDC:
      return kUDC;
  }
  return {};
}

// Both outputs stay untouched when no label matches, so test the result before using them.
bool FindColumn(std::string_view label, Instrument& instrument, std::size_t& column) {
  for (Instrument candidate :
       {Instrument::U3AC, Instrument::I3AC, Instrument::OneAC, Instrument::UDC}) {
    const auto infos = QuantitiesOf(candidate);
    for (std::size_t i = 0; i < infos.size(); ++i) {
      if (infos[i].label == label) {
        instrument = candidate;
        column = i;
        return true;
      }
    }
  }
  return false;
}

// A capacity of 0 is raised to 1, because the slot arithmetic takes remainders by it.
InstrumentHistory::InstrumentHistory(std::size_t width, std::size_t capacity)
    : width_(width), capacity_(std::max<std::size_t>(capacity, 1)) {
  // The ring's room is reserved, not filled: the four instruments' hour is
  // some 3.7 MB, which the program would otherwise write (and hold in
  // memory) at every start, before the first reading. The entries take their
  // pages as they arrive, and the storage never moves.
  times_.reserve(capacity_);
  gaps_.reserve(capacity_);
  values_.reserve(capacity_ * width_);
}

EntryView InstrumentHistory::At(std::size_t index) const {
  assert(index < size_);
  // Index 0 is the oldest entry. With capacity 5, a full ring and head_ 2, index 0 gives slot 2
  // and index 4 gives slot 1. Adding capacity_ before subtracting size_ keeps the unsigned sum
  // from wrapping below zero.
  const std::size_t slot = (head_ + capacity_ - size_ + index) % capacity_;
  EntryView entry{times_[slot], gaps_[slot] != 0, {}};
  // The values are a view into the ring, so a later Push can overwrite them; a gap has none.
  if (!entry.gap) entry.values = std::span<const double>(values_).subspan(slot * width_, width_);
  return entry;
}

void InstrumentHistory::Push(int64_t timeMs, bool gap, std::span<const double> values) {
  if (times_.size() < capacity_) {  // not yet wrapped: head_ is the end
    times_.push_back(0);
    gaps_.push_back(0);
    // Gaps take a full row too, so that slot * width_ finds the values of any entry.
    values_.resize(values_.size() + width_);
  }
  times_[head_] = timeMs;
  gaps_[head_] = gap ? 1 : 0;
  // A gap leaves the slot's former numbers in place; At does not hand them out.
  if (!gap) {
    const std::size_t n = std::min(values.size(), width_);
    std::copy_n(values.begin(), n, values_.begin() + static_cast<std::ptrdiff_t>(head_ * width_));
    // A short sample leaves no stale numbers of an overwritten entry behind.
    std::fill_n(values_.begin() + static_cast<std::ptrdiff_t>(head_ * width_ + n), width_ - n, 0.0);
  }
  head_ = (head_ + 1) % capacity_;
  size_ = std::min(size_ + 1, capacity_);
  // Goes on counting once the ring is full, when size_ stands still.
  ++added_;
}

void InstrumentHistory::AddSample(int64_t timeMs, std::span<const double> values) {
  // A time before the newest entry separates the two runs with a gap: after a sample at 5000, one
  // at 3000 is stored as a gap at 3000 and then the sample. Times may therefore step back across a
  // gap.
  if (size_ > 0 && timeMs < At(size_ - 1).timeMs) AddGap(timeMs);
  Push(timeMs, false, values);
}

void InstrumentHistory::AddGap(int64_t timeMs) {
  // A gap is stored only after a sample, so two never stand side by side and the first one's time
  // is kept.
  if (size_ == 0 || At(size_ - 1).gap) return;
  Push(timeMs, true, {});
}

std::size_t InstrumentHistory::MemoryBytes() const {
  // Counts the reserved room, filled or not.
  return sizeof(*this) + times_.capacity() * sizeof(int64_t) + gaps_.capacity() +
         values_.capacity() * sizeof(double);
}

ReadingHistory::ReadingHistory(std::size_t capacity)
    : instruments_{
          InstrumentHistory(kU3AC.size(), capacity), InstrumentHistory(kI3AC.size(), capacity),
          InstrumentHistory(kOneAC.size(), capacity), InstrumentHistory(kUDC.size(), capacity)} {}

void ReadingHistory::AddGapToAll(int64_t timeMs) {
  for (InstrumentHistory& instrument : instruments_) instrument.AddGap(timeMs);
}

std::size_t ReadingHistory::MemoryBytes() const {
  // Each instrument's figure includes its own object size, so the array is taken out here to avoid
  // counting it twice.
  std::size_t total = sizeof(*this) - sizeof(instruments_);
  for (const InstrumentHistory& instrument : instruments_) total += instrument.MemoryBytes();
  return total;
}

HistoryRecorder::HistoryRecorder(ReadingHistory& history, Now now)
    : history_(history), now_(std::move(now)) {}

void HistoryRecorder::ReadingsShown(const ShownReadings& shown) {
  // Room for the largest set, the 22 of a three-phase column; n tells how many are used.
  std::array<double, 22> buffer{};
  std::size_t n = 0;
  const auto take = [&](const auto& quantities) {
    for (const Quantity& q : quantities) buffer[n++] = q.value;
  };
  switch (shown.instrument) {
    case Instrument::U3AC:
    case Instrument::I3AC:
      if (shown.threePhase == nullptr) return;
      take(ThreePhaseQuantities(*shown.threePhase, shown.pt, shown.ct,
                                shown.instrument == Instrument::U3AC
                                    ? ThreePhaseColumn::VoltageOutput
                                    : ThreePhaseColumn::CurrentOutput));
      break;
    case Instrument::OneAC:
      if (shown.singlePhase == nullptr) return;
      take(SinglePhaseQuantities(*shown.singlePhase));
      break;
    case Instrument::UDC:
      if (shown.dc == nullptr) return;
      take(std::array<Quantity, 1>{DCQuantity(*shown.dc)});
      break;
  }
  history_.Of(shown.instrument).AddSample(ToMillis(shown.time), std::span(buffer.data(), n));
}

void HistoryRecorder::FreshnessChanged(Instrument instrument, Freshness state, StaleCause,
                                       Clock::time_point time) {
  // Only staleness leaves a mark; when figures turn live again, the next sample ends the gap.
  if (state != Freshness::Stale) return;
  // A default-constructed time counts as not given, and the recorder's own clock is used instead.
  history_.Of(instrument).AddGap(ToMillis(time == Clock::time_point{} ? now_() : time));
}

}  // namespace history
