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

std::string LineText(std::size_t line) {
  return "line " + std::to_string(line);
}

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

ReadResult ReadRecording(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::size_t pos = 0;
  std::size_t lineNumber = 0;
  const auto nextLine = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++lineNumber;
    return true;
  };

  std::string_view line;
  if (!nextLine(line) || (line.empty() && pos >= text.size()))
    return {{}, "The file is empty: a recording starts with a header line \"time,...\"."};
  std::vector<std::string_view> fields;
  std::deque<std::string> unquoted;
  constexpr std::size_t kMaxColumns = 4096;
  if (!SplitLine(line, kMaxColumns, fields, unquoted) || fields.empty() || fields[0] != "time")
    return {{}, LineText(1) + ": the header does not start with \"time\"; not a recording."};
  if (fields.size() < 2) return {{}, LineText(1) + ": the header names no readings."};

  Recording rec;
  // Each field after the time is a figure column (kept) or a state column;
  // a figure column of an instrument with a state column follows that state.
  std::vector<int> stateOf(fields.size(), -1);  // per field: its state column's slot
  std::vector<int> stateSlot(fields.size(), -1);
  std::array<int, kInstrumentCount> slotOf{-1, -1, -1, -1};
  for (std::size_t i = 1; i < fields.size(); ++i) {
    Instrument instrument{};
    if (StateColumnOf(fields[i], instrument)) {
      slotOf[static_cast<std::size_t>(instrument)] = static_cast<int>(i);
      stateSlot[i] = static_cast<int>(i);
      continue;
    }
    rec.columns.emplace_back(fields[i]);
  }
  for (std::size_t i = 1; i < fields.size(); ++i) {
    Instrument instrument{};
    std::size_t column = 0;
    if (stateSlot[i] < 0 && FindColumn(fields[i], instrument, column))
      stateOf[i] = slotOf[static_cast<std::size_t>(instrument)];
  }
  if (rec.columns.empty()) return {{}, LineText(1) + ": the header names no readings."};
  const std::vector<std::string> names(fields.begin(), fields.end());
  const std::size_t width = fields.size();
  std::vector<uint8_t> live(width, 1);
  const auto expected = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  rec.timesMs.reserve(expected);
  rec.values.resize(rec.columns.size());
  for (auto& column : rec.values) column.reserve(expected);

  std::vector<double> row(rec.columns.size());
  const auto skip = [&](std::string reason) {
    if (rec.skippedRows++ == 0) {
      rec.firstSkippedLine = lineNumber;
      rec.firstSkippedReason = std::move(reason);
    }
  };
  while (nextLine(line)) {
    if (line.empty()) continue;  // a blank line holds no row
    if (!SplitLine(line, width + 1, fields, unquoted)) {
      skip(fields.size() > width ? "more fields than the header names" : "a quote is not closed");
      continue;
    }
    if (fields.size() != width) {
      skip(std::to_string(fields.size()) + " fields where the header names " +
           std::to_string(width));
      continue;
    }
    int64_t ms = 0;
    if (!ParseIsoTime(fields[0], ms)) {
      skip("bad time");
      continue;
    }
    std::string bad;
    for (std::size_t i = 1; i < width && bad.empty(); ++i) {
      if (stateSlot[i] < 0) continue;
      live[i] = fields[i] == "live" ? 1 : 0;
      if (!live[i] && fields[i] != "stale" && fields[i] != "none")
        bad = "bad state in column " + names[i];
    }
    std::size_t at = 0;
    for (std::size_t i = 1; i < width && bad.empty(); ++i) {
      if (stateSlot[i] >= 0) continue;
      const bool shown = stateOf[i] < 0 || live[static_cast<std::size_t>(stateOf[i])] != 0;
      if (!shown) {
        row[at++] = std::numeric_limits<double>::quiet_NaN();
      } else if (!ParseFigure(fields[i], row[at++])) {
        bad = "bad number in column " + rec.columns[at - 1];
      }
    }
    if (!bad.empty()) {
      skip(bad);
      continue;
    }
    rec.timesMs.push_back(ms);
    for (std::size_t i = 0; i < row.size(); ++i) rec.values[i].push_back(row[i]);
  }
  return {std::move(rec), {}};
}

std::string StateColumnName(Instrument instrument) {
  return kStateColumns[static_cast<std::size_t>(instrument)].second;
}

ReadResult ReadRecordingFile(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
  if (!file) return {{}, "Cannot open " + path + ": " + std::strerror(errno)};
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) == 0 && !S_ISREG(info.st_mode))
    return {{}, path + " is not a file."};
  // Read straight into one buffer of the file's size: a day's recording is
  // tens of megabytes, and every extra copy costs page faults.
  std::string text;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file.get());
    if (size > 0 && static_cast<unsigned long>(size) > kMaxRecordingBytes)
      return {{}, path + " is larger than 1 GiB; not a recording this program wrote."};
    if (size > 0) text.resize(static_cast<std::size_t>(size));
    std::rewind(file.get());
  }
  text.resize(std::fread(text.data(), 1, text.size(), file.get()));
  // Whatever was appended meanwhile (or all of it, where the size is unknown).
  char chunk[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (text.size() + n > kMaxRecordingBytes)
      return {{}, path + " is larger than 1 GiB; not a recording this program wrote."};
    text.append(chunk, n);
  }
  if (std::ferror(file.get())) return {{}, "Cannot read " + path + ": " + std::strerror(errno)};
  return ReadRecording(text);
}

}  // namespace history
