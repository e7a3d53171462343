// Test doubles for the seams of the bench logic: a scripted port link, a
// recording window and a fake clock. Header-only so that the tests of the
// links and of the window can reuse them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acquisition/Acquisition.h"
#include "display/OperatorLog.h"
#include "protocol/Timing.h"
#include "protocol/UnitUtils.h"
#include "seams/Clock.h"
#include "seams/DeviceCounter.h"
#include "seams/LineProbe.h"
#include "seams/PortLink.h"
#include "seams/SettingsDialog.h"
#include "tests/Printers.h"

namespace bench_fakes {

using Bytes = std::vector<uint8_t>;
// One ordered record of what the link and the sleeper were asked to do.
using Trace = std::vector<std::string>;

inline Bytes BytesOf(const RequestFrame& frame) {
  return Bytes(frame.begin(), frame.end());
}

// A clock that stands still until it is slept on, or until a scripted peer
// lets time pass (a read waiting for bytes, a slow write). Sleeps are
// recorded, in order.
class FakeClock : public Clock {
 public:
  explicit FakeClock(Trace* trace = nullptr) : trace_(trace) {}
  std::vector<int> sleeps;

  TimePoint Now() const override { return now_; }
  void Sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(static_cast<int>(duration.count()));
    if (trace_ != nullptr) trace_->push_back("sleep " + std::to_string(duration.count()));
    now_ += duration;
  }
  void Advance(std::chrono::milliseconds duration) { now_ += duration; }
  void AdvanceTo(TimePoint when) { now_ = std::max(now_, when); }
  // Fake time since the clock was made, in whole milliseconds.
  long long ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart).count();
  }
  int Total() const {
    int total = 0;
    for (int ms : sleeps) total += ms;
    return total;
  }

 private:
  static constexpr TimePoint kStart = TimePoint(std::chrono::hours(1));
  Trace* trace_;
  TimePoint now_ = kStart;
};

// A port link whose instruments answer from a script. Each request frame has
// a queue of replies (used once each, in order) and an optional standing
// reply for when its queue is empty; anything else is met with silence.
//
// A reply arrives in chunks, in time kept by the fake clock. A read whose
// deadline has already passed (the serial build's) lets one more chunk arrive
// and returns what is queued. A read with time left (the monitored build's)
// lets chunks arrive, `chunkGap` apart, until it has its count or the next
// chunk would come after the deadline; when bytes are missing the read has
// waited until the deadline. Chunks that no read took arrive as soon as the
// link is used again, so they sit in the input queue ahead of the next reply
// unless the queue is cleared.
class ScriptedLink : public PortLink, public LineProbe {
 public:
  using Reply = std::vector<Bytes>;  // chunks in arrival order; empty = silence

  static Reply Whole(Bytes bytes) { return {std::move(bytes)}; }
  // The bytes cut into chunks at the given offsets.
  static Reply Split(const Bytes& bytes, std::vector<std::size_t> cuts) {
    Reply reply;
    std::size_t from = 0;
    cuts.push_back(bytes.size());
    for (std::size_t cut : cuts) {
      reply.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                         bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      from = cut;
    }
    return reply;
  }

  explicit ScriptedLink(FakeClock& clock, Trace* trace = nullptr) : clock_(clock), trace_(trace) {}

  void Queue(const RequestFrame& request, Reply reply) {
    queued_[request].push_back(std::move(reply));
  }
  void AnswerAlways(const RequestFrame& request, Reply reply) {
    standing_[request] = std::move(reply);
  }
  // Bytes already waiting in the driver's input queue.
  void AddStale(const Bytes& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  std::size_t PendingInput() const { return input_.size(); }

  // Knobs: a set message makes the operation throw PortError with it.
  std::optional<std::string> openError, closeError, writeError, readError, dialogError;
  bool openLeavesClosed = false;
  bool closeLeavesOpen = false;
  std::string name = "COM1";
  std::chrono::milliseconds chunkGap{0};      // between two chunks of a reply
  std::chrono::milliseconds writeTime{0};     // a write's time on the line
  int baudRate = 9600;                        // 8N1; sets the read bound
  std::function<void(const Bytes&)> onWrite;  // runs after a write was recorded
  std::optional<LineErrorTotals> lineErrors;  // the driver's counters, when it keeps them
  bool reportsArrival = true;                 // LastArrival known

  // Records.
  bool open = false;
  std::vector<Bytes> writes;
  std::vector<Clock::TimePoint> deadlines;  // of every read
  int dialogs = 0;
  int clears = 0;

  bool IsOpen() const override { return open; }

  void Open() override {
    Note("open");
    if (openError) throw PortError(*openError);
    if (!openLeavesClosed) open = true;
  }

  void Close() override {
    Note("close");
    if (closeError) throw PortError(*closeError);
    if (!closeLeavesOpen) open = false;
  }

  void Write(const uint8_t* data, std::size_t count) override {
    if (!open) throw PortError("write on a closed port");
    if (writeError) throw PortError(*writeError);
    ArriveLate();
    Bytes frame(data, data + count);
    Note("write " + std::to_string(count > 0 ? frame[0] : 0));
    clock_.Advance(writeTime);
    writes.push_back(frame);
    pending_ = ReplyFor(frame);
    if (onWrite) onWrite(frame);
  }

  std::size_t Read(void* dest, std::size_t count, Clock::TimePoint deadline) override {
    if (!open) throw PortError("read on a closed port");
    if (readError) throw PortError(*readError);
    deadlines.push_back(deadline);
    Arrive(count, deadline);
    const std::size_t placed = std::min(count, input_.size());
    std::copy_n(input_.begin(), placed, static_cast<uint8_t*>(dest));
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(placed));
    Note("read " + std::to_string(count) + "->" + std::to_string(placed));
    return placed;
  }

  std::chrono::milliseconds ReadBound(std::size_t count) const override {
    const int halfBits = Timing::HalfBitsPerCharacter(8, false, 2);
    return std::chrono::milliseconds(
        Timing::ReadBound(baudRate, halfBits, static_cast<long long>(count)));
  }

  std::string PortName() const override { return name; }

  // The build's settings dialog, which in the program belongs to its binding.
  void ShowSettingsDialog() {
    Note("dialog");
    ++dialogs;
    if (dialogError) throw PortError(*dialogError);
  }

  // LineProbe: chunks due before now count as queued.
  std::optional<std::size_t> QueuedInput() const override {
    std::size_t queued = input_.size();
    for (const Bytes& chunk : pending_) queued += chunk.size();
    return queued;
  }
  std::optional<Clock::TimePoint> LastArrival() const override {
    if (!reportsArrival || !lastArrival_) return std::nullopt;
    return lastArrival_;
  }
  std::optional<LineErrorTotals> LineErrors() const override { return lineErrors; }

  // Takes what has arrived off the line, as the real links do between reads
  // (while the window handles its events); counted when `dropsBetweenReads`.
  bool dropsBetweenReads = false;
  void DropArrived() {
    ArriveLate();
    dropped_ += input_.size();
    input_.clear();
  }
  std::optional<uint64_t> DroppedBetweenReads() const override {
    if (!dropsBetweenReads) return std::nullopt;
    return dropped_;
  }

  void ClearDeviceBuffers() override {
    Note("clear");
    ++clears;
    ArriveLate();
    input_.clear();
  }

 private:
  uint64_t dropped_ = 0;

  void Note(std::string what) {
    if (trace_ != nullptr) trace_->push_back(std::move(what));
  }

  std::deque<Bytes> ReplyFor(const Bytes& frame) {
    if (frame.size() != 8) return {};
    RequestFrame key{};
    std::copy(frame.begin(), frame.end(), key.begin());
    auto queued = queued_.find(key);
    if (queued != queued_.end() && !queued->second.empty()) {
      Reply reply = std::move(queued->second.front());
      queued->second.pop_front();
      return {reply.begin(), reply.end()};
    }
    auto standing = standing_.find(key);
    if (standing != standing_.end()) return {standing->second.begin(), standing->second.end()};
    return {};
  }

  void ArriveOne() {
    input_.insert(input_.end(), pending_.front().begin(), pending_.front().end());
    pending_.pop_front();
    lastArrival_ = clock_.Now();
  }

  void Arrive(std::size_t count, Clock::TimePoint deadline) {
    if (deadline <= clock_.Now()) {
      if (!pending_.empty()) ArriveOne();
      return;
    }
    while (input_.size() < count && !pending_.empty()) {
      if (clock_.Now() + chunkGap > deadline) break;
      clock_.Advance(chunkGap);
      ArriveOne();
    }
    if (input_.size() < count) clock_.AdvanceTo(deadline);
  }

  void ArriveLate() {
    while (!pending_.empty()) ArriveOne();
  }

  FakeClock& clock_;
  Trace* trace_;
  std::map<RequestFrame, std::deque<Reply>> queued_;
  std::map<RequestFrame, Reply> standing_;
  std::deque<Bytes> pending_;
  std::deque<uint8_t> input_;
  std::optional<Clock::TimePoint> lastArrival_;
};

struct LogLine {
  std::string text;
  bool capped;
};

struct Shown3AC {
  TRecord_3AC record;
  uint16_t pt;
  uint16_t ct;
};

// A window that records what the logic did to it. `events` keeps every call
// in order; the other members keep the resulting state.
class FakeView : public AcquisitionView {
 public:
  std::vector<LogLine> log;
  bool refreshTimer = false;
  std::string caption{Caption::kAutoRefreshOff};
  bool openEnabled = true;
  bool closeEnabled = true;
  bool monitorTimer = false;
  std::vector<Shown3AC> shownU3AC, shownI3AC;
  std::vector<TRecord_1AC> shown1AC;
  std::vector<TRecord_UDC> shownUDC;
  std::vector<std::string> errors;
  int messagePasses = 0;
  int cyclesFinished = 0;
  std::vector<std::string> events;
  // Runs once, inside the next message pass (another handler running there).
  std::function<void()> onProcessMessages;
  // Runs inside every message pass.
  std::function<void()> onEveryMessagePass;

  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const LogLine& line : log) texts.push_back(line.text);
    return texts;
  }

  void ShowU3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override {
    shownU3AC.push_back({r, pt, ct});
    events.emplace_back("show U3AC");
  }
  void ShowI3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override {
    shownI3AC.push_back({r, pt, ct});
    events.emplace_back("show I3AC");
  }
  void Show1AC(const TRecord_1AC& r) override {
    shown1AC.push_back(r);
    events.emplace_back("show 1AC");
  }
  void ShowUDC(const TRecord_UDC& r) override {
    shownUDC.push_back(r);
    events.emplace_back("show UDC");
  }
  void AppendLog(std::string_view text) override {
    log.push_back({std::string(text), false});
    events.push_back("log " + std::string(text));
  }
  void AppendLogCapped(std::string_view text) override {
    log.push_back({std::string(text), true});
    events.push_back("capped " + std::string(text));
  }
  void SetRefreshTimerEnabled(bool enabled) override {
    refreshTimer = enabled;
    events.emplace_back(enabled ? "timer on" : "timer off");
  }
  bool IsRefreshTimerEnabled() const override { return refreshTimer; }
  void SetAutoRefreshCaption(std::string_view text) override {
    caption = text;
    events.push_back("caption " + caption);
  }
  void SetConnectionButtons(bool openOn, bool closeOn) override {
    openEnabled = openOn;
    closeEnabled = closeOn;
    events.push_back(std::string("buttons ") + (openOn ? "1" : "0") + (closeOn ? "1" : "0"));
  }
  void SetMonitorTimerEnabled(bool enabled) override {
    monitorTimer = enabled;
    events.emplace_back(enabled ? "monitor on" : "monitor off");
  }
  void ProcessMessages() override {
    ++messagePasses;
    events.emplace_back("messages");
    if (onEveryMessagePass) onEveryMessagePass();
    if (onProcessMessages) std::exchange(onProcessMessages, nullptr)();
  }
  void ShowError(std::string_view text) override {
    errors.emplace_back(text);
    events.push_back("error " + std::string(text));
  }
  void PollCycleFinished() override {
    ++cyclesFinished;
    events.emplace_back("cycle finished");
  }
};

// The build's settings dialog, shown through the scripted link's records.
class ScriptedSettingsDialog : public SettingsDialog {
 public:
  explicit ScriptedSettingsDialog(ScriptedLink& link) : link_(link) {}
  void Show() override { link_.ShowSettingsDialog(); }

 private:
  ScriptedLink& link_;
};

class FakeDeviceCounter : public DeviceCounter {
 public:
  int devices = 0;
  int calls = 0;
  int UpdateAndCount() override {
    ++calls;
    return devices;
  }
  bool Lists(std::string_view /*name*/) const override { return true; }
};

}  // namespace bench_fakes
