#include "link/serial/SerialComPort.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#include "link/HeldLockFile.h"
#include "link/PortRead.h"
#include "link/PortTrouble.h"
#include "link/QueuedInput.h"

namespace {

// The component's text first, then what it means for the operator where the
// system's reason tells: a missing device, one in use, no permission, a
// device gone.
[[noreturn]] void Raise(const char* message, int code, const QString& device) {
  std::string text = std::string(message) + " (Error: " + std::to_string(code) + ")";
  if (const std::optional<PortTrouble> trouble = PortTroubleOf(code))
    text += "\n" + PortTroubleLine(*trouble, device);
  throw PortError(text);
}

// The system error number behind a failure Qt reports by kind. `saved` is
// errno right after the failing call, 0 when the call left none.
int SystemCode(QSerialPort::SerialPortError kind, int saved) {
  switch (kind) {
    case QSerialPort::DeviceNotFoundError:
      return saved == ENOENT || saved == ENODEV || saved == ENXIO ? saved : ENOENT;
    case QSerialPort::PermissionError:  // also: another program holds the lock file
      return saved == EACCES || saved == EPERM || saved == EBUSY ? saved : EBUSY;
    case QSerialPort::UnsupportedOperationError:
      return saved != 0 ? saved : EINVAL;
    default:
      return saved != 0 ? saved : EIO;
  }
}

// Runs `call` with errno cleared; on failure returns the system code.
template <typename Call>
int FailureOf(QSerialPort& port, Call&& call) {
  errno = 0;
  if (call()) return 0;
  const int code = SystemCode(port.error(), errno);
  port.clearError();
  return code;
}

// Where the system keeps the port named `name`: a bare name lives in /dev.
QString SystemLocationOf(const QString& name) {
  return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

// A device that went away under an open port, as every Qt release reports
// it. A hang-up is seen by the HangupWatch, whatever Qt says of it.
bool IsLossError(QSerialPort::SerialPortError error) {
  return error == QSerialPort::ResourceError;
}

class SyncCall {
 public:
  explicit SyncCall(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~SyncCall() { flag_ = outer_; }
  SyncCall(const SyncCall&) = delete;
  SyncCall& operator=(const SyncCall&) = delete;

 private:
  bool& flag_;
  bool outer_;
};

}  // namespace

SerialComPort::SerialComPort(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  connect(&port_, &QSerialPort::readyRead, this, &SerialComPort::DrainInput);
  connect(&port_, &QSerialPort::errorOccurred, this, &SerialComPort::OnPortError);
}

SerialComPort::~SerialComPort() {
  if (!port_.isOpen()) return;
  ForgetHeldLockFile(port_);
  port_.close();
}

// ---- open and close ----

void SerialComPort::Open() {
  if (connected_) return;
  // Opened and locked as the device itself: a link to it and its own path
  // share one lock file, so two programs can never poll one line.
  deviceNode_ = DeviceOf(SystemLocationOf(settings_.portName));
  port_.setPortName(deviceNode_);
  if (int code = FailureOf(port_, [&] { return port_.open(QIODevice::ReadWrite); })) {
    Raise("Unable to open com port", code, deviceNode_);
  }
  // The lock file only keeps out programs that honour it; an advisory lock
  // on the device itself also keeps out those that lock that way, whatever
  // name (a by-id link, say) they opened it by.
  if (::flock(port_.handle(), LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    port_.close();
    Raise("Unable to open com port", code, deviceNode_);
  }
  try {
    ApplyLineSettings();
  } catch (const PortError&) {
    port_.close();
    throw;
  }
  NoteHeldLockFile(port_);
  hangupWatch_ = std::make_unique<HangupWatch>(port_.handle());
  connect(hangupWatch_.get(), &HangupWatch::HungUp, this, &SerialComPort::OnHangup);
  connected_ = true;
  lost_ = false;
  namePending_ = linePending_ = false;
}

void SerialComPort::Close() {
  if (!connected_) return;
  hangupWatch_.reset();
  // Nothing sent or received before the close matters any more; a device
  // that is gone cannot be purged, and that must not keep the port open.
  if (!lost_) port_.clear(QSerialPort::AllDirections);
  ForgetHeldLockFile(port_);
  port_.close();
  port_.clearError();
  connected_ = false;
  lost_ = false;
}

void SerialComPort::Reopen() {
  hangupWatch_.reset();
  ForgetHeldLockFile(port_);
  port_.close();
  connected_ = false;
  lost_ = false;
  Open();
}

// ---- line settings ----

void SerialComPort::ApplyLineSettings() {
  const SerialSettings& s = settings_;
  const std::function<bool()> steps[] = {
      [&] { return port_.setBaudRate(s.EffectiveBaudRate()); },
      [&] { return port_.setDataBits(s.dataBits); },
      [&] { return port_.setParity(s.parity); },
      [&] { return port_.setStopBits(s.stopBits); },
      [&] { return port_.setFlowControl(s.flowControl); },
  };
  for (const auto& step : steps) {
    if (int code = FailureOf(port_, step)) Raise("SetCommState function failed", code, deviceNode_);
  }
  HoldModemLinesOff();
}

// DTR and RTS stay off: an RS-485 adapter must never be switched by them.
// Lines without modem controls (a pseudo-terminal) have nothing to hold off.
void SerialComPort::HoldModemLinesOff() {
  int lines = 0;
  if (::ioctl(port_.handle(), TIOCMGET, &lines) != 0) return;
  if (int code = FailureOf(port_, [&] { return port_.setDataTerminalReady(false); })) {
    Raise("SetCommState function failed", code, deviceNode_);
  }
  if (settings_.flowControl == QSerialPort::HardwareControl) return;  // RTS is the handshake
  if (int code = FailureOf(port_, [&] { return port_.setRequestToSend(false); })) {
    Raise("SetCommState function failed", code, deviceNode_);
  }
}

void SerialComPort::SetPortName(const QString& name) {
  if (name == settings_.portName) return;
  settings_.portName = name;
  namePending_ = true;
  if (updateDepth_ == 0) ApplyPending();
}

void SerialComPort::ChangeLineSetting(const std::function<void(SerialSettings&)>& change) {
  const SerialSettings before = settings_;
  change(settings_);
  if (settings_ == before) return;
  linePending_ = true;
  if (updateDepth_ == 0) ApplyPending();
}

void SerialComPort::SetBaudRateName(const QString& name) {
  ChangeLineSetting([&](SerialSettings& s) {
    if (name.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
      s.baudRateIsCustom = true;
      return;
    }
    bool ok = false;
    const qint32 rate = name.toInt(&ok);
    if (!ok || rate <= 0) return;
    s.baudRateIsCustom = false;
    s.baudRate = rate;
  });
}

void SerialComPort::SetDataBits(QSerialPort::DataBits bits) {
  ChangeLineSetting([&](SerialSettings& s) { s.dataBits = bits; });
}
void SerialComPort::SetParity(QSerialPort::Parity parity) {
  ChangeLineSetting([&](SerialSettings& s) { s.parity = parity; });
}
void SerialComPort::SetStopBits(QSerialPort::StopBits bits) {
  ChangeLineSetting([&](SerialSettings& s) { s.stopBits = bits; });
}
void SerialComPort::SetFlowControl(QSerialPort::FlowControl flow) {
  ChangeLineSetting([&](SerialSettings& s) { s.flowControl = flow; });
}

void SerialComPort::EndUpdate() {
  if (updateDepth_ > 0) --updateDepth_;
  if (updateDepth_ == 0) ApplyPending();
}

void SerialComPort::ApplyPending() {
  const bool reopen = namePending_;
  const bool apply = linePending_;
  namePending_ = linePending_ = false;
  if (!connected_) return;  // stored; the next Open uses them
  if (reopen) {
    Reopen();
  } else if (apply && !lost_) {
    ApplyLineSettings();
  }
}

// ---- transfers ----

void SerialComPort::Write(const uint8_t* data, std::size_t count) {
  if (!connected_ || count == 0) return;
  if (lost_) Raise("WriteFile function failed", lostCode_, deviceNode_);
  SyncCall sync(inSyncCall_);
  const auto bytes = reinterpret_cast<const char*>(data);
  const std::size_t atOnce = WriteAtOnce(bytes, count);
  if (atOnce == count) return;
  const auto rest = qint64(count - atOnce);
  if (int code = FailureOf(port_, [&] { return port_.write(bytes + atOnce, rest) == rest; })) {
    Raise("WriteFile function failed", code, deviceNode_);
  }
  const Clock::TimePoint deadline =
      clock_.After(std::chrono::milliseconds(kWriteMsPerByte * int(count) + kWriteMsConstant));
  while (port_.bytesToWrite() > 0 && !lost_ && clock_.Remaining(deadline).count() > 0) {
    errno = 0;
    if (port_.waitForBytesWritten(int(clock_.Remaining(deadline).count()))) continue;
    const QSerialPort::SerialPortError error = port_.error();
    const int saved = errno;
    port_.clearError();
    if (error == QSerialPort::TimeoutError || error == QSerialPort::NoError || lost_) break;
    Raise("WriteFile function failed", SystemCode(error, saved), deviceNode_);
  }
  if (lost_) Raise("WriteFile function failed", lostCode_, deviceNode_);
  // A write that ran out of time ends there: its rest must not reach the
  // line later, in the middle of another transaction.
  if (port_.bytesToWrite() > 0) port_.clear(QSerialPort::Output);
}

// A request is a few bytes that the line takes at once: written straight to
// the device they need no write buffer, and no write notifier registered with
// the event loop and dropped again, at every transaction. Whatever the line
// does not take at once, and any failure, goes Qt's buffered way, which waits
// for it and reports the failure as it always has.
std::size_t SerialComPort::WriteAtOnce(const char* bytes, std::size_t count) {
  if (port_.bytesToWrite() > 0) return 0;  // nothing may overtake what waits
  ssize_t written = 0;
  do {
    written = ::write(port_.handle(), bytes, count);
  } while (written < 0 && errno == EINTR);
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

std::size_t SerialComPort::Read(void* dest, std::size_t count, Clock::TimePoint deadline) {
  if (!connected_ || count == 0) return 0;
  if (lost_) Raise("ReadFile function failed", lostCode_, deviceNode_);
  std::size_t got = 0;
  {
    SyncCall sync(inSyncCall_);
    // The readyRead raised while this read takes bytes in is this read's,
    // not the receive processing's; a time-out only means nothing came.
    got = ReadUntil(port_, clock_, static_cast<char*>(dest), count, deadline,
                    [this] { return Usable(); });
    const QSerialPort::SerialPortError error = port_.error();
    const int saved = errno;
    // Clearing an error that is not there still translates its text and
    // signals it: not at every read.
    if (error != QSerialPort::NoError) port_.clearError();
    if (lost_) Raise("ReadFile function failed", lostCode_, deviceNode_);
    if (error == QSerialPort::ReadError)
      Raise("ReadFile function failed", SystemCode(error, saved), deviceNode_);
  }
  // Whatever this read left over goes at the next message processing.
  if (port_.bytesAvailable() > 0) {
    QMetaObject::invokeMethod(this, &SerialComPort::DrainInput, Qt::QueuedConnection);
  }
  return got;
}

WatchedWait SerialComPort::WaitWatching(Clock::TimePoint deadline, std::size_t count) {
  if (!connected_ || lost_) return {};
  SyncCall sync(inSyncCall_);
  return {true, WaitNotingArrival(port_, clock_, count, deadline)};
}

std::chrono::milliseconds SerialComPort::ReadBound(std::size_t count) const {
  return ReadBoundOf(settings_.EffectiveBaudRate(), settings_.dataBits, settings_.parity,
                     settings_.stopBits, count);
}

std::optional<std::size_t> SerialComPort::QueuedInput() const {
  if (!connected_ || lost_) return std::nullopt;
  return QueuedInputOf(port_);
}

void SerialComPort::ClearDeviceBuffers() {
  // A line that is gone holds nothing to discard; its next transfer reports it.
  if (!connected_ || lost_) return;
  if (int code = FailureOf(port_, [&] { return port_.clear(QSerialPort::AllDirections); })) {
    Raise("PurgeComm function failed", code, deviceNode_);
  }
}

void SerialComPort::DrainInput() {
  if (inSyncCall_ || !connected_ || lost_) return;
  const QByteArray block = port_.readAll();
  drained_ += static_cast<std::uint64_t>(block.size());
  if (!block.isEmpty() && onRxBuf_) onRxBuf_(block);
}

void SerialComPort::ShowSettingsDialog() {
  // The dialog is the window's: a port without one has nothing to show.
  if (settingsDialog_) settingsDialog_();
}

// ---- device loss ----

void SerialComPort::OnPortError(QSerialPort::SerialPortError error) {
  if (!connected_ || !IsLossError(error)) return;
  const int code = SystemCode(error, errno);
  if (lost_) return;
  MarkLost(code);
  // Reported from the event loop, never from inside the logic's read.
  QMetaObject::invokeMethod(this, &SerialComPort::ReportLoss, Qt::QueuedConnection);
}

void SerialComPort::OnHangup() {
  if (!connected_ || lost_) return;
  MarkLost(EIO);
  // The watch reports from the event loop, never from inside the logic's read.
  ReportLoss();
}

// Asked before every read: a line found hung up is lost at once; the loss is
// reported once the read has ended.
bool SerialComPort::Usable() {
  if (!lost_ && HangupWatch::HasHungUp(port_.handle())) {
    MarkLost(EIO);
    QMetaObject::invokeMethod(this, &SerialComPort::ReportLoss, Qt::QueuedConnection);
  }
  return !lost_;
}

void SerialComPort::MarkLost(int code) {
  lost_ = true;
  lostCode_ = code;
  // A vanished line stays readable for ever (hang-up); Qt would keep
  // reporting it and spin. Nothing more can come from it: stop watching.
  for (QSocketNotifier* notifier : port_.findChildren<QSocketNotifier*>()) {
    notifier->setEnabled(false);
  }
}

bool SerialComPort::IsOwnDevice(const DeviceEvent& event) const {
  if (deviceNode_.isEmpty()) return false;
  if (!event.devNode.empty()) return deviceNode_ == QString::fromStdString(event.devNode);
  return QFileInfo(deviceNode_).fileName() == QString::fromStdString(event.devName);
}

void SerialComPort::NoticeDeviceEvent(const DeviceEvent& event) {
  if (event.kind != DeviceEvent::Kind::Removed || event.subsystem != "tty" || !connected_) return;
  if (IsOwnDevice(event)) {
    if (lost_) return;  // already reported when the line itself went away
    MarkLost(ENODEV);
  }
  ReportLoss();
}

// The window hears of the loss while the port still counts as open; then
// the lost device is let go at once (its lock file and its descriptor), so
// that this program's 连接 or another program finds the line free once it
// is back.
void SerialComPort::ReportLoss() {
  if (connected_ && onDeviceLost_) onDeviceLost_();
  // Not from inside the hang-up watch's own signal: the close ends the watch.
  if (connected_ && lost_)
    QMetaObject::invokeMethod(this, &SerialComPort::ReleaseLostDevice, Qt::QueuedConnection);
}

void SerialComPort::ReleaseLostDevice() {
  if (!connected_ || !lost_) return;
  if (inSyncCall_) {  // a read or write of the logic still runs on it
    QMetaObject::invokeMethod(this, &SerialComPort::ReleaseLostDevice, Qt::QueuedConnection);
    return;
  }
  Close();
}
