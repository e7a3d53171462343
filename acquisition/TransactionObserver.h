// What a maintainer needs to see of every exchange on the line: each request
// as it was written and each reply as it was read, with the validator's
// verdict. The logic reports here; statistics and the frame trace listen.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/UnitTypesRM4620.h"
#include "seams/Clock.h"

struct RequestEvent {
  Transaction id;
  std::span<const uint8_t> frame;  // as written
  Clock::TimePoint time;
  // Bytes the flush before the request threw away, when the link can tell.
  std::optional<std::size_t> flushedBytes;
  // Bytes the link took off the line between reads since the previous
  // request, when it can tell.
  std::optional<uint64_t> droppedBytes;
};

struct ReplyEvent {
  Transaction id;
  std::span<const uint8_t> bytes;  // what the read placed (may be none)
  std::size_t expected = 0;        // the reply's full length
  ReplyVerdict verdict = ReplyVerdict::Short;
  Clock::TimePoint time;
  // From the request written to the reply's last byte, when measurable.
  std::optional<std::chrono::microseconds> responseTime;
  // When it is not: the reply was whole by the end of the fixed wait before
  // the read, so it took at most this long (the wait itself).
  std::optional<std::chrono::microseconds> responseAtMost;
  // Bytes still queued after the read, when the link can tell.
  std::optional<std::size_t> leftOver;
};

class TransactionObserver {
 public:
  virtual ~TransactionObserver() = default;
  virtual void OnRequest(const RequestEvent& request) = 0;
  virtual void OnReply(const ReplyEvent& reply) = 0;
};
