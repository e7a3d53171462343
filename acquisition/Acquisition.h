// The bench logic of the main window: poll cycle, automatic refresh, ratio
// acquisition and the connect / disconnect / settings commands. It holds the
// window's state and reaches the window only through AcquisitionView and the
// serial line only through PortLink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "link/PortLink.h"
#include "protocol/UnitTypesRM4620.h"

enum class BuildKind : uint8_t { Serial, Monitored };  // RM4620, RM4620U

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

  TCommandType RequestKind(const TransactionDef& txn) const;
  int WaitBeforeRead(const TransactionDef& txn) const;
};

const BuildTraits& TraitsFor(BuildKind kind);

// Blocking waits of the window's thread; tests inject one that only records.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(int ms) = 0;
};

class ThreadSleeper : public Sleeper {
 public:
  void Sleep(int ms) override;
};

// Counts the serial devices the system lists (RM4620U's nrCommMonitor).
class DeviceCounter {
 public:
  virtual ~DeviceCounter() = default;
  virtual int UpdateAndCount() = 0;  // re-reads the list, returns DeviceCount
};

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

class Acquisition {
 public:
  Acquisition(BuildKind kind, PortLink& link, AcquisitionView& view, Sleeper& sleeper,
              DeviceCounter* monitor = nullptr);

  const BuildTraits& Traits() const { return traits_; }
  PortLink& Link() { return link_; }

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
  // RM4620U's monitor stop: if the refresh timer runs, StopAutoRefresh and
  // log "自动更新  停止"; otherwise nothing.
  void MonitorStop();
  // RM4620's device-loss handling while the port is open: StopAutoRefresh,
  // connect enabled, disconnect disabled, "串口设备掉线！". Nothing when closed.
  void SerialDeviceLost();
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
  std::vector<uint8_t> FBuffer;
  bool IsAutoRefresh = false;
  bool IsReceiveData = false;  // RM4620: set by the receive processing
  int32_t FCount = 0;
  uint16_t FU3AC_PT = 0;
  uint16_t FU3AC_CT = 0;
  uint16_t FI3AC_PT = 0;
  uint16_t FI3AC_CT = 0;
  TRecord_1AC_PTCT FRecord_1AC_PTCT{};
  TRecord_3AC_PTCT FRecord_U3AC_PTCT{};
  TRecord_3AC_PTCT FRecord_I3AC_PTCT{};
  TRecord_1AC FRecord_1AC{};
  TRecord_3AC FRecord_U3AC{};
  TRecord_3AC FRecord_I3AC{};
  TRecord_UDC FRecord_UDC{};
  TCommandType FCommandType = ctU3AC_PTCT;
  int32_t FCOM_DeviceCount = 0;  // RM4620U

 private:
  template <typename Command>
  void RunCommand(Command&& command);
  void RunPollCycle();
  void TakePortClosedPath();
  void Connect();
  void Disconnect();
  void Toggle();
  // Reads the reply to `txn` into `record`; true when it is accepted.
  bool ReadReply(const TransactionDef& txn, void* record, std::size_t size);
  template <typename Record, typename Show>
  void Transact(Transaction id, Record& record, std::string_view line, Show&& show);
  // Returns true when a valid reply brought words; they are stored then.
  bool TryRatioAttempt(const TransactionDef& txn, TRecord_3AC_PTCT& record, uint16_t& pt,
                       uint16_t& ct);
  void RetryRatioRead(Transaction id, TRecord_3AC_PTCT& record, uint16_t& pt, uint16_t& ct,
                      std::string_view readLine, std::string_view failedLine);
  void SingleRatioRead(Transaction id, TRecord_3AC_PTCT& record, uint16_t& pt, uint16_t& ct,
                       std::string_view readLine, std::string_view failedLine);
  void Wait(int ms);

  const BuildTraits& traits_;
  PortLink& link_;
  AcquisitionView& view_;
  Sleeper& sleeper_;
  DeviceCounter* monitor_;
};
