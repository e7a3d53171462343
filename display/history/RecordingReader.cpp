#include "display/history/RecordingReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "display/history/CsvLines.h"
#include "display/history/FigureText.h"
#include "display/history/ReadingHistory.h"

namespace history {
namespace {

constexpr std::array<std::pair<Instrument, const char*>, kInstrumentCount> kStateColumns{{
    {Instrument::U3AC, "state_U3AC"},
    {Instrument::I3AC, "state_I3AC"},
    {Instrument::OneAC, "state_1AC"},
    {Instrument::UDC, "state_UDC"},
}};

bool StateColumnOf(std::string_view name, Instrument& instrument) {
  for (const auto& [candidate, column] : kStateColumns) {
    if (name == column) {
      instrument = candidate;
      return true;
    }
  }
  return false;
}

// Every text the reader gives the operator, in one place, in the program's
// language. A line is counted as an editor counts it (from 1); the system's
// reason for a failing file stays in its own words after the Chinese text, as
// maintainers search for it.
namespace say {

std::string N(std::size_t n) {
  return std::to_string(n);
}

std::string Line(std::size_t line) {
  return "第 " + N(line) + " 行";
}

std::string EmptyFile() {
  return "文件是空的：记录文件以标题行 \"time,...\" 开头。";
}

std::string NotARecording() {
  return Line(1) + "：标题行不以 \"time\" 开头，不是记录文件。";
}

std::string HeaderTooWide(std::size_t maxColumns) {
  return Line(1) + "：标题行超过 " + N(maxColumns) + " 列，不是记录文件。";
}

std::string NoReadings() {
  return Line(1) + "：标题行没有读数列。";
}

std::string LongerThan(std::size_t bytes) {
  return "超过 " + N(bytes) + " 字节";
}

std::string HeaderLongerThan(std::size_t bytes) {
  return Line(1) + "：" + LongerThan(bytes) + "，不是记录文件。";
}

std::string MoreFieldsThanHeader() {
  return "字段比标题行多";
}

std::string QuoteNotClosed() {
  return "引号没有闭合";
}

std::string FieldCount(std::size_t fields, std::size_t headerFields) {
  return "有 " + N(fields) + " 个字段，标题行有 " + N(headerFields) + " 个";
}

std::string BadTime() {
  return "时间无效";
}

std::string BadState(const std::string& column) {
  return column + " 列的状态无效";
}

std::string BadNumber(const std::string& column) {
  return column + " 列的数值无效";
}

std::string StoppedAtLimit(std::size_t rows, std::size_t maxNumbers) {
  return "只读入前 " + N(rows) + " 行：再多就超过 " + N(maxNumbers) + " 个数值的上限";
}

// `path` empty: the text handed in, not a file.
std::string OutOfMemory(const std::string& path, std::size_t line) {
  return "内存不足，无法读完" + (path.empty() ? std::string("记录") : " " + path + " ") + "（停在" +
         Line(line) + "）。";
}

std::string TooLarge(const std::string& path) {
  return path + " 大于 1 GiB，不是本程序写的记录文件。";
}

std::string Cancelled(const std::string& path) {
  return "已取消读取 " + path + "。";
}

std::string CannotOpen(const std::string& path, int error) {
  return "无法打开 " + path + "：" + std::strerror(error);
}

std::string CannotRead(const std::string& path, int error) {
  return "无法读取 " + path + "：" + std::strerror(error);
}

std::string NotAFile(const std::string& path) {
  return path + " 不是文件。";
}

}  // namespace say

// Turns the lines of a recording into a Recording: the header, then one row
// per line. Blank lines hold no row; rows that cannot be read are skipped
// and counted.
class Parser : public LineSink {
 public:
  explicit Parser(const ReadLimits& limits) : limits_(limits) {}

  std::size_t LineNumber() const { return lineNumber_; }

  bool Line(std::string_view line) override {
    if (!Next()) return false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return lineNumber_ == 1 ? Header(line) : Row(line);
  }

  bool Overlong() override {
    if (!Next()) return false;
    if (lineNumber_ == 1) return Fail(say::HeaderLongerThan(limits_.maxLineBytes));
    Skip(say::LongerThan(limits_.maxLineBytes));
    return true;
  }

  ReadResult Finish() {
    if (lineNumber_ == 0 || (emptyHeader_ && error_.empty())) return {{}, say::EmptyFile()};
    if (!error_.empty()) return {{}, error_};
    return {std::move(rec_), {}};
  }

  // Lets go of the rows read (when memory ran out).
  void Drop() { rec_ = Recording{}; }

 private:
  // Counts the line; an empty first line followed by another is no header.
  bool Next() {
    if (!error_.empty()) return false;
    ++lineNumber_;
    if (lineNumber_ == 2 && emptyHeader_) return Fail(say::NotARecording());
    return true;
  }

  bool Fail(std::string error) {
    error_ = std::move(error);
    return false;
  }

  bool Header(std::string_view line) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
    if (line.empty()) {
      // Either the whole file (empty) or no header; the next line tells.
      emptyHeader_ = true;
      return true;
    }
    // One field more than allowed tells a header that is too wide.
    const bool whole = SplitLine(line, limits_.maxColumns + 2, fields_, unquoted_);
    if (fields_.empty() || fields_[0] != "time") return Fail(say::NotARecording());
    if (fields_.size() > limits_.maxColumns + 1)
      return Fail(say::HeaderTooWide(limits_.maxColumns));
    if (!whole) return Fail(say::NotARecording());
    if (fields_.size() < 2) return Fail(say::NoReadings());
    MapColumns();
    if (rec_.columns.empty()) return Fail(say::NoReadings());
    width_ = fields_.size();
    live_.assign(width_, 1);
    rec_.values.resize(rec_.columns.size());
    row_.resize(rec_.columns.size());
    return true;
  }

  // Each field after the time is a figure column (kept) or a state column;
  // a figure column of an instrument with a state column follows that state.
  void MapColumns() {
    stateOf_.assign(fields_.size(), -1);
    isState_.assign(fields_.size(), 0);
    stateNames_.assign(fields_.size(), {});
    std::array<int, kInstrumentCount> slotOf{-1, -1, -1, -1};
    for (std::size_t i = 1; i < fields_.size(); ++i) {
      Instrument instrument{};
      if (StateColumnOf(fields_[i], instrument)) {
        slotOf[static_cast<std::size_t>(instrument)] = static_cast<int>(i);
        isState_[i] = 1;
        stateNames_[i] = fields_[i];
        continue;
      }
      rec_.columns.emplace_back(fields_[i]);
    }
    for (std::size_t i = 1; i < fields_.size(); ++i) {
      Instrument instrument{};
      std::size_t column = 0;
      if (isState_[i] == 0 && FindColumn(fields_[i], instrument, column))
        stateOf_[i] = slotOf[static_cast<std::size_t>(instrument)];
    }
  }

  // The state columns of a row; "" when all are known words.
  std::string ReadStates() {
    for (std::size_t i = 1; i < width_; ++i) {
      if (isState_[i] == 0) continue;
      live_[i] = fields_[i] == "live" ? 1 : 0;
      if (live_[i] == 0 && fields_[i] != "stale" && fields_[i] != "none")
        return say::BadState(stateNames_[i]);
    }
    return {};
  }

  // The figures of a row, a gap for every figure of an instrument not live;
  // "" when all could be read.
  std::string ReadFigures() {
    std::size_t at = 0;
    for (std::size_t i = 1; i < width_; ++i) {
      if (isState_[i] != 0) continue;
      const bool shown = stateOf_[i] < 0 || live_[static_cast<std::size_t>(stateOf_[i])] != 0;
      double& cell = row_[at++];
      if (!shown) {
        cell = std::numeric_limits<double>::quiet_NaN();
      } else if (!ParseFigure(fields_[i], cell)) {
        return say::BadNumber(rec_.columns[at - 1]);
      }
    }
    return {};
  }

  void Skip(std::string reason) {
    if (rec_.skippedRows++ == 0) {
      rec_.firstSkippedLine = lineNumber_;
      rec_.firstSkippedReason = std::move(reason);
    }
  }

  // The source line, right after the header: read, never counted as a row.
  bool SourceLine(std::string_view line) {
    if (!SplitLine(line, width_ + 1, fields_, unquoted_) || fields_.front() != kSourceMark)
      return false;
    for (std::string_view field : fields_) {
      if (field.substr(0, kBenchKey.size()) == kBenchKey)
        rec_.bench = field.substr(kBenchKey.size());
      if (field.substr(0, kProgramKey.size()) == kProgramKey)
        rec_.program = field.substr(kProgramKey.size());
    }
    return true;
  }

  bool Row(std::string_view line) {
    if (line.empty()) return true;  // a blank line holds no row
    if (lineNumber_ == 2 && line.front() == '#' && SourceLine(line)) return true;
    if (!SplitLine(line, width_ + 1, fields_, unquoted_)) {
      Skip(fields_.size() > width_ ? say::MoreFieldsThanHeader() : say::QuoteNotClosed());
      return true;
    }
    if (fields_.size() != width_) {
      Skip(say::FieldCount(fields_.size(), width_));
      return true;
    }
    int64_t ms = 0;
    int offsetMinutes = 0;
    if (!ParseIsoTime(fields_[0], ms, &offsetMinutes)) {
      Skip(say::BadTime());
      return true;
    }
    std::string bad = ReadStates();
    if (bad.empty()) bad = ReadFigures();
    if (!bad.empty()) {
      Skip(std::move(bad));
      return true;
    }
    if ((rec_.RowCount() + 1) * width_ > limits_.maxNumbers) return StopAtLimit();
    rec_.timesMs.push_back(ms);
    rec_.offsetsMin.push_back(static_cast<int16_t>(offsetMinutes));
    for (std::size_t i = 0; i < row_.size(); ++i) rec_.values[i].push_back(row_[i]);
    return true;
  }

  // The rows read so far stay; the rest of the file is not read.
  bool StopAtLimit() {
    rec_.stoppedAtLine = lineNumber_;
    rec_.stoppedReason = say::StoppedAtLimit(rec_.RowCount(), limits_.maxNumbers);
    return false;
  }

  const ReadLimits& limits_;
  Recording rec_;
  std::size_t lineNumber_ = 0;
  std::size_t width_ = 0;  // fields of a row: the time and one per column
  bool emptyHeader_ = false;
  std::string error_;
  std::vector<std::string_view> fields_;
  std::deque<std::string> unquoted_;
  std::vector<double> row_;
  std::vector<int> stateOf_;             // per field: the field of its instrument's state, or -1
  std::vector<uint8_t> isState_;         // per field: a state column
  std::vector<uint8_t> live_;            // per field: the row's state column reads "live"
  std::vector<std::string> stateNames_;  // per field: a state column's name
};

}  // namespace

ReadResult ReadRecording(std::string_view text, const ReadLimits& limits) {
  Parser parser(limits);
  try {
    LineCutter lines(parser, limits.maxLineBytes);
    if (lines.Feed(text)) lines.Finish();
    return parser.Finish();
  } catch (const std::bad_alloc&) {
    parser.Drop();
    return {{}, say::OutOfMemory({}, parser.LineNumber())};
  }
}

namespace {

// The file a chunk at a time through the parser: memory for one chunk and
// one line, whatever the file holds.
ReadResult StreamFile(std::FILE* file, const std::string& path, uint64_t size,
                      const ReadControl& control, Parser& parser) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  const std::unique_ptr<char[]> chunk(new char[kChunk]);
  LineCutter lines(parser, control.limits.maxLineBytes);
  uint64_t done = 0;
  bool go = true;
  std::size_t n = 0;
  while (go && (n = std::fread(chunk.get(), 1, kChunk, file)) > 0) {
    done += n;
    // Whatever was appended since the size was taken counts as well.
    if (done > kMaxRecordingBytes) return {{}, say::TooLarge(path)};
    go = lines.Feed(std::string_view(chunk.get(), n));
    if (go && control.progress && !control.progress(done, size))
      return {{}, say::Cancelled(path), true};
  }
  if (go && std::ferror(file)) return {{}, say::CannotRead(path, errno)};
  if (go) lines.Finish();
  return parser.Finish();
}

}  // namespace

std::string StateColumnName(Instrument instrument) {
  return kStateColumns[static_cast<std::size_t>(instrument)].second;
}

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The file open for reading, a regular file of a size a recording can have;
// `error` says why not.
File OpenRecording(const std::string& path, uint64_t& size, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    error = say::CannotOpen(path, errno);
    return file;
  }
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = say::NotAFile(path);
  } else {
    size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
    if (size > kMaxRecordingBytes) error = say::TooLarge(path);
  }
  if (!error.empty()) file.reset();
  return file;
}

}  // namespace

std::string RecordingStartError(const std::string& path, const ReadLimits& limits) {
  constexpr std::size_t kStart = 64 * 1024;
  uint64_t size = 0;
  std::string error;
  const File file = OpenRecording(path, size, error);
  if (!file) return error;
  std::string start(kStart, '\0');
  const std::size_t n = std::fread(start.data(), 1, kStart, file.get());
  if (std::ferror(file.get())) return say::CannotRead(path, errno);
  start.resize(n);
  if (n == kStart) {
    // Whole lines only; a first line longer than this is left to the full read.
    const std::size_t end = start.rfind('\n');
    if (end == std::string::npos) return {};
    start.resize(end + 1);
  }
  const ReadResult result = ReadRecording(start, limits);
  return result.recording ? std::string() : result.error;
}

ReadResult ReadRecordingFile(const std::string& path, const ReadControl& control) {
  uint64_t size = 0;
  std::string error;
  const File file = OpenRecording(path, size, error);
  if (!file) return {{}, error};
  Parser parser(control.limits);
  try {
    return StreamFile(file.get(), path, size, control, parser);
  } catch (const std::bad_alloc&) {
    parser.Drop();
    return {{}, say::OutOfMemory(path, parser.LineNumber())};
  }
}

}  // namespace history
