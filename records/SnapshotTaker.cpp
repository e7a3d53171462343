/*
 * Keeps the latest shown figure of each of the 52 quantities and turns them into a snapshot on
 * request. ReadingsShown files figures and their decimals by the label's place in ValueLabelNames;
 * Take later reads the same slots, and the freshness model passed to it decides which figures go
 * out. NotMeasuredInstruments works on a finished snapshot alone, by its empty values.
 */
#include "records/SnapshotTaker.h"

#include <algorithm>

#include "display/Quantities.h"
#include "display/Readings.h"

namespace records {

namespace {

std::size_t IndexOf(std::string_view label) {
  const auto& names = ValueLabelNames();
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), label) - names.begin());
}

}  // namespace

// ValueLabelNames lists the voltage output's 22, the current output's 22,
// the single-phase group's 7 and the DC voltage, in this order.
Instrument InstrumentOfLabel(std::string_view label) {
  // The limits are the running ends of the groups, 22, 22 + 22 = 44 and 44 + 7 = 51, so index 43
  // is still I3AC, 44 is OneAC and 51 is UDC.
  const std::size_t index = IndexOf(label);
  if (index < 22) return Instrument::U3AC;
  if (index < 44) return Instrument::I3AC;
  if (index < 51) return Instrument::OneAC;
  return Instrument::UDC;
}

SnapshotTaker::SnapshotTaker() {
  // -1 stays for a quantity of which no figure has been shown yet.
  decimals_.fill(-1);
}

void SnapshotTaker::ReadingsShown(const ShownReadings& shown) {
  auto keep = [this](const Quantity& q) {
    const std::size_t index = IndexOf(q.label);
    // A label that is not in the list gives the list's size, which must not index the arrays.
    if (index >= values_.size()) return;
    values_[index] = q.value;
    decimals_[index] = q.scale;
  };
  if (shown.threePhase != nullptr) {
    const auto column = shown.instrument == Instrument::U3AC ? ThreePhaseColumn::VoltageOutput
                                                             : ThreePhaseColumn::CurrentOutput;
    for (const Quantity& q : ThreePhaseQuantities(*shown.threePhase, shown.pt, shown.ct, column))
      keep(q);
  } else if (shown.singlePhase != nullptr) {
    for (const Quantity& q : SinglePhaseQuantities(*shown.singlePhase)) keep(q);
  } else if (shown.dc != nullptr) {
    keep(DCQuantity(*shown.dc));
  }
}

Snapshot SnapshotTaker::Take(const FreshnessModel& freshness, FreshnessModel::TimePoint now,
                             std::string time) const {
  Snapshot snapshot;
  snapshot.time = std::move(time);
  const auto& infos = AllQuantityInfos();
  // Slot n is paired with infos[n], so AllQuantityInfos has to keep the order of ValueLabelNames.
  for (std::size_t n = 0; n < infos.size(); ++n) {
    const Instrument instrument = InstrumentOfLabel(infos[n].label);
    const Freshness state = freshness.State(instrument);
    Reading reading{std::string(infos[n].label),
                    std::string(infos[n].unit),
                    std::nullopt,
                    std::string(FreshnessWord(state)),
                    std::nullopt,
                    decimals_[n]};
    if (state == Freshness::Live) reading.value = values_[n];
    if (const auto age = freshness.AgeAt(instrument, now)) reading.ageMs = age->count();
    snapshot.readings.push_back(std::move(reading));
  }
  return snapshot;
}

std::vector<Instrument> NotMeasuredInstruments(const Snapshot& snapshot) {
  std::array<bool, kInstrumentCount> missing{};
  // One empty value is enough to mark its whole instrument.
  for (const Reading& r : snapshot.readings)
    if (!r.value) missing[static_cast<std::size_t>(InstrumentOfLabel(r.label))] = true;
  std::vector<Instrument> result;
  for (std::size_t n = 0; n < kInstrumentCount; ++n)
    if (missing[n]) result.push_back(static_cast<Instrument>(n));
  return result;
}

}  // namespace records
