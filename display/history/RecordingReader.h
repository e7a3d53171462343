// Reads a recording written by --record: a header "time" followed by column
// names, then one row per poll cycle, the local time (ISO 8601 with
// milliseconds and UTC offset), the displayed figures and, in files written
// since they exist, one state column per instrument ("live", "stale",
// "none"). Empty cells, and every figure of an instrument whose state is not
// live, read as gaps; the state columns are not among the columns read. Rows that cannot be
// read are skipped and counted; a file that is not a recording at all gets an
// error naming the line. Plain C++, no Qt: the whole file is parsed in one pass
// over memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/ReadingEvents.h"

namespace history {

// The state column of an instrument: "state_U3AC", "state_I3AC",
// "state_1AC", "state_UDC".
std::string StateColumnName(Instrument instrument);

struct Recording {
  std::vector<std::string> columns;         // the header's names after "time"
  std::vector<int64_t> timesMs;             // per row read, ms since the Unix epoch
  std::vector<std::vector<double>> values;  // per column, one number per row read;
                                            // NaN where the cell is empty or NAN
  std::size_t skippedRows = 0;
  std::size_t firstSkippedLine = 0;  // 1-based; 0 when none was skipped
  std::string firstSkippedReason;

  std::size_t RowCount() const { return timesMs.size(); }
};

struct ReadResult {
  std::optional<Recording> recording;  // empty when the file could not be used
  std::string error;                   // why, naming the line where it applies
};

// Files larger than this are refused rather than read into memory.
inline constexpr std::size_t kMaxRecordingBytes = std::size_t{1} << 30;

ReadResult ReadRecording(std::string_view text);
ReadResult ReadRecordingFile(const std::string& path);

// A figure as the window writes it: optional "=" or "~" flag, optional minus,
// digits with "." or "," as the decimal separator, optional exponent; "NAN",
// "INF", "-INF". Empty text reads as NaN. False when it is no figure.
bool ParseFigure(std::string_view text, double& value);

// "2026-12-15T09:40:59.123+01:00" (also "Z", and seconds without fraction) to
// ms since the Unix epoch. False when it is no such time.
bool ParseIsoTime(std::string_view text, int64_t& ms);

}  // namespace history
