// Whether each instrument's figures are a measurement now. Figures are live
// while the instrument's latest poll transaction was accepted and the port is
// open; they turn stale when a transaction of it fails or the port closes,
// and live again with its next accepted reply. Before the first reading the
// design's placeholders are neither. Fed by the ReadingObserver events.
#pragma once

#include <array>
#include <cstddef>

#include "display/ReadingEvents.h"

enum class Freshness { Placeholder, Live, Stale };

class FreshnessModel {
 public:
  // Each returns true when the instrument's state changed.
  bool Accepted(Instrument i) { return Set(i, Freshness::Live); }
  bool Failed(Instrument i) { return State(i) == Freshness::Live && Set(i, Freshness::Stale); }
  // The instruments that turned stale, as flags by instrument.
  std::array<bool, kInstrumentCount> PortClosed() {
    std::array<bool, kInstrumentCount> changed{};
    for (std::size_t i = 0; i < kInstrumentCount; ++i)
      changed[i] = Failed(static_cast<Instrument>(i));
    return changed;
  }
  Freshness State(Instrument i) const { return states_[static_cast<std::size_t>(i)]; }

 private:
  bool Set(Instrument i, Freshness s) {
    Freshness& current = states_[static_cast<std::size_t>(i)];
    if (current == s) return false;
    current = s;
    return true;
  }
  std::array<Freshness, kInstrumentCount> states_{};
};
