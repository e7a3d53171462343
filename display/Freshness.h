// Whether each instrument's figures are a measurement now, decided in one
// place for every output (the window, the recording, telemetry, the trends,
// the diagnostics).
//
// A reading is live only while the port is open, the instrument's latest
// poll transaction was accepted and its last accepted reply is younger than
// the freshness limit. It is stale otherwise, whatever the reason: a failed
// reply, automatic refresh stopped or switched off, a manual refresh left to
// age, a dialog holding the window, the port closed or lost. Before its first
// accepted reply an instrument is never read (the design's placeholders).
//
// Age, not events, decides: anything that stops polling ages the figures the
// same way, so no output needs to know every cause. Plain C++; time is given
// by the caller, so the model runs on any clock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "display/ReadingEvents.h"
#include "protocol/Timing.h"

// The word of a state in the recording's state columns and the guide.
constexpr std::string_view FreshnessWord(Freshness state) {
  switch (state) {
    case Freshness::Live:
      return "live";
    case Freshness::Stale:
      return "stale";
    case Freshness::Placeholder:
      break;
  }
  return "none";
}

// What every output tells the operator of an instrument that is not live,
// and why: its state line in the window, its item in the context menu, the
// diagnostics' state row, telemetry's reason.
enum class StateLine : uint8_t { None, NeverRead, NoReply, NotRefreshed, PortClosed };

constexpr StateLine StateLineOf(Freshness state, StaleCause cause) {
  if (state == Freshness::Live) return StateLine::None;
  if (state == Freshness::Placeholder) return StateLine::NeverRead;
  switch (cause) {
    case StaleCause::PortClosed:
      return StateLine::PortClosed;
    case StaleCause::NotRefreshed:
      return StateLine::NotRefreshed;
    case StaleCause::NoReply:
    case StaleCause::None:
      break;
  }
  return StateLine::NoReply;
}

// The state's words (UTF-8); a state that lasts is followed by how long.
constexpr std::string_view StateLineWords(StateLine line) {
  switch (line) {
    case StateLine::None:
      return "";
    case StateLine::NeverRead:
      return "尚无读数";
    case StateLine::NoReply:
      return "无应答";
    case StateLine::NotRefreshed:
      return "未刷新";
    case StateLine::PortClosed:
      return "端口已关闭";
  }
  return "";
}
constexpr bool StateLineHasAge(StateLine line) {
  return line == StateLine::NoReply || line == StateLine::NotRefreshed;
}

// The freshness limit. Under automatic refresh an instrument answers once per
// cycle and the cycles start one refresh period apart, but a cycle that runs
// longer than the period delays the next tick, and a cycle whose earlier
// instruments are silent reaches this one late. Between two accepted replies
// of a healthy instrument there are thus at most a refresh period plus the
// longest cycle the line allows; the second refresh period is the margin for
// the events handled between passes (a device-monitor tick, a redraw), so live
// figures never flicker grey between two polls. At 9600 baud this is about
// 2.5 s; at 1200 baud RM4620U's read bounds make a cycle last seconds and the
// limit grows with them.
constexpr std::chrono::milliseconds FreshnessLimit(std::chrono::milliseconds longestCycle) {
  return 2 * std::chrono::milliseconds(Timing::kRefreshInterval) + longestCycle;
}

class FreshnessModel {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Changes = std::array<bool, kInstrumentCount>;

  explicit FreshnessModel(std::chrono::milliseconds limit = FreshnessLimit({})) : limit_(limit) {}

  void SetLimit(std::chrono::milliseconds limit) { limit_ = limit; }
  std::chrono::milliseconds Limit() const { return limit_; }

  // The verdicts of the instrument's poll transactions.
  void Accepted(Instrument i, TimePoint now) {
    Of(i).lastAccepted = now;
    Of(i).latestAccepted = true;
  }
  void Failed(Instrument i) { Of(i).latestAccepted = false; }
  // A closed port ends every instrument's latest transaction: after a
  // reconnect, figures are live again only with a new accepted reply.
  void SetPortOpen(bool open) {
    portOpen_ = open;
    if (!open)
      for (Entry& e : entries_) e.latestAccepted = false;
  }

  // The state the facts give at `now`.
  Freshness StateAt(Instrument i, TimePoint now) const {
    const Entry& e = Of(i);
    if (!e.lastAccepted) return Freshness::Placeholder;
    const bool young = now - *e.lastAccepted < limit_;
    return portOpen_ && e.latestAccepted && young ? Freshness::Live : Freshness::Stale;
  }
  StaleCause CauseAt(Instrument i, TimePoint now) const {
    if (StateAt(i, now) != Freshness::Stale) return StaleCause::None;
    if (!portOpen_) return StaleCause::PortClosed;
    return Of(i).latestAccepted ? StaleCause::NotRefreshed : StaleCause::NoReply;
  }

  // Takes the states and causes at `now` as the ones the outputs show;
  // returns the instruments whose state or cause changed since the previous
  // update.
  Changes Update(TimePoint now) {
    Changes changed{};
    for (std::size_t n = 0; n < kInstrumentCount; ++n) {
      const auto i = static_cast<Instrument>(n);
      const Freshness state = StateAt(i, now);
      const StaleCause cause = CauseAt(i, now);
      changed[n] = state != shown_[n] || cause != causes_[n];
      shown_[n] = state;
      causes_[n] = cause;
    }
    return changed;
  }
  // The state and cause of the latest update: what every output shows.
  Freshness State(Instrument i) const { return shown_[static_cast<std::size_t>(i)]; }
  StaleCause Cause(Instrument i) const { return causes_[static_cast<std::size_t>(i)]; }
  StateLine Line(Instrument i) const { return StateLineOf(State(i), Cause(i)); }
  std::optional<TimePoint> LastAccepted(Instrument i) const { return Of(i).lastAccepted; }
  // How long ago the last accepted reply came; nothing before the first.
  std::optional<std::chrono::milliseconds> AgeAt(Instrument i, TimePoint now) const {
    const auto& last = Of(i).lastAccepted;
    if (!last) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - *last);
  }

 private:
  struct Entry {
    std::optional<TimePoint> lastAccepted;
    bool latestAccepted = false;
  };
  Entry& Of(Instrument i) { return entries_[static_cast<std::size_t>(i)]; }
  const Entry& Of(Instrument i) const { return entries_[static_cast<std::size_t>(i)]; }

  std::chrono::milliseconds limit_;
  bool portOpen_ = false;
  std::array<Entry, kInstrumentCount> entries_{};
  std::array<Freshness, kInstrumentCount> shown_{};
  std::array<StaleCause, kInstrumentCount> causes_{};
};
