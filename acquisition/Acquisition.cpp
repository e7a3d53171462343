#include "acquisition/Acquisition.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "display/OperatorLog.h"
#include "protocol/Timing.h"
#include "protocol/UnitUtils.h"

namespace {

constexpr BuildTraits kSerialTraits{
    .kind = BuildKind::Serial,
    .programName = "RM4620",
    .stopAutoRefreshOnFailedTransaction = true,
    .portClosedStopsOnlyRunningTimer = false,
    .callsProcessErrors = true,
    .singleReadForU3ACRatios = false,
    .usesDeviceMonitor = false,
    .readWaitsForWholeReply = false,
};

constexpr BuildTraits kMonitoredTraits{
    .kind = BuildKind::Monitored,
    .programName = "RM4620U",
    .stopAutoRefreshOnFailedTransaction = false,
    .portClosedStopsOnlyRunningTimer = true,
    .callsProcessErrors = false,
    .singleReadForU3ACRatios = true,
    .usesDeviceMonitor = true,
    .readWaitsForWholeReply = true,
};

const uint8_t* BytesOf(const void* record) {
  return static_cast<const uint8_t*>(record);
}

}  // namespace

TCommandType BuildTraits::RequestKind(const TransactionDef& txn) const {
  return kind == BuildKind::Serial ? txn.kindSerial : txn.kindMonitored;
}

int BuildTraits::WaitBeforeRead(const TransactionDef& txn) const {
  return kind == BuildKind::Serial ? txn.waitSerialMs : txn.waitMonitoredMs;
}

const BuildTraits& TraitsFor(BuildKind kind) {
  return kind == BuildKind::Serial ? kSerialTraits : kMonitoredTraits;
}

Acquisition::Acquisition(BuildKind kind, PortLink& link, AcquisitionView& view, Clock& clock,
                         DeviceCounter* monitor, SettingsDialog* settingsDialog)
    : traits_(TraitsFor(kind)),
      link_(link),
      view_(view),
      clock_(clock),
      monitor_(monitor),
      settingsDialog_(settingsDialog),
      probe_(dynamic_cast<LineProbe*>(&link)) {}

// A port error ends the command it interrupts and reaches the operator as a
// message; the window's state stays as far as the command had brought it.
// Every command starts from the event loop, so the window has just handled
// its events.
template <typename Command>
void Acquisition::RunCommand(Command&& command) {
  lastMessagePass_ = clock_.Now();
  ++commandDepth_;
  try {
    command();
  } catch (const PortError& e) {
    --commandDepth_;
    view_.ShowError(e.what());
    return;
  }
  --commandDepth_;
}

void Acquisition::FormCreate() {
  RunCommand([this] {
    IsAutoRefresh = false;
    if (traits_.usesDeviceMonitor && monitor_ != nullptr)
      fcomDeviceCount_ = monitor_->UpdateAndCount();
  });
}

void Acquisition::btnRefreshClick() {
  RunCommand([this] { RunPollCycle(); });
}

void Acquisition::RefreshTimerTick() {
  btnRefreshClick();
}

void Acquisition::btnAuotRefreshClick() {
  RunCommand([this] { Toggle(); });
}

void Acquisition::btnOpenComPortClick() {
  RunCommand([this] { Connect(); });
}

void Acquisition::btnCloseComPortClick() {
  RunCommand([this] { Disconnect(); });
}

void Acquisition::btnComPortOptionClick() {
  RunCommand([this] {
    if (settingsDialog_ != nullptr) settingsDialog_->Show();
  });
}

// ---- automatic refresh ----

void Acquisition::Toggle() {
  IsAutoRefresh = !IsAutoRefresh;
  if (IsAutoRefresh) {
    view_.AppendLog(LogText::kAutoRefreshStart);
    view_.SetAutoRefreshCaption(Caption::kAutoRefreshOn);
    view_.SetRefreshTimerEnabled(true);
  } else {
    view_.SetRefreshTimerEnabled(false);
    view_.AppendLog(LogText::kAutoRefreshStop);
    view_.SetAutoRefreshCaption(Caption::kAutoRefreshOff);
  }
}

void Acquisition::StopAutoRefresh() {
  view_.SetRefreshTimerEnabled(false);
  IsAutoRefresh = false;
  view_.SetAutoRefreshCaption(Caption::kAutoRefreshOff);
}

void Acquisition::MonitorStop() {
  if (!view_.IsRefreshTimerEnabled()) return;
  StopAutoRefresh();
  view_.AppendLog(LogText::kAutoRefreshStop);
}

void Acquisition::SerialDeviceLost() {
  RunCommand([this] {
    if (!link_.IsOpen()) return;
    StopAutoRefresh();
    view_.SetConnectionButtons(true, false);
    view_.AppendLog(LogText::kDeviceLost);
  });
}

void Acquisition::PortClosedByItself() {
  RunCommand([this] {
    if (link_.IsOpen()) return;
    MonitorStop();
    view_.SetMonitorTimerEnabled(false);
    view_.SetConnectionButtons(true, false);
  });
}

// ---- poll cycle ----

void Acquisition::TakePortClosedPath() {
  view_.AppendLog(LogText::kPortNotOpen);
  if (!traits_.portClosedStopsOnlyRunningTimer) {
    StopAutoRefresh();
    return;
  }
  MonitorStop();
}

void Acquisition::RunPollCycle() {
  if (Ending()) return;
  if (!link_.IsOpen()) {
    TakePortClosedPath();
    return;
  }
  // The port is tested once: a transaction that fails does not end the cycle.
  struct Step {
    Transaction id;
    void (Acquisition::*run)();
  };
  constexpr std::array<Step, 4> kSteps{{{Transaction::U3AC, &Acquisition::ReadU3AC},
                                        {Transaction::I3AC, &Acquisition::ReadI3AC},
                                        {Transaction::OneAC, &Acquisition::Read1AC},
                                        {Transaction::UDC, &Acquisition::ReadUDC}}};
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    KeepWindowResponsive(LongestStep(DefinitionOf(kSteps[i].id), i > 0));
    if (!PauseUnlessEnding(i > 0)) return;
    if (traits_.callsProcessErrors) ProcessErrors();
    (this->*kSteps[i].run)();
  }
  view_.PollCycleFinished();
}

// A program that is ending neither pauses nor starts the next transaction,
// whether the end came before the pause or during it.
bool Acquisition::PauseUnlessEnding(bool pause) {
  if (Ending()) return false;
  if (pause) Wait(Timing::kBetweenInstruments);
  return !Ending();
}

void Acquisition::Wait(int ms) {
  if (ms > 0) clock_.Sleep(std::chrono::milliseconds(ms));
}

// The fixed wait before a read. While someone hears of the replies, a link
// that can watches its port through the wait, so that the reply's arrival is
// known even when the read after the wait finds it complete.
void Acquisition::WaitBeforeReply(std::size_t size, std::chrono::milliseconds wait) {
  lastWait_ = {};
  lastWaitLength_ = wait;
  if (wait.count() <= 0) return;
  if (txObserver_ != nullptr && probe_ != nullptr)
    lastWait_ = probe_->WaitWatching(clock_.After(wait), size);
  if (!lastWait_.watched) Wait(static_cast<int>(wait.count()));
}

void Acquisition::ProcessMessages() {
  view_.ProcessMessages();
  lastMessagePass_ = clock_.Now();
}

std::chrono::milliseconds Acquisition::LongestStep(const TransactionDef& txn,
                                                   bool pauseFirst) const {
  const int read =
      traits_.readWaitsForWholeReply ? int(link_.ReadBound(txn.replyBytes).count()) : 0;
  const int pause = pauseFirst ? Timing::kBetweenInstruments : 0;
  return std::chrono::milliseconds(pause + traits_.WaitBeforeRead(txn) + read);
}

std::chrono::milliseconds Acquisition::LongestPollCycle() const {
  // A byte's time on the line from the bound of a one-byte read (twice its
  // time plus the turn-round), which stays under the bound's cap at any
  // offered rate, where the bound of a whole request would not.
  const auto twiceByte =
      std::max(link_.ReadBound(1) - std::chrono::milliseconds(Timing::kTurnaround),
               std::chrono::milliseconds(0));
  const auto requestTime = (twiceByte * RequestFrame{}.size() + std::chrono::milliseconds(1)) / 2;
  std::chrono::milliseconds total{0};
  bool first = true;
  for (Transaction id :
       {Transaction::U3AC, Transaction::I3AC, Transaction::OneAC, Transaction::UDC}) {
    total += LongestStep(DefinitionOf(id), !first) + requestTime;
    first = false;
  }
  return total;
}

// At 9600 baud a whole cycle stays well inside the limit and this never
// fires; at 1200 baud four silent instruments would block for over 4 s.
void Acquisition::KeepWindowResponsive(std::chrono::milliseconds nextStep) {
  const auto blocked = clock_.Now() - lastMessagePass_;
  if (blocked + nextStep <= std::chrono::milliseconds(Timing::kFreezeLimit)) return;
  ProcessMessages();
}

Clock::TimePoint Acquisition::ReadDeadline(std::size_t size) const {
  if (!traits_.readWaitsForWholeReply) return clock_.Now();
  return clock_.After(link_.ReadBound(size));
}

// Whatever is still queued belongs to an earlier exchange (the late tail of a
// slow reply, noise); it is dropped so the reply read next is this request's.
void Acquisition::SendRequest(uint8_t slave, uint8_t function, uint16_t start, uint16_t count) {
  if (!link_.IsOpen()) return;
  std::optional<std::size_t> flushed;
  std::optional<uint64_t> dropped;
  if (txObserver_ != nullptr && probe_ != nullptr) {
    flushed = probe_->QueuedInput();
    dropped = DroppedSinceLastRequest();
  }
  link_.ClearDeviceBuffers();
  const RequestFrame frame = BuildRequest(slave, function, start, count);
  // Stamped before the write: a pause of the program around the write can
  // only lengthen a response time measured from it, never make it shorter
  // than the instrument took.
  const Clock::TimePoint writing = txObserver_ != nullptr ? clock_.Now() : Clock::TimePoint{};
  link_.Write(frame.data(), frame.size());
  if (txObserver_ == nullptr) return;
  requestWritten_ = writing;
  const auto known = std::find_if(
      AllTransactions().begin(), AllTransactions().end(), [&](const TransactionDef& t) {
        return t.slave == slave && t.function == function && t.start == start && t.count == count;
      });
  if (known == AllTransactions().end()) return;
  txObserver_->OnRequest({known->id, frame, requestWritten_, flushed, dropped});
  requestNoted_ = true;
}

std::optional<uint64_t> Acquisition::DroppedSinceLastRequest() {
  const std::optional<uint64_t> total = probe_->DroppedBetweenReads();
  if (!total) return std::nullopt;
  const uint64_t since = *total >= droppedTotal_ ? *total - droppedTotal_ : *total;
  droppedTotal_ = *total;
  return since;
}

// A closed port (the operator disconnected while messages were processed)
// yields no bytes, so the transaction fails quietly like a silent instrument.
// Every request the observer heard of gets exactly one verdict, also when the
// read fails because the device went away in the middle of it: the counters
// of requests and verdicts add up on every path.
bool Acquisition::ReadReply(const TransactionDef& txn, void* record, std::size_t size,
                            Clock::TimePoint limit) {
  std::size_t placed = 0;
  try {
    if (link_.IsOpen())
      placed = std::min(link_.Read(record, size, std::min(ReadDeadline(size), limit)), size);
  } catch (const PortError&) {
    NoteReply(txn, record, size, 0, ValidateReply(txn, BytesOf(record), 0));
    throw;
  }
  const ReplyVerdict verdict = ValidateReply(txn, BytesOf(record), placed);
  NoteReply(txn, record, size, placed, verdict);
  return verdict == ReplyVerdict::Accepted;
}

// The response time of a whole reply, from the request written to its last
// byte: noted by a watched wait when the reply came during it; otherwise the
// read that waited for the rest (RM4620U) returned with it. RM4620 takes
// what came within its wait: unless the wait was watched, or the port tells
// when its bytes arrived, only that bound is known.
void Acquisition::NoteReply(const TransactionDef& txn, const void* record, std::size_t size,
                            std::size_t placed, ReplyVerdict verdict) {
  if (txObserver_ == nullptr || !requestNoted_) return;
  requestNoted_ = false;
  ReplyEvent reply{.id = txn.id,
                   .bytes = {BytesOf(record), placed},
                   .expected = size,
                   .verdict = verdict,
                   .time = clock_.Now(),
                   .responseTime = std::nullopt,
                   .responseAtMost = std::nullopt,
                   .leftOver = std::nullopt};
  std::optional<Clock::TimePoint> lastByte;
  if (placed == size) {
    if (lastWait_.complete) {
      lastByte = lastWait_.complete;
    } else if (lastWait_.watched || lastWaitLength_.count() <= 0 ||
               traits_.readWaitsForWholeReply) {
      lastByte = reply.time;
    } else if (probe_ != nullptr && probe_->LastArrival()) {
      lastByte = probe_->LastArrival();
    } else {
      reply.responseAtMost = lastWaitLength_;
    }
  }
  if (lastByte && *lastByte >= requestWritten_)
    reply.responseTime =
        std::chrono::duration_cast<std::chrono::microseconds>(*lastByte - requestWritten_);
  if (probe_ != nullptr) reply.leftOver = probe_->QueuedInput();
  txObserver_->OnReply(reply);
}

template <typename Record, typename Show>
void Acquisition::Transact(Transaction id, Record& record, std::string_view line, Show&& show) {
  const TransactionDef& txn = DefinitionOf(id);
  FCommandType = traits_.RequestKind(txn);
  SendRequest(txn.slave, txn.function, txn.start, txn.count);
  if (traits_.callsProcessErrors) ProcessErrors();
  WaitBeforeReply(sizeof(Record), std::chrono::milliseconds(traits_.WaitBeforeRead(txn)));
  if (!ReadReply(txn, &record, sizeof(Record))) {
    view_.TransactionFailed(id);
    // The operator learns why refreshing stopped; a refresh that was not
    // running (a manual one) stops nothing and says nothing, and a port
    // closed in the middle of the cycle has said so already.
    if (traits_.stopAutoRefreshOnFailedTransaction) {
      const bool wasRunning = view_.IsRefreshTimerEnabled();
      StopAutoRefresh();
      if (wasRunning && link_.IsOpen()) view_.AppendLog(LogText::kAutoRefreshStop);
    }
    return;
  }
  ConvertToHost(record);
  show(record);
  view_.AppendLogCapped(line);
  ProcessMessages();
}

void Acquisition::ReadU3AC() {
  Transact(Transaction::U3AC, FRecord_U3AC, LogText::kU3ACUpdated,
           [this](const TRecord_3AC& r) { view_.ShowU3AC(r, FU3AC_PT, FU3AC_CT); });
}

void Acquisition::ReadI3AC() {
  Transact(Transaction::I3AC, FRecord_I3AC, LogText::kI3ACUpdated,
           [this](const TRecord_3AC& r) { view_.ShowI3AC(r, FI3AC_PT, FI3AC_CT); });
}

void Acquisition::Read1AC() {
  Transact(Transaction::OneAC, FRecord_1AC, LogText::k1ACUpdated,
           [this](const TRecord_1AC& r) { view_.Show1AC(r); });
}

void Acquisition::ReadUDC() {
  Transact(Transaction::UDC, FRecord_UDC, LogText::kUDCUpdated,
           [this](const TRecord_UDC& r) { view_.ShowUDC(r); });
}

// ---- transformer ratios ----

// Both waits of an attempt end at `limit`, the end of the retry budget.
bool Acquisition::TryRatioAttempt(const TransactionDef& txn, TRecord_3AC_PTCT& record, uint16_t& pt,
                                  uint16_t& ct, Clock::TimePoint limit) {
  FNumReaded = 0;
  FCommandType = traits_.RequestKind(txn);
  SendRequest(txn.slave, txn.function, txn.start, txn.count);
  const auto wait = std::chrono::milliseconds(traits_.WaitBeforeRead(txn));
  WaitBeforeReply(sizeof(record), std::min(wait, clock_.Remaining(limit)));
  if (!ReadReply(txn, &record, sizeof(record), limit)) return false;
  const RatioWords words = RatiosOf(record);
  pt = words.PT;
  ct = words.CT;
  return true;
}

// An instrument that never reports both ratios must not freeze the window:
// the attempts are bounded (as many as fit the budget when each costs its
// wait and its request's time on the line), and so is the time they may take
// when each read blocks for its own bound.
void Acquisition::RetryRatioRead(Transaction id, TRecord_3AC_PTCT& record, uint16_t& pt,
                                 uint16_t& ct, std::string_view readLine,
                                 std::string_view failedLine) {
  const TransactionDef& txn = DefinitionOf(id);
  const Clock::TimePoint budgetEnd =
      clock_.After(std::chrono::milliseconds(Timing::kRatioRetryBudget));
  for (int attempt = 0; attempt < Timing::kRatioRetryAttempts; ++attempt) {
    if (TryRatioAttempt(txn, record, pt, ct, budgetEnd) && pt != 0 && ct != 0) {
      view_.AppendLogCapped(readLine);
      return;
    }
    if (clock_.Now() >= budgetEnd) break;
  }
  view_.AppendLogCapped(failedLine);
}

void Acquisition::SingleRatioRead(Transaction id, TRecord_3AC_PTCT& record, uint16_t& pt,
                                  uint16_t& ct, std::string_view readLine,
                                  std::string_view failedLine) {
  const bool valid = TryRatioAttempt(DefinitionOf(id), record, pt, ct);
  if (link_.IsOpen()) link_.ClearDeviceBuffers();
  view_.AppendLogCapped(valid ? readLine : failedLine);
}

void Acquisition::ReadU3ACRatios() {
  if (traits_.singleReadForU3ACRatios) {
    SingleRatioRead(Transaction::U3ACRatios, FRecord_U3AC_PTCT, FU3AC_PT, FU3AC_CT,
                    LogText::kU3ACRatiosRead, LogText::kU3ACRatiosFailed);
  } else {
    RetryRatioRead(Transaction::U3ACRatios, FRecord_U3AC_PTCT, FU3AC_PT, FU3AC_CT,
                   LogText::kU3ACRatiosRead, LogText::kU3ACRatiosFailed);
  }
}

void Acquisition::ReadI3ACRatios() {
  RetryRatioRead(Transaction::I3ACRatios, FRecord_I3AC_PTCT, FI3AC_PT, FI3AC_CT,
                 LogText::kI3ACRatiosRead, LogText::kI3ACRatiosFailed);
}

// ---- connection commands ----

void Acquisition::Connect() {
  if (!link_.IsOpen()) link_.Open();
  if (!link_.IsOpen()) return;
  if (traits_.usesDeviceMonitor && monitor_ != nullptr)
    fcomDeviceCount_ = monitor_->UpdateAndCount();
  view_.SetConnectionButtons(false, true);
  if (traits_.usesDeviceMonitor) view_.SetMonitorTimerEnabled(true);
  view_.AppendLog(LogText::PortOpened(link_.PortName()));
  ReadU3ACRatios();
  Wait(Timing::kBetweenRatioReads);
  ReadI3ACRatios();
}

void Acquisition::Disconnect() {
  if (link_.IsOpen()) link_.Close();
  if (link_.IsOpen()) return;
  if (traits_.usesDeviceMonitor) view_.SetMonitorTimerEnabled(false);
  view_.SetConnectionButtons(true, false);
  view_.AppendLog(LogText::PortClosed(link_.PortName()));
}
