// Takes snapshots of the 52 readings as the window shows them. It follows
// the window's figures as a ReadingObserver (the numbers behind the
// captions, at full precision) and asks the window's one freshness model
// at the moment of the snapshot: only a live instrument's figures are
// stored, any other instrument's quantities keep their state and age and no
// figure, so a snapshot never holds a stale or never-read figure.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "display/Freshness.h"
#include "display/ReadingEvents.h"
#include "records/Record.h"

namespace records {

// The instrument whose figure a value label shows.
Instrument InstrumentOfLabel(std::string_view label);

class SnapshotTaker : public ReadingObserver {
 public:
  SnapshotTaker();

  void ReadingsShown(const ShownReadings& shown) override;

  // The snapshot at `now` by the model's shown states; `time` is its text.
  Snapshot Take(const FreshnessModel& freshness, FreshnessModel::TimePoint now,
                std::string time) const;

 private:
  std::array<std::optional<double>, 52> values_{};
  std::array<int, 52> decimals_{};
};

// The instruments a snapshot holds no figures of, in instrument order.
std::vector<Instrument> NotMeasuredInstruments(const Snapshot& snapshot);

}  // namespace records
