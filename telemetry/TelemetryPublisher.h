// Turns what the window shows into telemetry messages and queues them. Runs
// on the window's thread: it builds the text and appends it to the queue,
// nothing more; the network thread does the rest, and reports what the queue
// had to drop.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "display/ReadingEvents.h"
#include "records/Record.h"
#include "telemetry/Messages.h"
#include "telemetry/OutboundQueue.h"

class TelemetryPublisher : public ReadingObserver {
 public:
  TelemetryPublisher(std::string benchId, Topics topics, OutboundQueue& queue);

  void ReadingsShown(const ShownReadings& shown) override;
  void PortClosed() override;
  // A stale message once per stale spell, whatever made the figures stale.
  void FreshnessChanged(Instrument instrument, Freshness state, StaleCause cause,
                        std::chrono::system_clock::time_point time) override;

  uint64_t LastSequence() const { return seq_; }

  // An issued record, once, retained under its report number.
  void RecordIssued(const records::Record& record);

 private:
  void Enqueue(std::string topic, std::string payload, bool retain);
  void MarkStale(Instrument instrument, std::string_view reason,
                 std::chrono::system_clock::time_point time);

  std::string benchId_;
  Topics topics_;
  OutboundQueue& queue_;
  uint64_t seq_ = 0;
  std::array<bool, kInstrumentCount> live_{};
  std::array<std::string_view, kInstrumentCount> staleReason_{};  // literals only
  // The ratios last published per three-phase instrument; forgotten when the
  // port closes, since the next connect reads them again.
  std::array<std::optional<std::pair<uint16_t, uint16_t>>, 2> ratios_{};
};
