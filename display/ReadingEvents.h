// What happens to the figures of the four instruments as the window shows
// them: the readings of an accepted reply, a poll transaction that failed, the
// port closing. Whatever follows the figures (history, telemetry, freshness)
// listens here instead of reading the labels back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "display/Readings.h"
#include "protocol/UnitTypesRM4620.h"

enum class Instrument : uint8_t { U3AC, I3AC, OneAC, UDC };  // slaves 1 to 4
inline constexpr std::size_t kInstrumentCount = 4;

// What an instrument's figures are (display/Freshness.h decides): the design's
// placeholders before its first accepted reply (never read), a measurement
// now, or its last valid reading grown old.
enum class Freshness : uint8_t { Placeholder, Live, Stale };
// Why figures are stale, as telemetry tells it.
enum class StaleCause : uint8_t { None, NoReply, PortClosed, NotRefreshed };

// The instrument a poll transaction reads; the ratio reads belong to none.
constexpr bool InstrumentOf(Transaction t, Instrument& instrument) {
  switch (t) {
    case Transaction::U3AC:
      instrument = Instrument::U3AC;
      return true;
    case Transaction::I3AC:
      instrument = Instrument::I3AC;
      return true;
    case Transaction::OneAC:
      instrument = Instrument::OneAC;
      return true;
    case Transaction::UDC:
      instrument = Instrument::UDC;
      return true;
    default:
      return false;
  }
}

struct ShownReadings {
  Instrument instrument = Instrument::U3AC;
  std::chrono::system_clock::time_point time{};  // when the reply was accepted
  std::span<const LabelText> captions{};         // exactly as the labels now show them
  // The accepted record in host order: exactly one is set. Three-phase
  // records come with the ratios their figures were scaled by.
  const TRecord_3AC* threePhase = nullptr;
  uint16_t pt = 0;
  uint16_t ct = 0;
  const TRecord_1AC* singlePhase = nullptr;
  const TRecord_UDC* dc = nullptr;
};

class ReadingObserver {
 public:
  virtual ~ReadingObserver() = default;
  virtual void ReadingsShown(const ShownReadings& shown) = 0;
  // A poll transaction of `instrument` was not accepted (nothing arrived,
  // short, rejected): its figures are no longer live.
  virtual void TransactionFailed(Instrument instrument) { static_cast<void>(instrument); }
  // The port closed, by the operator or by losing its device.
  virtual void PortClosed() {}
  // The instrument's figures turned live, stale (with `cause`) or, never,
  // back to placeholders. Told once per change, by the window's one
  // freshness model; `time` is the wall-clock time of the change.
  virtual void FreshnessChanged(Instrument instrument, Freshness state, StaleCause cause,
                                std::chrono::system_clock::time_point time) {
    static_cast<void>(instrument);
    static_cast<void>(state);
    static_cast<void>(cause);
    static_cast<void>(time);
  }
};
