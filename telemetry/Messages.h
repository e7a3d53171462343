// The telemetry's topics and JSON messages. Plain text building, no I/O.
//
// Topics under <prefix>/<bench-id>/:
//   status               "online" / "offline", retained (offline is the last will)
//   readings/<name>      one message per accepted reply, and one when the
//                        instrument's figures stop being live
//   ratios/<name>        the PT and CT ratios the figures are scaled by, retained
//   records/<number>     an issued test record, once, retained (RecordMessage.h)
// with <name> one of u3ac, i3ac, 1ac, udc (slaves 1 to 4).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/ReadingEvents.h"

std::string_view InstrumentName(Instrument instrument);

struct Topics {
  std::string base;  // "<prefix>/<bench-id>" or "<bench-id>" without a prefix

  Topics(std::string_view prefix, std::string_view benchId);
  std::string Status() const { return base + "/status"; }
  std::string Readings(Instrument instrument) const;
  std::string Ratios(Instrument instrument) const;
  std::string Record(std::string_view reportNumber) const {
    return base + "/records/" + std::string(reportNumber);
  }
};

// ISO 8601 local time with milliseconds and the local offset,
// "2024-05-01T10:15:30.123+02:00".
std::string LocalTimeText(std::chrono::system_clock::time_point time);

// A JSON string literal (quoted, escaped).
std::string JsonString(std::string_view text);

// The exact decimal count / 10^scale as a JSON number, e.g. (22010, 1) -> 2201.0.
std::string JsonDecimal(long long count, int scale);

// A float as the shortest JSON number that reads back as the same float;
// null when it is not finite (JSON has no NaN or infinity).
std::string JsonFloat(float value);

// An accepted reply as the window shows it: every quantity with its number,
// unit and caption text. `live` is true: it was just read.
std::string ReadingMessage(std::string_view benchId, uint64_t seq, const ShownReadings& shown);

// The instrument's figures are no longer live: they stay on the window but no
// reply has replaced them ("no reply": a poll transaction failed; "port
// closed": the port closed).
std::string StaleMessage(std::string_view benchId, uint64_t seq,
                         std::chrono::system_clock::time_point time, Instrument instrument,
                         std::string_view reason);

// The ratios a three-phase instrument's figures are scaled by.
std::string RatiosMessage(std::string_view benchId, uint64_t seq,
                          std::chrono::system_clock::time_point time, Instrument instrument,
                          uint16_t pt, uint16_t ct);
