#include "telemetry/TelemetryPublisher.h"

#include <chrono>

#include "telemetry/RecordMessage.h"

TelemetryPublisher::TelemetryPublisher(std::string benchId, Topics topics, OutboundQueue& queue)
    : benchId_(std::move(benchId)), topics_(std::move(topics)), queue_(queue) {}

void TelemetryPublisher::Enqueue(std::string topic, std::string payload, bool retain) {
  // A drop is counted by the queue and reported with the outage that caused it.
  queue_.Push({std::move(topic), std::move(payload), retain});
}

void TelemetryPublisher::ReadingsShown(const ShownReadings& shown) {
  const auto index = static_cast<std::size_t>(shown.instrument);
  if (shown.threePhase != nullptr && index < ratios_.size()) {
    const std::pair ratios{shown.pt, shown.ct};
    if (ratios_[index] != ratios) {
      ratios_[index] = ratios;
      Enqueue(topics_.Ratios(shown.instrument),
              RatiosMessage(benchId_, ++seq_, shown.time, shown.instrument, shown.pt, shown.ct),
              true);
    }
  }
  live_[index] = true;
  Enqueue(topics_.Readings(shown.instrument), ReadingMessage(benchId_, ++seq_, shown), false);
}

void TelemetryPublisher::MarkStale(Instrument instrument, std::string_view reason,
                                   std::chrono::system_clock::time_point time) {
  // Once per stale spell, and again when the reason changes (the port
  // closed on figures that had aged): the last message says what the window
  // says.
  const auto n = static_cast<std::size_t>(instrument);
  if (!live_[n] && (staleReason_[n].empty() || staleReason_[n] == reason)) return;
  live_[n] = false;
  staleReason_[n] = reason;
  Enqueue(topics_.Readings(instrument), StaleMessage(benchId_, ++seq_, time, instrument, reason),
          false);
}

void TelemetryPublisher::FreshnessChanged(Instrument instrument, Freshness state, StaleCause cause,
                                          std::chrono::system_clock::time_point time) {
  if (state != Freshness::Stale) return;
  switch (cause) {
    case StaleCause::PortClosed:
      return MarkStale(instrument, "port closed", time);
    case StaleCause::NotRefreshed:
      return MarkStale(instrument, "not refreshed", time);
    case StaleCause::NoReply:
    case StaleCause::None:
      break;
  }
  MarkStale(instrument, "no reply", time);
}

// The next connect reads the ratios again.
void TelemetryPublisher::PortClosed() {
  ratios_ = {};
}

void TelemetryPublisher::RecordIssued(const records::Record& record) {
  Enqueue(topics_.Record(record.header.reportNumber), RecordMessage(benchId_, record), true);
}
