// The monitored build's port: an RS-485 line on Qt Serial Port with its own
// device list. A read waits for the whole reply (up to a bound), a write only
// starts the transfer, and a device that vanishes closes the port by itself.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceEvents.h"
#include "link/HangupWatch.h"
#include "link/monitored/DeviceList.h"
#include "link/monitored/LineControl.h"
#include "link/monitored/PortSettings.h"
#include "seams/LineProbe.h"
#include "seams/PortLink.h"

Q_DECLARE_LOGGING_CATEGORY(lcMonitoredLink)

class MonitoredComPort : public QObject, public PortLink, public LineProbe {
  Q_OBJECT

 public:
  // Asks the operator for new line settings; nothing when they cancel.
  using SettingsPrompt =
      std::function<std::optional<PortSettings>(const PortSettings& current, const QString& port)>;

  // Until a device is picked the port is the first on-board UART.
  static constexpr const char* kDefaultPortName = "ttyS0";
  // Open failures and line errors carry this code in FatalError.
  static constexpr quint32 kOpenErrorCode = 1;

  // Device names are looked up in `deviceDir`.
  MonitoredComPort(SerialPortEnumerator& enumerator, LineControl& line, Clock& clock,
                   QString deviceDir = QStringLiteral("/dev"), QObject* parent = nullptr);
  ~MonitoredComPort() override;

  // PortLink
  bool IsOpen() const override;
  void Open() override;
  void Close() override;
  void Write(const uint8_t* data, std::size_t count) override;
  std::size_t Read(void* dest, std::size_t count, Clock::TimePoint deadline) override;
  std::chrono::milliseconds ReadBound(std::size_t count) const override;
  std::string PortName() const override;
  void ClearDeviceBuffers() override;
  // LineProbe (diagnostics): the input queue and the driver's error counters.
  std::optional<std::size_t> QueuedInput() const override;
  std::optional<LineErrorTotals> LineErrors() const override;
  // The wait before a read keeps what arrives for the read (nothing is
  // dropped as between reads) and notes when the whole reply is there.
  WatchedWait WaitWatching(Clock::TimePoint deadline, std::size_t count) override;

  // Asks for new line settings and applies them; nothing when cancelled.
  void ShowSettingsDialog();

  // Line settings; applied at once when the port is open (PortError when refused).
  const PortSettings& Settings() const { return settings_; }
  void ApplySettings(const PortSettings& settings);
  void SetBaudRate(qint32 baudRate);
  // The window's settings dialog; ShowSettingsDialog does nothing until set.
  void SetSettingsPrompt(SettingsPrompt prompt) { prompt_ = std::move(prompt); }

  // Device list
  void Update();
  int DeviceCount() const { return devices_.Count(); }
  const std::vector<std::string>& DeviceNames() const { return devices_.Names(); }
  // Position of the port's device in the list, or -1.
  int DeviceIndex() const;
  // Takes the device at `position` (an open port, or one whose line hung up,
  // is closed and reopened, even on the same device); does nothing outside
  // the list. PortError when the reopen fails, after ClosedByItself when the
  // line had hung up.
  void SetDeviceIndex(int position);
  // Takes any device by name or path, listed or not, like a pick.
  void SetPortName(const std::string& name);
  // Closes the port and takes the device at `position` without opening it;
  // outside the list the selection stays.
  void SelectClosed(int position);
  // The line hung up and the port still holds it (it closes from the event loop).
  bool IsHungUp() const { return deviceLost_; }
  // Bytes that arrived while no read waited for them, dropped as they came.
  std::optional<std::uint64_t> DroppedBetweenReads() const override { return droppedBetweenReads_; }
  // Reloads the list for a serial device event; true when it did.
  bool WMDeviceChange(const DeviceEvent& event);

 signals:
  // The list was reloaded or the port changed device: a bound selector reloads.
  void DeviceListChanged();
  // A write could not start (commCode 0, sysError = errno), or the driver
  // counted line errors (commCode = CommErrorFlag bits, sysError 0).
  void CommError(quint32 commCode, quint32 sysError);
  // The port could not be opened; the PortError with the same message follows.
  void FatalError(quint32 errorCode, quint32 detail, const QString& message);
  // The port closed without the operator: its line hung up.
  void ClosedByItself();

 private:
  void SwitchTo(const std::string& name);
  void OpenPort();
  void ConfigureLine();
  // Sets baud rate, data bits, parity and stop bits; false at the first refusal.
  bool SetLine(const PortSettings& settings);
  bool ApplyToOpenPort(const PortSettings& settings);
  void ApplyRs485(bool enabled);
  void ClosePort();
  void OnPortError(QSerialPort::SerialPortError error);
  void MarkHungUp();
  bool Usable();
  void DropInputBetweenReads();
  void CloseLostDevice();
  void CheckLineErrors();
  [[noreturn]] void RaiseOpenError(const QString& device, int systemCode = 0);
  QString DevicePath() const;

  SerialPortEnumerator& enumerator_;
  LineControl& line_;
  Clock& clock_;
  QString deviceDir_;
  QSerialPort port_;
  PortSettings settings_;
  std::string portName_ = kDefaultPortName;
  DeviceList devices_;
  SettingsPrompt prompt_;
  std::optional<LineErrorCounters> counters_;
  bool deviceLost_ = false;
  bool inRead_ = false;
  std::uint64_t droppedBetweenReads_ = 0;
  std::unique_ptr<HangupWatch> hangupWatch_;
  bool rs485RefusalReported_ = false;
};
