/*
 * Counts requests and verdicts per instrument and stray bytes for the whole line. OnRequest first
 * settles the bytes dropped or flushed before the request, then counts the attempt; OnReply sorts
 * the verdict and remembers leftover bytes for the next OnRequest. The two must therefore arrive
 * in bus order.
 */
#include "diagnostics/Statistics.h"

#include <algorithm>

void ResponseTimes::Add(std::chrono::microseconds t) {
  // min and max start at zero, so the first sample has to set both.
  if (samples == 0 || t < min) min = t;
  if (samples == 0 || t > max) max = t;
  last = t;
  total += t;
  ++samples;
}

std::chrono::microseconds ResponseTimes::Mean() const {
  return samples == 0 ? std::chrono::microseconds(0)
                      : total / static_cast<std::chrono::microseconds::rep>(samples);
}

Instrument InstrumentOfSlave(Transaction id) {
  const uint8_t slave = DefinitionOf(id).slave;  // 1 to 4
  // Slaves count from 1 and instruments from 0; the result is used as an index into instruments_,
  // so the enumerators must follow slave order.
  return static_cast<Instrument>(slave - 1);
}

bool IsRatioRead(Transaction id) {
  return id == Transaction::U3ACRatios || id == Transaction::I3ACRatios;
}

// The bytes left after the previous read were counted there; being first
// in the queue, they are the first that a drop between reads or the flush
// takes, and are not counted again.
void Statistics::CountDiscarded(const RequestEvent& request) {
  const uint64_t dropped = request.droppedBytes.value_or(0);
  const uint64_t flushed = request.flushedBytes.value_or(0);
  const uint64_t leftInDrop = std::min(leftOverQueued_, dropped);
  // With 10 left over, 4 dropped and 9 flushed, the drop accounts for 4 and the flush for the
  // other 6, so only 3 new flushed bytes are added. The min keeps both subtractions from going
  // below zero.
  const uint64_t leftInFlush = std::min(leftOverQueued_ - leftInDrop, flushed);
  leftOverQueued_ = 0;  // the flush empties the queue
  if (request.droppedBytes) {
    line_.dropMeasured = true;
    line_.droppedBytes += dropped - leftInDrop;
  }
  if (request.flushedBytes) {
    line_.flushMeasured = true;
    line_.flushedBytes += flushed - leftInFlush;
  }
}

void Statistics::OnRequest(const RequestEvent& request) {
  CountDiscarded(request);
  InstrumentStats& s = instruments_[static_cast<std::size_t>(InstrumentOfSlave(request.id))];
  if (IsRatioRead(request.id)) {
    ++s.ratioAttempts;
  } else {
    ++s.requests;
  }
}

void Statistics::OnReply(const ReplyEvent& reply, WallTime now) {
  // Done before the ratio branch returns, because bytes left by a ratio read count for the line as
  // well.
  if (reply.leftOver) {
    line_.leftOverMeasured = true;
    line_.leftOverBytes += *reply.leftOver;
    leftOverQueued_ = *reply.leftOver;
  }
  InstrumentStats& s = instruments_[static_cast<std::size_t>(InstrumentOfSlave(reply.id))];
  if (IsRatioRead(reply.id)) {
    if (reply.verdict != ReplyVerdict::Accepted) ++s.ratioFailures;
    return;
  }
  if (reply.verdict != ReplyVerdict::Accepted) {
    // Only the first failure of a run sets the time; an accepted reply clears it.
    if (!s.failingSince) s.failingSince = now;
    ++s.consecutiveFailures;
  }
  switch (reply.verdict) {
    case ReplyVerdict::Accepted:
      ++s.accepted;
      s.lastAccepted = now;
      s.failingSince.reset();
      s.consecutiveFailures = 0;
      if (reply.responseTime) s.response.Add(*reply.responseTime);
      if (!reply.responseTime && reply.responseAtMost)
        s.responseAtMost =
            std::max(s.responseAtMost.value_or(*reply.responseAtMost), *reply.responseAtMost);
      break;
    case ReplyVerdict::Short:
      ++(reply.bytes.empty() ? s.nothingArrived : s.shortReplies);
      break;
    case ReplyVerdict::Exception:
      ++s.exceptions;
      // A truncated exception leaves the previous code in place.
      if (reply.bytes.size() >= 3) s.lastExceptionCode = reply.bytes[2];
      break;
    case ReplyVerdict::WrongAddress:
      ++s.wrongAddress;
      break;
    case ReplyVerdict::WrongFunction:
      ++s.wrongFunction;
      break;
    case ReplyVerdict::WrongByteCount:
      ++s.wrongByteCount;
      break;
    case ReplyVerdict::BadCrc:
      ++s.badCrc;
      break;
  }
}

void Statistics::Reset() {
  for (InstrumentStats& s : instruments_) {
    InstrumentStats kept;
    kept.lastAccepted = s.lastAccepted;
    kept.failingSince = s.failingSince;
    kept.consecutiveFailures = s.consecutiveFailures;
    s = kept;
  }
  line_ = {};
  // line_ starts again from zero, so bytes still queued now are counted afresh when the next
  // request reports them.
  leftOverQueued_ = 0;
}
