/*
 * Receives the bus events, feeds them to the statistics and turns them into TracedFrames. Record
 * then puts a frame in the ring and passes its text to the sinks. Line errors and link state are
 * read from the optional probe when asked for.
 */
#include "diagnostics/LineDiagnostics.h"

#include <algorithm>

namespace {

TracedFrame FrameOf(Transaction id, std::span<const uint8_t> bytes, WallTime time) {
  TracedFrame f;
  f.time = time;
  f.id = id;
  f.total = bytes.size();
  // The copy is clipped to the array, and 64 fits the uint8_t; total still tells the real length.
  f.count = static_cast<uint8_t>(std::min(bytes.size(), TracedFrame::kMaxBytes));
  std::copy_n(bytes.begin(), f.count, f.bytes.begin());
  return f;
}

uint32_t Since(uint32_t now, uint32_t then) {
  // From 10 to 12 gives 2; a fall from 10 to 3 means a restart and gives 3.
  return now >= then ? now - then : now;  // the driver's totals restart with the port
}

}  // namespace

LineDiagnostics::LineDiagnostics(const LineProbe* probe, WallClock wallClock)
    : probe_(probe), wallClock_(std::move(wallClock)) {
  // Calling an empty std::function would throw, so the system clock stands in.
  if (!wallClock_) wallClock_ = [] { return std::chrono::system_clock::now(); };
}

void LineDiagnostics::OnRequest(const RequestEvent& request) {
  stats_.OnRequest(request);
  TracedFrame f = FrameOf(request.id, request.frame, wallClock_());
  f.request = true;
  Record(f);
}

void LineDiagnostics::OnReply(const ReplyEvent& reply) {
  // Read once, so the statistics and the trace carry the same time.
  const WallTime now = wallClock_();
  stats_.OnReply(reply, now);
  TracedFrame f = FrameOf(reply.id, reply.bytes, now);
  f.request = false;
  f.verdict = reply.verdict;
  f.expected = reply.expected;
  f.responseTime = reply.responseTime;
  f.responseAtMost = reply.responseAtMost;
  Record(f);
}

void LineDiagnostics::Record(const TracedFrame& frame) {
  if (!paused_) ring_.Add(frame);
  if (sinks_.empty()) return;
  std::string line;
  for (TraceSink* sink : sinks_) {
    if (!sink->Wanted()) continue;
    // Formatted for the first sink that wants it, then shared by the rest.
    if (line.empty()) line = TraceLine(frame);
    sink->Write(line);
  }
}

void LineDiagnostics::ResetCounters() {
  stats_.Reset();
  if (probe_ != nullptr) errorsAtReset_ = probe_->LineErrors().value_or(LineErrorTotals{});
}

std::optional<LineErrorTotals> LineDiagnostics::LineErrors() const {
  if (probe_ == nullptr) return std::nullopt;
  const auto now = probe_->LineErrors();
  if (!now) return std::nullopt;
  return LineErrorTotals{
      Since(now->framing, errorsAtReset_.framing), Since(now->parity, errorsAtReset_.parity),
      Since(now->overrun, errorsAtReset_.overrun), Since(now->brk, errorsAtReset_.brk)};
}

std::optional<std::string> LineDiagnostics::PeerAddress() const {
  return probe_ != nullptr ? probe_->PeerAddress() : std::nullopt;
}

std::optional<std::string> LineDiagnostics::LinkError() const {
  return probe_ != nullptr ? probe_->LinkError() : std::nullopt;
}

void LineDiagnostics::AddSink(TraceSink* sink) {
  // The pointer is not owned: a sink must be removed before it is destroyed.
  if (sink != nullptr) sinks_.push_back(sink);
}

void LineDiagnostics::RemoveSink(TraceSink* sink) {
  std::erase(sinks_, sink);
}
