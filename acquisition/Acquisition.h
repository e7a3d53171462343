// The bench logic of the main window: poll cycle, automatic refresh, ratio
// acquisition and the connect / disconnect / settings commands. It holds the
// window's state and reaches the window only through AcquisitionView, the
// serial line only through PortLink and time only through Clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "acquisition/BuildKind.h"
#include "acquisition/TransactionObserver.h"
#include "protocol/UnitTypesRM4620.h"
#include "seams/BindingCommands.h"
#include "seams/Clock.h"
#include "seams/DeviceCounter.h"
#include "seams/LineProbe.h"
#include "seams/PortLink.h"
#include "seams/SettingsDialog.h"

// Everything in which the two builds' logic differs, in one place.
struct BuildTraits {
  BuildKind kind;
  std::string_view programName;  // "RM4620" or "RM4620U"
  // RM4620: a failed transaction ends automatic refresh.
  bool stopAutoRefreshOnFailedTransaction;
  // RM4620U: a refresh that finds the port closed stops (and logs the stop)
  // only when the refresh timer runs; RM4620 always calls StopAutoRefresh.
  bool portClosedStopsOnlyRunningTimer;
  // RM4620: ProcessErrors before each transaction and after each request.
  bool callsProcessErrors;
  // RM4620U: the voltage-output ratios are read once, followed by a buffer clear.
  bool singleReadForU3ACRatios;
  // RM4620U: connect counts the serial devices and starts the device monitor.
  bool usesDeviceMonitor;
  // RM4620U: a read waits for the whole reply up to the link's read bound;
  // RM4620 takes what has arrived when its wait before the read is over.
  bool readWaitsForWholeReply;

  TCommandType RequestKind(const TransactionDef& txn) const;
  int WaitBeforeRead(const TransactionDef& txn) const;
};

const BuildTraits& TraitsFor(BuildKind kind);

// What the logic needs of the window.
class AcquisitionView {
 public:
  virtual ~AcquisitionView() = default;
  // Records are accepted and in host order; three-phase ones come with their ratios.
  virtual void ShowU3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) = 0;
  virtual void ShowI3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) = 0;
  virtual void Show1AC(const TRecord_1AC& r) = 0;
  virtual void ShowUDC(const TRecord_UDC& r) = 0;
  virtual void AppendLog(std::string_view text) = 0;
  virtual void AppendLogCapped(std::string_view text) = 0;
  // The automatic refresh timer (Timer / TimerAutoRefresh) and its toggle's caption.
  virtual void SetRefreshTimerEnabled(bool enabled) = 0;
  virtual bool IsRefreshTimerEnabled() const = 0;
  virtual void SetAutoRefreshCaption(std::string_view caption) = 0;
  virtual void SetConnectionButtons(bool openEnabled, bool closeEnabled) = 0;
  // RM4620U's TimerMonitor.
  virtual void SetMonitorTimerEnabled(bool enabled) = 0;
  // One pass over the pending messages; other handlers may run inside it.
  virtual void ProcessMessages() = 0;
  // The one place where a port error reaches the operator (a message box).
  virtual void ShowError(std::string_view text) = 0;
  // A poll transaction was not accepted; its instrument's figures keep their texts.
  virtual void TransactionFailed(Transaction id) { static_cast<void>(id); }
  // A poll cycle has run to its end (used by the reading recorder).
  virtual void PollCycleFinished() {}
};

class Acquisition final : public BindingCommands {
 public:
  Acquisition(BuildKind kind, PortLink& link, AcquisitionView& view, Clock& clock,
              DeviceCounter* monitor = nullptr, SettingsDialog* settingsDialog = nullptr);
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  PortLink& Link() { return link_; }
  // The longest a poll cycle can last on the port's current line format:
  // every pause, wait before a read and read bound, and each request's time
  // on the line. What the freshness limit is built on.
  std::chrono::milliseconds LongestPollCycle() const;
  // Who hears of every request and reply (statistics, frame trace); none by default.
  void SetTransactionObserver(TransactionObserver* observer) { txObserver_ = observer; }
  // Asked before every poll transaction: once it holds (the program is
  // ending), the transaction that ran was the last and no cycle starts.
  void SetEndCheck(std::function<bool()> ending) { ending_ = std::move(ending); }
  // True while a command or tick runs, nested ones included: a message box
  // shown now would run its loop inside it.
  bool Busy() const { return commandDepth_ > 0; }

  // Operator commands and timer ticks. Each entry point catches the PortError
  // that ends it and hands its text to AcquisitionView::ShowError.
  void FormCreate();  // the logic's part of window creation
  void btnRefreshClick();
  void RefreshTimerTick();  // TimerTimer (RM4620) / TimerAutoRefreshTimer (RM4620U)
  void btnAuotRefreshClick();
  void btnOpenComPortClick();
  void btnCloseComPortClick();
  void btnComPortOptionClick();

  // Ends automatic refresh: timer off, flag false, caption "开始  自动更新". No log line.
  void StopAutoRefresh();
  // BindingCommands. MonitorStop: if the refresh timer runs, StopAutoRefresh
  // and log "自动更新  停止". SerialDeviceLost, while the port is open:
  // StopAutoRefresh, connect enabled, disconnect disabled, "串口设备掉线！".
  void MonitorStop() override;
  void SerialDeviceLost() override;
  void PortClosedByItself() override;
  void NoteReceivedData() override { isReceiveData_ = true; }
  int RememberedDeviceCount() const override { return fcomDeviceCount_; }
  void RememberDeviceCount(int count) override { fcomDeviceCount_ = count; }
  // RM4620 only; intentionally empty.
  void ProcessErrors() {}

  // Transactions of the poll cycle and the ratio reads (public for tests).
  void SendRequest(uint8_t slave, uint8_t function, uint16_t start, uint16_t count);
  void ReadU3AC();
  void ReadI3AC();
  void Read1AC();
  void ReadUDC();
  void ReadU3ACRatios();
  void ReadI3ACRatios();

  // The window's state, named as the window names it.
  int32_t FNumReaded = 0;
  bool IsAutoRefresh = false;
  uint16_t FU3AC_PT = 0;
  uint16_t FU3AC_CT = 0;
  uint16_t FI3AC_PT = 0;
  uint16_t FI3AC_CT = 0;
  TRecord_3AC_PTCT FRecord_U3AC_PTCT{};
  TRecord_3AC_PTCT FRecord_I3AC_PTCT{};
  TRecord_1AC FRecord_1AC{};
  TRecord_3AC FRecord_U3AC{};
  TRecord_3AC FRecord_I3AC{};
  TRecord_UDC FRecord_UDC{};
  TCommandType FCommandType = ctU3AC_PTCT;

 private:
  // Set only through BindingCommands; read under the window's names below.
  bool isReceiveData_ = false;
  int32_t fcomDeviceCount_ = 0;

 public:
  const bool& IsReceiveData = isReceiveData_;          // RM4620: the receive processing ran
  const int32_t& FCOM_DeviceCount = fcomDeviceCount_;  // RM4620U: devices counted at connect

 private:
  template <typename Command>
  void RunCommand(Command&& command);
  void RunPollCycle();
  bool Ending() const { return ending_ && ending_(); }
  bool PauseUnlessEnding(bool pause);
  void TakePortClosedPath();
  void Connect();
  void Disconnect();
  void Toggle();
  // Reads the reply to `txn` into `record`, giving up at `limit` at the
  // latest; true when it is accepted.
  bool ReadReply(const TransactionDef& txn, void* record, std::size_t size,
                 Clock::TimePoint limit = Clock::TimePoint::max());
  // When a read of `size` bytes gives up: at once in RM4620, after the
  // link's read bound in RM4620U.
  Clock::TimePoint ReadDeadline(std::size_t size) const;
  // The longest a poll transaction may block the window, its pause before included.
  std::chrono::milliseconds LongestStep(const TransactionDef& txn, bool pauseFirst) const;
  // Hands the window its events when the next step could otherwise keep it
  // blocked past Timing::kFreezeLimit (only at low baud rates).
  void KeepWindowResponsive(std::chrono::milliseconds nextStep);
  void ProcessMessages();
  template <typename Record, typename Show>
  void Transact(Transaction id, Record& record, std::string_view line, Show&& show);
  // Returns true when a valid reply brought words; they are stored then.
  bool TryRatioAttempt(const TransactionDef& txn, TRecord_3AC_PTCT& record, uint16_t& pt,
                       uint16_t& ct, Clock::TimePoint limit = Clock::TimePoint::max());
  void RetryRatioRead(Transaction id, TRecord_3AC_PTCT& record, uint16_t& pt, uint16_t& ct,
                      std::string_view readLine, std::string_view failedLine);
  void SingleRatioRead(Transaction id, TRecord_3AC_PTCT& record, uint16_t& pt, uint16_t& ct,
                       std::string_view readLine, std::string_view failedLine);
  void Wait(int ms);
  // The fixed wait before reading a reply of `size` bytes.
  void WaitBeforeReply(std::size_t size, std::chrono::milliseconds wait);
  std::optional<uint64_t> DroppedSinceLastRequest();
  void NoteReply(const TransactionDef& txn, const void* record, std::size_t size,
                 std::size_t placed, ReplyVerdict verdict);

  const BuildTraits& traits_;
  PortLink& link_;
  AcquisitionView& view_;
  Clock& clock_;
  DeviceCounter* monitor_;
  SettingsDialog* settingsDialog_;
  Clock::TimePoint lastMessagePass_{};
  TransactionObserver* txObserver_ = nullptr;
  std::function<bool()> ending_;
  int commandDepth_ = 0;
  LineProbe* probe_ = nullptr;  // the link's, when it has one
  // The latest wait before a read, and what the link saw during it.
  WatchedWait lastWait_{};
  std::chrono::milliseconds lastWaitLength_{0};
  Clock::TimePoint requestWritten_{};
  // The observer heard of a request that has no verdict yet.
  bool requestNoted_ = false;
  uint64_t droppedTotal_ = 0;  // the link's count at the previous request
};
