/*
 * Turns traced frames into text and keeps the recent ones. TraceLine stamps a frame, names the
 * slave and function its transaction addresses, prints the kept bytes in hex and lets
 * VerdictInWords finish a reply's line. IsRefusedReply and TraceFilter decide what a view lists,
 * while FrameRing overwrites its oldest slot once full.
 */
#include "diagnostics/FrameTrace.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "diagnostics/Statistics.h"

std::string VerdictInWords(const TracedFrame& f) {
  char text[80];
  switch (f.verdict) {
    case ReplyVerdict::Accepted:
      // A measured time wins over the upper bound. Durations are in microseconds, so a measured
      // 41000 prints as 41.0 ms.
      if (!f.responseTime && f.responseAtMost) {
        std::snprintf(text, sizeof text, "accepted, \u2264 %lld ms",
                      static_cast<long long>(f.responseAtMost->count() / 1000));
        return text;
      }
      if (!f.responseTime) return "accepted";
      std::snprintf(text, sizeof text, "accepted, %.1f ms",
                    static_cast<double>(f.responseTime->count()) / 1000.0);
      return text;
    case ReplyVerdict::Short:
      if (f.total == 0) return "nothing arrived";
      std::snprintf(text, sizeof text, "short: %zu of %zu bytes", f.total, f.expected);
      return text;
    case ReplyVerdict::Exception:
      // The code is the third byte, after slave and function; a frame too short to hold it prints
      // 00.
      std::snprintf(text, sizeof text, "exception %02X", f.count >= 3 ? f.bytes[2] : 0);
      return text;
    case ReplyVerdict::WrongAddress:
      std::snprintf(text, sizeof text, "wrong address: slave %u answered",
                    f.count >= 1 ? f.bytes[0] : 0);
      return text;
    case ReplyVerdict::WrongFunction:
      std::snprintf(text, sizeof text, "wrong function: %02X", f.count >= 2 ? f.bytes[1] : 0);
      return text;
    case ReplyVerdict::WrongByteCount:
      std::snprintf(text, sizeof text, "wrong byte count: %u", f.count >= 3 ? f.bytes[2] : 0);
      return text;
    case ReplyVerdict::BadCrc:
      return "CRC error";
  }
  return "?";
}

namespace {

// Local time with its offset from UTC, as recordings carry it: without the
// offset the hour when clocks go back would be written twice alike.
void FormatStamp(std::chrono::system_clock::time_point time, char (&stamp)[48]) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(time);
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const long offset = local.tm_gmtoff;  // seconds east of UTC
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  // Starts on strftime's terminator, at n. The sign is printed apart from the absolute minutes:
  // -12600 s gives 210 minutes, hence -03:30.
  std::snprintf(stamp + n, sizeof stamp - n, ".%03d%c%02ld:%02ld", static_cast<int>(ms),
                offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
}

}  // namespace

std::string TraceLine(const TracedFrame& f) {
  char stamp[48];
  FormatStamp(f.time, stamp);

  const TransactionDef& txn = DefinitionOf(f.id);
  std::string line;
  line.reserve(64 + 3 * f.count);
  char head[112];
  std::snprintf(head, sizeof head, "%s %s slave %u fn %02X [%zu]", stamp, f.request ? "TX" : "RX",
                txn.slave, txn.function, f.total);
  line += head;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < f.count; ++i) {
    line += ' ';
    line += kDigits[f.bytes[i] >> 4];
    line += kDigits[f.bytes[i] & 0xF];
  }
  // Bytes past kMaxBytes were not kept: a 70-byte frame shows [70], 64 bytes, then the dots.
  if (f.total > f.count) line += " ...";
  line += " : ";
  line += f.request ? std::string("request") : VerdictInWords(f);
  return line;
}

bool IsRefusedReply(const TracedFrame& f) {
  return !f.request && f.verdict != ReplyVerdict::Accepted;
}

bool TraceFilter::Accepts(const TracedFrame& f) const {
  if (instrument && InstrumentOfSlave(f.id) != *instrument) return false;
  // Requests are no refused replies, so errorsOnly hides them too.
  return !errorsOnly || IsRefusedReply(f);
}

void FrameRing::Add(const TracedFrame& frame) {
  frames_[next_] = frame;
  next_ = (next_ + 1) % kCapacity;
  size_ = std::min(size_ + 1, kCapacity);
  ++added_;
}

void FrameRing::Clear() {
  // added_ is left alone, so a reader comparing Added() does not see it go back.
  next_ = 0;
  size_ = 0;
}

const TracedFrame& FrameRing::At(std::size_t index) const {
  // Adding kCapacity first keeps the unsigned subtraction from wrapping: next_ 5 with size_ 2000
  // gives slot 5, next_ 3 with size_ 3 gives slot 0. The index must be below Size().
  const std::size_t oldest = (next_ + kCapacity - size_) % kCapacity;
  return frames_[(oldest + index) % kCapacity];
}
