// The serial build's port: a named serial line opened exclusively, read
// without waiting, written with a bounded wait, and emptied of left-over input
// by a receive processing that runs only from the window's event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/DeviceEvents.h"
#include "link/HangupWatch.h"
#include "link/serial/SerialSettings.h"
#include "seams/LineProbe.h"
#include "seams/PortLink.h"

class SerialComPort : public QObject, public PortLink, public LineProbe {
  Q_OBJECT

 public:
  using RxBufHandler = std::function<void(const QByteArray& block)>;
  using Action = std::function<void()>;

  // A write may take this long for each byte, plus the constant.
  static constexpr int kWriteMsPerByte = 100;
  static constexpr int kWriteMsConstant = 1000;

  explicit SerialComPort(Clock& clock, QObject* parent = nullptr);
  ~SerialComPort() override;

  // PortLink. IsOpen stays true after the device is lost until the loss has
  // been reported; the port then closes by itself.
  bool IsOpen() const override { return connected_; }
  void Open() override;
  void Close() override;
  void Write(const uint8_t* data, std::size_t count) override;
  std::size_t Read(void* dest, std::size_t count, Clock::TimePoint deadline) override;
  std::chrono::milliseconds ReadBound(std::size_t count) const override;
  std::string PortName() const override { return settings_.portName.toStdString(); }
  void ClearDeviceBuffers() override;
  // LineProbe (diagnostics): the input queue.
  std::optional<std::size_t> QueuedInput() const override;
  std::optional<std::uint64_t> DroppedBetweenReads() const override { return drained_; }
  // The wait before a read takes the reply in as it comes (the receive
  // processing does not run meanwhile), so its last byte's time is known.
  WatchedWait WaitWatching(Clock::TimePoint deadline, std::size_t count) override;

  // The settings dialog of 端口设置; PortError when the line refuses them.
  void ShowSettingsDialog();

  const SerialSettings& Settings() const { return settings_; }
  // Outside an update bracket each setter takes effect at once on an open
  // port (a new name reopens it) and may throw PortError; inside one they
  // only record, and the outermost EndUpdate applies them.
  void SetPortName(const QString& name);
  void SetBaudRateName(const QString& name);  // "Custom" or digits
  void SetDataBits(QSerialPort::DataBits bits);
  void SetParity(QSerialPort::Parity parity);
  void SetStopBits(QSerialPort::StopBits bits);
  void SetFlowControl(QSerialPort::FlowControl flow);
  void BeginUpdate() { ++updateDepth_; }
  void EndUpdate();

  // Receives every block the receive processing takes out of the input queue.
  void SetOnRxBuf(RxBufHandler handler) { onRxBuf_ = std::move(handler); }
  // Runs from the event loop when the open device is lost, while the port
  // still counts as open; the port lets the device go right after.
  void SetOnDeviceLost(Action handler) { onDeviceLost_ = std::move(handler); }
  // What ShowSettingsDialog runs: the window's setup dialog; nothing until set.
  void SetSettingsDialog(Action runner) { settingsDialog_ = std::move(runner); }

  // A device event from the system. The removal of the open port's own
  // device is its loss; any tty removal while open is reported once.
  void NoticeDeviceEvent(const DeviceEvent& event);
  bool IsDeviceLost() const { return lost_; }

 private:
  void ApplyLineSettings();
  void HoldModemLinesOff();
  void Reopen();
  void ApplyPending();
  void ChangeLineSetting(const std::function<void(SerialSettings&)>& change);
  void DrainInput();
  std::size_t WriteAtOnce(const char* bytes, std::size_t count);
  void OnPortError(QSerialPort::SerialPortError error);
  void OnHangup();
  bool Usable();
  void MarkLost(int code);
  bool IsOwnDevice(const DeviceEvent& event) const;
  void ReportLoss();
  void ReleaseLostDevice();

  Clock& clock_;
  QSerialPort port_;
  SerialSettings settings_;
  bool connected_ = false;
  bool lost_ = false;
  int lostCode_ = 0;
  bool inSyncCall_ = false;    // a read or write of the logic runs right now
  std::uint64_t drained_ = 0;  // bytes the receive processing took in
  int updateDepth_ = 0;
  bool namePending_ = false;
  bool linePending_ = false;
  QString deviceNode_;  // the open device's node, links resolved
  std::unique_ptr<HangupWatch> hangupWatch_;
  RxBufHandler onRxBuf_;
  Action onDeviceLost_;
  Action settingsDialog_;
};
