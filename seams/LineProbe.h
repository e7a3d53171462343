// What a link can tell about the line beyond reads and writes, for
// diagnostics only. A link implements it when it can; every answer may be
// "unknown", and nothing in the bench logic depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "seams/Clock.h"

// The driver's line-error totals since the port was opened.
struct LineErrorTotals {
  uint32_t framing = 0;
  uint32_t parity = 0;
  uint32_t overrun = 0;
  uint32_t brk = 0;
};

// How a wait before a read went on a link that watched its port meanwhile.
struct WatchedWait {
  bool watched = false;  // false: the link cannot watch and did not wait
  // When the input queue first held the whole reply (its last byte arrived).
  std::optional<Clock::TimePoint> complete;
};

class LineProbe {
 public:
  virtual ~LineProbe() = default;
  // Waits until `deadline`, as long as the logic's fixed wait before a read
  // would, taking in what arrives and noting when `count` bytes are there.
  // Nothing arrives earlier or later for it: the read after it finds what a
  // plain wait would have left.
  virtual WatchedWait WaitWatching(Clock::TimePoint deadline, std::size_t count) {
    static_cast<void>(deadline);
    static_cast<void>(count);
    return {};
  }
  // Bytes waiting in the input queue right now.
  virtual std::optional<std::size_t> QueuedInput() const { return std::nullopt; }
  // When the port last reported bytes arriving.
  virtual std::optional<Clock::TimePoint> LastArrival() const { return std::nullopt; }
  virtual std::optional<LineErrorTotals> LineErrors() const { return std::nullopt; }
  // Bytes taken off the line while no read waited for them, since the link
  // was made (RM4620U drops them as they come, RM4620's receive processing
  // drains them).
  virtual std::optional<uint64_t> DroppedBetweenReads() const { return std::nullopt; }
  // A network link's peer ("192.0.2.7:4001"); a serial line has none.
  virtual std::optional<std::string> PeerAddress() const { return std::nullopt; }
  // A network link's latest failure (connect or loss); empty while none.
  virtual std::optional<std::string> LinkError() const { return std::nullopt; }
};
