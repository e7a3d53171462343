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

// Figures are short; anything longer is no figure (and cannot overrun the
// buffer a decimal comma is replaced in).
constexpr std::size_t kMaxFigureLength = 64;

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool LeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// One line split at its commas; a field in double quotes may hold commas and
// doubled quotes. False when a quote is not closed on the line or the line has
// more than `maxFields` fields.
// The unquoted texts live in a deque: adding one must not move the others,
// which earlier fields still point into.
bool SplitLine(std::string_view line, std::size_t maxFields, std::vector<std::string_view>& fields,
               std::deque<std::string>& unquoted) {
  fields.clear();
  std::size_t used = 0;  // entries of `unquoted` in use
  std::size_t pos = 0;
  while (true) {
    if (fields.size() == maxFields) return false;
    if (pos < line.size() && line[pos] == '"') {
      if (used == unquoted.size()) unquoted.emplace_back();
      std::string& text = unquoted[used++];
      text.clear();
      ++pos;
      while (true) {
        const std::size_t quote = line.find('"', pos);
        if (quote == std::string_view::npos) return false;
        text.append(line.substr(pos, quote - pos));
        pos = quote + 1;
        if (pos < line.size() && line[pos] == '"') {
          text.push_back('"');
          ++pos;
          continue;
        }
        break;
      }
      fields.push_back(text);
      if (pos == line.size()) return true;
      if (line[pos] != ',') return false;  // text after the closing quote
      ++pos;
    } else {
      const std::size_t comma = line.find(',', pos);
      if (comma == std::string_view::npos) {
        fields.push_back(line.substr(pos));
        return true;
      }
      fields.push_back(line.substr(pos, comma - pos));
      pos = comma + 1;
    }
  }
}

// The common figure, [-]digits[(.|,)digits] with at most 15 digits, exactly:
// the digits as an integer and one division by a power of ten, both exact
// doubles, give the correctly rounded value. Anything else is left to the
// general path.
bool FastFigure(std::string_view text, double& value) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  bool separator = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (separator) ++decimals;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15) return false;
  const double magnitude = static_cast<double>(mantissa) / kPowers[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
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
class Parser {
 public:
  explicit Parser(const ReadLimits& limits) : limits_(limits) {}

  std::size_t LineNumber() const { return lineNumber_; }

  // One line without its newline. False once reading must stop.
  bool Line(std::string_view line) {
    if (!Next()) return false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return lineNumber_ == 1 ? Header(line) : Row(line);
  }

  // A line longer than the limit, of which nothing was kept.
  bool Overlong() {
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

  bool Row(std::string_view line) {
    if (line.empty()) return true;  // a blank line holds no row
    if (!SplitLine(line, width_ + 1, fields_, unquoted_)) {
      Skip(fields_.size() > width_ ? say::MoreFieldsThanHeader() : say::QuoteNotClosed());
      return true;
    }
    if (fields_.size() != width_) {
      Skip(say::FieldCount(fields_.size(), width_));
      return true;
    }
    int64_t ms = 0;
    if (!ParseIsoTime(fields_[0], ms)) {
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

// Cuts a stream of chunks into lines for a Parser, keeping at most the
// limit of one line: the rest of a longer line is passed over unread.
class LineCutter {
 public:
  LineCutter(Parser& parser, std::size_t maxLineBytes)
      : parser_(parser), maxLineBytes_(maxLineBytes) {}

  // False once the parser says stop.
  bool Feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const std::size_t newline = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, newline);
      if (!overlong_ && partial_.size() + piece.size() > maxLineBytes_) {
        overlong_ = true;
        std::string().swap(partial_);
      }
      if (newline == std::string_view::npos) {
        if (!overlong_) partial_.append(piece);
        return true;
      }
      if (!EndLine(piece)) return false;
      chunk.remove_prefix(newline + 1);
    }
    return true;
  }

  // The last line, when the file does not end with a newline.
  bool Finish() {
    if (overlong_) return parser_.Overlong();
    return partial_.empty() || parser_.Line(partial_);
  }

 private:
  bool EndLine(std::string_view piece) {
    bool go = false;
    if (overlong_) {
      go = parser_.Overlong();
    } else if (partial_.empty()) {
      go = parser_.Line(piece);  // whole within the chunk: no copy
    } else {
      partial_.append(piece);
      go = parser_.Line(partial_);
    }
    partial_.clear();
    overlong_ = false;
    return go;
  }

  Parser& parser_;
  std::size_t maxLineBytes_;
  std::string partial_;  // the start of a line that goes on in the next chunk
  bool overlong_ = false;
};

}  // namespace

bool ParseFigure(std::string_view text, double& value) {
  if (text.empty()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text.front() == '=' || text.front() == '~') text.remove_prefix(1);
  if (text == "NAN") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "INF" || text == "-INF") {
    value = text.front() == '-' ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity();
    return true;
  }
  if (text.empty() || text.size() > kMaxFigureLength) return false;
  if (FastFigure(text, value)) return true;
  // Only plain decimal notation: from_chars alone would also take "nan",
  // "inf" and "infinity" in any case.
  char buffer[kMaxFigureLength];
  std::size_t n = 0;
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ',') c = '.';
    const bool sign =
        (c == '-' || c == '+') && (i == 0 ? c == '-' : (text[i - 1] == 'E' || text[i - 1] == 'e'));
    if (!(c >= '0' && c <= '9') && c != '.' && c != 'E' && c != 'e' && !sign) return false;
    digit = digit || (c >= '0' && c <= '9');
    buffer[n++] = c;
  }
  if (!digit) return false;
  const auto [end, error] = std::from_chars(buffer, buffer + n, value);
  return error == std::errc() && end == buffer + n;
}

bool ParseIsoTime(std::string_view t, int64_t& ms) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !Digits(t, 5, 2, month) ||
      t[7] != '-' || !Digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != ' ') ||
      !Digits(t, 11, 2, hour) || t[13] != ':' || !Digits(t, 14, 2, minute) || t[16] != ':' ||
      !Digits(t, 17, 2, second))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return false;
  std::size_t pos = 19;
  int millis = 0;
  if (pos < t.size() && t[pos] == '.') {
    // Any number of fraction digits; the first three are the milliseconds.
    std::size_t digits = 0;
    ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      if (digits < 3) millis = millis * 10 + (t[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return false;
    for (std::size_t i = digits; i < 3; ++i) millis *= 10;
  }
  // The offset is required: without it the moment the row was taken is unknown.
  int offsetMinutes = 0;
  if (pos < t.size() && t[pos] == 'Z') {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    const int sign = t[pos] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!Digits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' ||
        !Digits(t, pos + 4, 2, om) || oh > 23 || om > 59)
      return false;
    offsetMinutes = sign * (oh * 60 + om);
    pos += 6;
  } else {
    return false;
  }
  if (pos != t.size()) return false;
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  ms = seconds * 1000 + millis;
  return true;
}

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

ReadResult ReadRecordingFile(const std::string& path, const ReadControl& control) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
  if (!file) return {{}, say::CannotOpen(path, errno)};
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) == 0 && !S_ISREG(info.st_mode))
    return {{}, say::NotAFile(path)};
  const auto size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > kMaxRecordingBytes) return {{}, say::TooLarge(path)};
  Parser parser(control.limits);
  try {
    return StreamFile(file.get(), path, size, control, parser);
  } catch (const std::bad_alloc&) {
    parser.Drop();
    return {{}, say::OutOfMemory(path, parser.LineNumber())};
  }
}

}  // namespace history
