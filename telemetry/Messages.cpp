/*
 * Builds the topic strings and JSON payloads of the telemetry by appending text, keeping no state
 * between calls. Each message begins with Head, which opens the object and leaves it open; the
 * caller adds its own fields and the closing brace. ReadingMessage also sends its quantities
 * through AppendValues, which writes each number either as an exact decimal or as a float. Bench
 * id, captions and reasons are escaped by JsonString, while quantity names, units, flags and
 * labels go in as they are and must need no escaping.
 */
#include "telemetry/Messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "display/Quantities.h"

std::string_view InstrumentName(Instrument instrument) {
  switch (instrument) {
    case Instrument::U3AC:
      return "u3ac";
    case Instrument::I3AC:
      return "i3ac";
    case Instrument::OneAC:
      return "1ac";
    case Instrument::UDC:
      return "udc";
  }
  // Reached by a value that none of the cases names.
  return "unknown";
}

// An empty prefix must not leave a leading '/', which in MQTT would make an empty first topic
// level.
Topics::Topics(std::string_view prefix, std::string_view benchId)
    : base(prefix.empty() ? std::string(benchId)
                          : std::string(prefix) + "/" + std::string(benchId)) {}

std::string Topics::Readings(Instrument instrument) const {
  return base + "/readings/" + std::string(InstrumentName(instrument));
}

std::string Topics::Ratios(Instrument instrument) const {
  return base + "/ratios/" + std::string(InstrumentName(instrument));
}

std::string LocalTimeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = time.time_since_epoch();
  // duration_cast truncates toward zero, so a time 250 ms before the epoch gives 0 s and -250 ms;
  // the correction below turns that into -1 s and 750 ms.
  auto secs = duration_cast<seconds>(sinceEpoch);
  auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
  if (millis < 0) {  // before 1970: floor, not truncate
    millis += 1000;
    secs -= seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime would share one buffer between
  // threads.
  localtime_r(&t, &local);
  const long offset = local.tm_gmtoff;  // seconds east of UTC
  // The sign is printed separately, so the minutes come from the magnitude: -12600 s gives 210
  // minutes, written "-03:30". The remainder keeps the hours to two digits.
  const int offsetMinutes = static_cast<int>((offset < 0 ? -offset : offset) / 60 % (24 * 60));
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis), offset < 0 ? '-' : '+', offsetMinutes / 60,
                offsetMinutes % 60);
  return text;
}

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
        // be negative there and be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;  // UTF-8 passes through
        }
    }
  }
  out += '"';
  return out;
}

std::string JsonDecimal(long long count, int scale) {
  const bool negative = count < 0;
  // The magnitude as unsigned: -LLONG_MIN would overflow.
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(count)
                                                : static_cast<unsigned long long>(count);
  std::string digits = std::to_string(magnitude);
  // With no decimals to place, the count is written as it stands; a negative scale does not
  // multiply it.
  if (scale <= 0) return (negative ? "-" : "") + digits;
  const auto width = static_cast<std::size_t>(scale);
  // Pads with zeros until one digit stands before the point, as JSON requires. For (5, 2), "5"
  // becomes "005" and then "0.05".
  if (digits.size() <= width) digits.insert(0, width + 1 - digits.size(), '0');
  digits.insert(digits.size() - width, 1, '.');
  return (negative ? "-" : "") + digits;
}

std::string JsonFloat(float value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same float. It
  // ignores the locale, so the decimal point cannot turn into a comma.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc{} ? std::string(text, end) : "null";
}

namespace {

// The fields every message starts with.
std::string Head(std::string_view benchId, uint64_t seq, std::chrono::system_clock::time_point time,
                 Instrument instrument) {
  // The object stays open: whoever calls this must append the closing brace.
  std::string json = "{\"bench\":";
  json += JsonString(benchId);
  json += ",\"seq\":";
  json += std::to_string(seq);
  json += ",\"time\":\"";
  json += LocalTimeText(time);
  json += "\",\"instrument\":\"";
  json += InstrumentName(instrument);
  json += '"';
  return json;
}

// Writes the quantities as one object keyed by their names, so the names within one array must
// differ. N comes from the array's type, which lets the three-phase, single-phase and DC sets
// share this code.
template <std::size_t N>
void AppendValues(std::string& json, const std::array<Quantity, N>& quantities,
                  std::span<const LabelText> captions) {
  json += ",\"values\":{";
  for (std::size_t i = 0; i < N; ++i) {
    const Quantity& q = quantities[i];
    if (i != 0) json += ',';
    json += '"';
    json += q.name;
    json += "\":{\"value\":";
    // A scale of zero or more means `count` holds the figure exactly, e.g. 22010 with scale 1 is
    // written 2201.0. A negative scale selects the float, which becomes null when it is not
    // finite.
    json += q.scale >= 0 ? JsonDecimal(q.count, q.scale) : JsonFloat(static_cast<float>(q.value));
    json += ",\"unit\":\"";
    // The window writes kilowatts "kw"; the plant gets the SI symbol.
    json += q.unit == "kw" ? std::string_view("kW") : q.unit;
    json += "\",\"caption\":";
    // The captions come in the quantities' order; look the label up when not.
    std::string_view caption;
    // The label is compared as well as the position, so a shorter or reordered caption list cannot
    // put a caption on the wrong quantity. A label found nowhere leaves the caption an empty
    // string.
    if (i < captions.size() && captions[i].label == q.label) {
      caption = captions[i].text;
    } else {
      for (const LabelText& c : captions)
        if (c.label == q.label) caption = c.text;
    }
    json += JsonString(caption);
    // The key is left out when there is no flag, so readers must treat it as optional.
    if (!q.flag.empty()) {
      json += ",\"flag\":\"";
      json += q.flag;
      json += '"';
    }
    json += ",\"label\":\"";
    json += q.label;
    json += "\"}";
  }
  json += '}';
}

}  // namespace

std::string ReadingMessage(std::string_view benchId, uint64_t seq, const ShownReadings& shown) {
  std::string json = Head(benchId, seq, shown.time, shown.instrument) + ",\"live\":true";
  // Makes room for a whole message at once instead of growing step by step; a longer one still
  // fits, at the cost of another allocation.
  json.reserve(2600);
  // The first pointer that is set decides which figures are sent. If none is, the message has no
  // "values" at all.
  if (shown.threePhase != nullptr) {
    const auto column = shown.instrument == Instrument::U3AC ? ThreePhaseColumn::VoltageOutput
                                                             : ThreePhaseColumn::CurrentOutput;
    AppendValues(json, ThreePhaseQuantities(*shown.threePhase, shown.pt, shown.ct, column),
                 shown.captions);
    // Only three-phase readings carry the ratios, the same two that were passed in to compute the
    // values above.
    json += ",\"pt\":" + std::to_string(shown.pt) + ",\"ct\":" + std::to_string(shown.ct);
  } else if (shown.singlePhase != nullptr) {
    AppendValues(json, SinglePhaseQuantities(*shown.singlePhase), shown.captions);
  } else if (shown.dc != nullptr) {
    // Wrapped in an array of one so that AppendValues takes it like the larger sets.
    AppendValues(json, std::array<Quantity, 1>{DCQuantity(*shown.dc)}, shown.captions);
  }
  json += '}';
  return json;
}

std::string StaleMessage(std::string_view benchId, uint64_t seq,
                         std::chrono::system_clock::time_point time, Instrument instrument,
                         std::string_view reason) {
  // Carries no "values": a reader learns that the earlier figures are out of date, and why, but
  // gets no new ones.
  return Head(benchId, seq, time, instrument) + ",\"live\":false,\"reason\":" + JsonString(reason) +
         "}";
}

std::string RatiosMessage(std::string_view benchId, uint64_t seq,
                          std::chrono::system_clock::time_point time, Instrument instrument,
                          uint16_t pt, uint16_t ct) {
  // Has no "live" field, since it reports the ratios and not a reading.
  return Head(benchId, seq, time, instrument) + ",\"pt\":" + std::to_string(pt) +
         ",\"ct\":" + std::to_string(ct) + "}";
}
