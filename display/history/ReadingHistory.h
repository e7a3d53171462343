// How each instrument's readings have moved: a bounded ring per instrument of
// samples (the time of an accepted reply and the numbers of its quantities)
// and gap markers (a failed transaction, the port closing). Nothing is
// interpolated across a gap; the oldest entries make room for new ones, so the
// memory is fixed at construction whatever the run time. Plain C++, no Qt.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "display/Quantities.h"
#include "display/ReadingEvents.h"

namespace history {

using Clock = std::chrono::system_clock;

// Milliseconds since the Unix epoch: what the charts put on their time axis.
int64_t ToMillis(Clock::time_point t);

// The quantities an instrument's samples hold, in their order in a sample.
std::span<const QuantityInfo> QuantitiesOf(Instrument instrument);

// Which instrument shows `label`, and where its value sits in a sample.
bool FindColumn(std::string_view label, Instrument& instrument, std::size_t& column);

// One entry: a sample, or a gap marker (no values) at the time the readings
// stopped being live.
struct EntryView {
  int64_t timeMs = 0;
  bool gap = false;
  std::span<const double> values;  // empty for a gap
};

class InstrumentHistory {
 public:
  InstrumentHistory(std::size_t width, std::size_t capacity);

  std::size_t Width() const { return width_; }
  std::size_t Capacity() const { return capacity_; }
  std::size_t Size() const { return size_; }
  // Entries ever added; the newest has number Added() - 1, the oldest kept
  // Added() - Size(). Lets a viewer take only what is new.
  uint64_t Added() const { return added_; }

  // Oldest first: At(0) is the oldest kept entry.
  EntryView At(std::size_t index) const;
  // By entry number; valid for Added() - Size() <= number < Added().
  EntryView Numbered(uint64_t number) const { return At(number - (added_ - size_)); }

  // `values` must hold Width() numbers. A time earlier than the newest entry
  // (the clock was set back) is kept, after a gap marker, so the line never
  // runs backwards.
  void AddSample(int64_t timeMs, std::span<const double> values);
  // Nothing happens when the history is empty or already ends in a gap:
  // a gap is a boundary between samples, not a reading.
  void AddGap(int64_t timeMs);

  std::size_t MemoryBytes() const;

 private:
  void Push(int64_t timeMs, bool gap, std::span<const double> values);

  std::size_t width_;
  std::size_t capacity_;
  std::size_t head_ = 0;  // where the next entry goes
  std::size_t size_ = 0;
  uint64_t added_ = 0;
  std::vector<int64_t> times_;
  std::vector<uint8_t> gaps_;
  std::vector<double> values_;  // up to capacity_ rows of width_, room reserved
};

class ReadingHistory {
 public:
  // One hour at the 900 ms refresh is 4000 samples; twice that in entries
  // keeps the hour even when every other entry is a gap marker.
  static constexpr std::size_t kDefaultCapacity = 8192;

  explicit ReadingHistory(std::size_t capacity = kDefaultCapacity);

  InstrumentHistory& Of(Instrument instrument) {
    return instruments_[static_cast<std::size_t>(instrument)];
  }
  const InstrumentHistory& Of(Instrument instrument) const {
    return instruments_[static_cast<std::size_t>(instrument)];
  }
  void AddGapToAll(int64_t timeMs);
  std::size_t MemoryBytes() const;

 private:
  std::array<InstrumentHistory, kInstrumentCount> instruments_;
};

// Feeds a history from the window's figures: the numbers of every accepted
// reply, and a gap whenever an instrument's figures turn stale (a failed
// reply, the port closed, or simply no new reading within the freshness
// limit, as while a dialog held the window), so no line joins across a stretch
// that was not measured.
class HistoryRecorder : public ReadingObserver {
 public:
  using Now = std::function<Clock::time_point()>;
  explicit HistoryRecorder(ReadingHistory& history, Now now = Clock::now);

  void ReadingsShown(const ShownReadings& shown) override;
  void FreshnessChanged(Instrument instrument, Freshness state, StaleCause cause,
                        Clock::time_point time) override;

 private:
  ReadingHistory& history_;
  Now now_;
};

}  // namespace history
