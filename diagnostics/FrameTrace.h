// The frames on the line as a maintainer reads them: one line per request and
// per reply, with the time to the millisecond, the direction, the slave and
// function asked for, the bytes in hex and, for a reply, the validator's
// verdict in words. The last frames are kept in a fixed ring so that tracing
// costs no allocation per frame.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/TransactionObserver.h"
#include "display/ReadingEvents.h"

struct TracedFrame {
  static constexpr std::size_t kMaxBytes = 64;  // the longest reply is 59

  std::chrono::system_clock::time_point time{};
  bool request = true;
  Transaction id = Transaction::U3AC;
  ReplyVerdict verdict = ReplyVerdict::Accepted;  // replies only
  std::size_t expected = 0;                       // replies only: the full length
  std::optional<std::chrono::microseconds> responseTime;
  std::optional<std::chrono::microseconds> responseAtMost;  // when not measured
  uint8_t count = 0;                                        // bytes kept
  std::size_t total = 0;                                    // bytes on the line
  std::array<uint8_t, kMaxBytes> bytes{};
};

// "accepted", "nothing arrived", "short: 12 of 59 bytes", "CRC error",
// "wrong address: slave 2 answered", "exception 02", ...
std::string VerdictInWords(const TracedFrame& frame);
// One line, without its end, in local time with its offset from UTC:
// "2026-12-15 10:45:01.123+08:00 RX slave 3 fn 03 [33] 03 03 1C ... : accepted, 41.0 ms"
std::string TraceLine(const TracedFrame& frame);

// A reply the validator refused, or nothing at all where a reply was due.
bool IsRefusedReply(const TracedFrame& frame);

// Which frames a trace view lists: those of one instrument (its requests and
// the replies read for them, whichever slave sent the bytes), only the
// refused replies, or both.
struct TraceFilter {
  std::optional<Instrument> instrument;
  bool errorsOnly = false;

  bool Accepts(const TracedFrame& frame) const;
  bool operator==(const TraceFilter&) const = default;
};

class FrameRing {
 public:
  static constexpr std::size_t kCapacity = 2000;

  FrameRing() : frames_(kCapacity) {}
  void Add(const TracedFrame& frame);
  void Clear();
  std::size_t Size() const { return size_; }
  // Oldest first.
  const TracedFrame& At(std::size_t index) const;
  // Grows with every frame ever added; tells a reader what is new.
  uint64_t Added() const { return added_; }

 private:
  std::vector<TracedFrame> frames_;
  std::size_t next_ = 0;
  std::size_t size_ = 0;
  uint64_t added_ = 0;
};
