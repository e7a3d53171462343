// The listener of the bus exchanges: it keeps the statistics and the ring of
// recent frames, and hands each frame's trace line to the sinks that want it
// (the rm4620.frames category, a --trace file). Plain C++; the window reads
// it when it shows a tooltip or the diagnostics window.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/TransactionObserver.h"
#include "diagnostics/FrameTrace.h"
#include "diagnostics/Statistics.h"
#include "seams/LineProbe.h"

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // Whether a line is wanted now; lines are only formatted when one is.
  virtual bool Wanted() const { return true; }
  virtual void Write(const std::string& line) = 0;
};

class LineDiagnostics final : public TransactionObserver {
 public:
  using WallClock = std::function<WallTime()>;

  explicit LineDiagnostics(const LineProbe* probe = nullptr, WallClock wallClock = {});

  void OnRequest(const RequestEvent& request) override;
  void OnReply(const ReplyEvent& reply) override;

  const Statistics& Stats() const { return stats_; }
  void ResetCounters();
  // The driver's line-error totals less those at the last reset; nothing
  // when the link keeps none.
  std::optional<LineErrorTotals> LineErrors() const;
  // A network link's peer and its latest failure (see LineProbe).
  std::optional<std::string> PeerAddress() const;
  std::optional<std::string> LinkError() const;

  const FrameRing& Frames() const { return ring_; }
  void ClearFrames() { ring_.Clear(); }
  // A paused ring keeps what it has; the sinks still get every frame.
  void SetPaused(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }

  void AddSink(TraceSink* sink);
  void RemoveSink(TraceSink* sink);
  WallTime Now() const { return wallClock_(); }
  // The clock frames and failures are stamped with (a simulated bench's).
  void SetWallClock(WallClock wallClock) {
    if (wallClock) wallClock_ = std::move(wallClock);
  }

 private:
  void Record(const TracedFrame& frame);

  const LineProbe* probe_;
  WallClock wallClock_;
  Statistics stats_;
  FrameRing ring_;
  bool paused_ = false;
  std::vector<TraceSink*> sinks_;
  LineErrorTotals errorsAtReset_{};
};
