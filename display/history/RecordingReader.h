// Reads a recording written by --record: a header "time" followed by column
// names, then one row per poll cycle, the local time (ISO 8601 with
// milliseconds and UTC offset), the displayed figures and, in files written
// since they exist, one state column per instrument ("live", "stale",
// "none"). Empty cells, and every figure of an instrument whose state is not
// live, read as gaps; the state columns are not among the columns read. Rows that cannot be
// read are skipped and counted; a file that is not a recording at all gets an
// error naming the line. A second line that starts with "#" says which
// bench and program made the recording (SourceLine); it is no row. Plain
// C++, no Qt.
//
// The file is read in one streaming pass, a chunk at a time, so it may run on a
// thread of its own: memory grows with the rows kept, never with the file's
// size, its blank lines or the length of one line. Limits (ReadLimits) bound
// the columns, one line and the numbers kept; what passes them is refused or
// named, never thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/ReadingEvents.h"
#include "display/history/FigureText.h"

namespace history {

// The state column of an instrument: "state_U3AC", "state_I3AC",
// "state_1AC", "state_UDC".
std::string StateColumnName(Instrument instrument);

// The line after the header that names what made the recording:
// "#source,bench=<bench>,program=<program> <version>", each field quoted as
// CSV quotes it. A reader that does not know it skips it as a row of the
// wrong width; spreadsheets show it as a row of text below the header.
inline constexpr std::string_view kSourceMark = "#source";
inline constexpr std::string_view kBenchKey = "bench=";
inline constexpr std::string_view kProgramKey = "program=";

struct Recording {
  std::vector<std::string> columns;  // the header's names after "time"
  std::string bench;                 // from the source line; "" when it has none
  std::string program;
  std::vector<int64_t> timesMs;             // per row read, ms since the Unix epoch
  std::vector<int16_t> offsetsMin;          // per row read, its UTC offset in minutes
  std::vector<std::vector<double>> values;  // per column, one number per row read;
                                            // NaN where the cell is empty or NAN
  std::size_t skippedRows = 0;
  std::size_t firstSkippedLine = 0;  // 1-based; 0 when none was skipped
  std::string firstSkippedReason;
  // Where reading stopped because the rows would pass ReadLimits::maxNumbers:
  // that line and the ones after it are not read. 0 when the file was read to its end.
  std::size_t stoppedAtLine = 0;
  std::string stoppedReason;

  std::size_t RowCount() const { return timesMs.size(); }
};

struct ReadResult {
  std::optional<Recording> recording;  // empty when the file could not be used
  std::string error;                   // why, naming the line where it applies
  bool cancelled = false;              // the caller stopped the read
};

// Files larger than this are refused before reading.
inline constexpr std::size_t kMaxRecordingBytes = std::size_t{1} << 30;

// A recording of the window has 52 columns and rows of about 330 bytes.
struct ReadLimits {
  std::size_t maxColumns = 4095;                    // named after "time"
  std::size_t maxLineBytes = std::size_t{1} << 20;  // a longer line is no row
  // Numbers kept, the times included: 256 MiB, about 600,000 rows of the
  // window's 52 columns (a week at the 900 ms refresh).
  std::size_t maxNumbers = std::size_t{32} << 20;
};

// How a read on another thread reports and is stopped: `progress` is called
// after every chunk with the bytes read and the file's size (0 when unknown);
// returning false cancels the read.
struct ReadControl {
  ReadLimits limits;
  std::function<bool(uint64_t done, uint64_t total)> progress;
};

ReadResult ReadRecording(std::string_view text, const ReadLimits& limits = {});
// Never throws: running out of memory is an error like any other.
ReadResult ReadRecordingFile(const std::string& path, const ReadControl& control = {});

// Reads only the start of the file (its header and first rows): why it cannot
// be a recording, or "" when it may be one. Quick whatever the file's size,
// for a refusal before anything else is set up.
std::string RecordingStartError(const std::string& path, const ReadLimits& limits = {});

}  // namespace history
