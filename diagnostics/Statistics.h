// Per-instrument and line counters of the exchanges on the bus, so that a
// maintainer can tell a silent instrument from a damaged line, another slave
// answering or an instrument refusing the request. Plain C++.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "acquisition/TransactionObserver.h"
#include "display/ReadingEvents.h"

using WallTime = std::chrono::system_clock::time_point;

struct ResponseTimes {
  uint64_t samples = 0;
  std::chrono::microseconds last{0};
  std::chrono::microseconds min{0};
  std::chrono::microseconds max{0};
  std::chrono::microseconds total{0};

  void Add(std::chrono::microseconds t);
  std::chrono::microseconds Mean() const;
};

// Counters of an instrument's poll transactions (requests and their
// verdicts, which add up to the requests once each has been read) and,
// apart from them, of its ratio reads.
struct InstrumentStats {
  uint64_t requests = 0;
  uint64_t accepted = 0;
  uint64_t nothingArrived = 0;  // not a byte within the read
  uint64_t shortReplies = 0;    // some bytes, fewer than the reply holds
  uint64_t badCrc = 0;
  uint64_t wrongAddress = 0;
  uint64_t wrongFunction = 0;
  uint64_t wrongByteCount = 0;
  uint64_t exceptions = 0;
  std::optional<uint8_t> lastExceptionCode;
  uint64_t ratioAttempts = 0;
  uint64_t ratioFailures = 0;
  // State, not counts: a reset of the counters keeps them, so "since when"
  // survives it. failingSince is the first failure after the last accepted
  // reply; nothing while the latest poll transaction was accepted.
  std::optional<WallTime> lastAccepted;
  std::optional<WallTime> failingSince;
  uint64_t consecutiveFailures = 0;  // poll transactions since the last accepted one
  ResponseTimes response;            // samples == 0: not measured
  // Replies that could not be timed (whole before the read, no watched
  // wait): the longest they may have taken, the wait before their read.
  std::optional<std::chrono::microseconds> responseAtMost;

  uint64_t Failed() const {
    return nothingArrived + shortReplies + badCrc + wrongAddress + wrongFunction + wrongByteCount +
           exceptions;
  }
  // Accepted replies per poll transaction read to its end, 0 to 1; nothing
  // before the first. A request still waiting for its reply counts neither
  // way, so a rate read in the middle of a transaction is not pulled down.
  std::optional<double> SuccessRate() const {
    const uint64_t read = accepted + Failed();
    if (read == 0) return std::nullopt;
    return static_cast<double>(accepted) / static_cast<double>(read);
  }
};

// Every byte that came outside an accepted reply is counted once, in the
// first of these that saw it: still queued after a reply was read, else
// taken off the line between reads, else thrown away by the flush.
struct LineStats {
  uint64_t flushedBytes = 0;   // thrown away by the flush before a request
  uint64_t droppedBytes = 0;   // taken off the line between reads
  uint64_t leftOverBytes = 0;  // still queued after a reply was read
  bool flushMeasured = false;
  bool dropMeasured = false;
  bool leftOverMeasured = false;
};

// The instrument (slave 1 to 4) a transaction talks to, ratio reads included.
Instrument InstrumentOfSlave(Transaction id);
bool IsRatioRead(Transaction id);

class Statistics {
 public:
  void OnRequest(const RequestEvent& request);
  void OnReply(const ReplyEvent& reply, WallTime now);
  // Zeroes the counters; keeps each instrument's last accepted reply, its
  // failing-since time and its run of consecutive failures.
  void Reset();

  const InstrumentStats& Of(Instrument instrument) const {
    return instruments_[static_cast<std::size_t>(instrument)];
  }
  const LineStats& Line() const { return line_; }

 private:
  void CountDiscarded(const RequestEvent& request);

  std::array<InstrumentStats, kInstrumentCount> instruments_{};
  LineStats line_{};
  uint64_t leftOverQueued_ = 0;  // counted after the last read, not yet thrown away
};
