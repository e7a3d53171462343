#include "link/monitored/MonitoredComPort.h"

#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/HeldLockFile.h"
#include "link/PortRead.h"
#include "link/PortTrouble.h"
#include "link/QueuedInput.h"

Q_LOGGING_CATEGORY(lcMonitoredLink, "rm4620.link.monitored")

namespace {

// A device that went away under an open port, as every Qt release reports
// it. A hang-up is seen by the HangupWatch, whatever Qt says of it.
bool IsDeviceLoss(QSerialPort::SerialPortError error) {
  return error == QSerialPort::ResourceError;
}

// Writes what the driver accepts without blocking; -1 with errno on failure.
ssize_t WriteNow(int fd, const uint8_t* data, std::size_t count) {
  ssize_t written;
  do {
    written = ::write(fd, data, count);
  } while (written < 0 && errno == EINTR);
  return written;
}

}  // namespace

MonitoredComPort::MonitoredComPort(SerialPortEnumerator& enumerator, LineControl& line,
                                   Clock& clock, QString deviceDir, QObject* parent)
    : QObject(parent),
      enumerator_(enumerator),
      line_(line),
      clock_(clock),
      deviceDir_(std::move(deviceDir)) {
  connect(&port_, &QSerialPort::errorOccurred, this, &MonitoredComPort::OnPortError);
  connect(&port_, &QSerialPort::readyRead, this, &MonitoredComPort::CheckLineErrors);
  connect(&port_, &QSerialPort::readyRead, this, &MonitoredComPort::DropInputBetweenReads);
}

MonitoredComPort::~MonitoredComPort() {
  ClosePort();
}

bool MonitoredComPort::IsOpen() const {
  return port_.isOpen() && !deviceLost_;
}

void MonitoredComPort::Open() {
  if (IsOpen()) return;
  ClosePort();  // a vanished device may still be held
  OpenPort();
}

void MonitoredComPort::Close() {
  ClosePort();
}

// Opened and locked as the device itself, whatever link names it; the lock
// file and an advisory lock on the device keep every other program out
// (the device's exclusive mode does not hold against root).
void MonitoredComPort::OpenPort() {
  const QString device = DeviceOf(DevicePath());
  port_.setPortName(device);
  SetLine(settings_);  // a closed port only records them
  port_.setFlowControl(QSerialPort::NoFlowControl);
  if (!port_.open(QIODevice::ReadWrite)) RaiseOpenError(device);
  if (::flock(port_.handle(), LOCK_EX | LOCK_NB) != 0) {
    port_.close();
    RaiseOpenError(device, EBUSY);
  }
  NoteHeldLockFile(port_);
  deviceLost_ = false;
  hangupWatch_ = std::make_unique<HangupWatch>(port_.handle());
  connect(hangupWatch_.get(), &HangupWatch::HungUp, this, &MonitoredComPort::MarkHungUp);
  ConfigureLine();
}

void MonitoredComPort::ConfigureLine() {
  if (settings_.rs485) ApplyRs485(true);
  counters_ = line_.ErrorCounters(port_.handle());
}

// Output still queued would hold up the close until it has drained; the
// bytes belong to a conversation that is being abandoned anyway.
void MonitoredComPort::ClosePort() {
  hangupWatch_.reset();
  if (!port_.isOpen()) return;
  if (!deviceLost_) port_.clear(QSerialPort::AllDirections);
  ForgetHeldLockFile(port_);
  port_.close();
  deviceLost_ = false;
  counters_.reset();
}

namespace {

bool AnyLockFile(const QString& device) {
  const QStringList paths = LockFileCandidates(device);
  return std::any_of(paths.begin(), paths.end(), [](const QString& p) { return QFile::exists(p); });
}

// Qt says a lock file held by another program is a "permission error";
// the operator must hear that the port is in use.
std::optional<PortTrouble> OpenTrouble(QSerialPort::SerialPortError error, const QString& device) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return PortTrouble::NoDevice;
    case QSerialPort::PermissionError:
      if (AnyLockFile(device) || FindPortHolder(device)) return PortTrouble::InUse;
      return PortTrouble::NoPermission;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The component's text first; then, where the cause is known, what it
// means and what to do. `systemCode` names a cause Qt did not report.
void MonitoredComPort::RaiseOpenError(const QString& device, int systemCode) {
  const std::optional<PortTrouble> trouble =
      systemCode != 0 ? PortTroubleOf(systemCode) : OpenTrouble(port_.error(), device);
  const QString reason = trouble == PortTrouble::InUse
                             ? QString::fromLocal8Bit(std::strerror(EBUSY))
                             : port_.errorString();
  QString message = QStringLiteral("Device \"%1\" Open Error !!!\r%2")
                        .arg(QString::fromStdString(portName_), reason);
  if (trouble)
    message += QStringLiteral("\n") + QString::fromStdString(PortTroubleLine(*trouble, device));
  emit FatalError(kOpenErrorCode, 0, message);
  throw PortError(message.toStdString());
}

QString MonitoredComPort::DevicePath() const {
  return QDir(deviceDir_).filePath(QString::fromStdString(portName_));
}

// The port is not closed from inside Qt's own notification; the flag makes it
// read as closed at once and the close follows from the event loop.
void MonitoredComPort::OnPortError(QSerialPort::SerialPortError error) {
  if (IsDeviceLoss(error)) MarkHungUp();
}

void MonitoredComPort::MarkHungUp() {
  if (!port_.isOpen() || deviceLost_) return;
  qCInfo(lcMonitoredLink).noquote()
      << QStringLiteral("设备 %1 已挂断，端口已关闭").arg(QString::fromStdString(portName_));
  deviceLost_ = true;
  // Nothing more comes from the line: Qt's notifiers must not spin on it.
  for (QSocketNotifier* notifier : port_.findChildren<QSocketNotifier*>())
    notifier->setEnabled(false);
  QMetaObject::invokeMethod(this, &MonitoredComPort::CloseLostDevice, Qt::QueuedConnection);
}

// Asked before every read: a line found hung up is lost at once.
bool MonitoredComPort::Usable() {
  if (IsOpen() && HangupWatch::HasHungUp(port_.handle())) MarkHungUp();
  return IsOpen();
}

void MonitoredComPort::CloseLostDevice() {
  if (!deviceLost_) return;
  ClosePort();
  emit ClosedByItself();
}

// Whatever arrives while no transaction reads (another master, noise) would
// pile up in the port's buffer; the flush before the next request drops it
// anyway, so it is dropped as it comes and memory stays flat.
void MonitoredComPort::DropInputBetweenReads() {
  if (inRead_ || !IsOpen()) return;
  const qint64 pending = port_.bytesAvailable();
  if (pending <= 0) return;
  port_.skip(pending);
  droppedBetweenReads_ += static_cast<std::uint64_t>(pending);
}

void MonitoredComPort::Write(const uint8_t* data, std::size_t count) {
  if (!IsOpen() || count == 0) return;
  if (port_.bytesToWrite() > 0) {  // keep the order behind an unfinished block
    port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(count));
    return;
  }
  const ssize_t written = WriteNow(port_.handle(), data, count);
  if (written < 0 && errno != EAGAIN) {
    emit CommError(0, static_cast<quint32>(errno));
    return;
  }
  const std::size_t started = written < 0 ? 0 : static_cast<std::size_t>(written);
  if (started < count)  // the driver's queue is full: Qt sends the rest
    port_.write(reinterpret_cast<const char*>(data + started),
                static_cast<qint64>(count - started));
}

std::size_t MonitoredComPort::Read(void* dest, std::size_t count, Clock::TimePoint deadline) {
  if (!IsOpen() || count == 0) return 0;
  inRead_ = true;
  const std::size_t placed = ReadUntil(port_, clock_, static_cast<char*>(dest), count, deadline,
                                       [this] { return Usable(); });
  inRead_ = false;
  return placed;
}

WatchedWait MonitoredComPort::WaitWatching(Clock::TimePoint deadline, std::size_t count) {
  if (!IsOpen()) return {};
  inRead_ = true;
  const std::optional<Clock::TimePoint> complete =
      WaitNotingArrival(port_, clock_, count, deadline);
  inRead_ = false;
  return {true, complete};
}

std::string MonitoredComPort::PortName() const {
  return portName_;
}

void MonitoredComPort::ClearDeviceBuffers() {
  if (IsOpen()) port_.clear(QSerialPort::AllDirections);
}

std::optional<std::size_t> MonitoredComPort::QueuedInput() const {
  if (!IsOpen()) return std::nullopt;
  return QueuedInputOf(port_);
}

// Overruns of the UART and of the driver's queue both lose received bytes;
// the maintainer sees them as one count.
std::optional<LineErrorTotals> MonitoredComPort::LineErrors() const {
  if (!IsOpen()) return std::nullopt;
  const std::optional<LineErrorCounters> c = line_.ErrorCounters(port_.handle());
  if (!c) return std::nullopt;
  return LineErrorTotals{c->frame, c->parity, c->overrun + c->bufferOverrun, c->brk};
}

std::chrono::milliseconds MonitoredComPort::ReadBound(std::size_t count) const {
  return ::ReadBound(settings_, count);
}

// ---- line settings ----

void MonitoredComPort::ShowSettingsDialog() {
  // The dialog is the window's: a port without one has nothing to ask.
  if (!prompt_) return;
  const std::optional<PortSettings> chosen = prompt_(settings_, QString::fromStdString(portName_));
  if (chosen) ApplySettings(*chosen);
}

void MonitoredComPort::SetBaudRate(qint32 baudRate) {
  PortSettings settings = settings_;
  settings.baudRate = baudRate;
  ApplySettings(settings);
}

void MonitoredComPort::ApplySettings(const PortSettings& settings) {
  if (IsOpen() && !ApplyToOpenPort(settings)) {
    const QString reason = port_.errorString();
    ApplyToOpenPort(settings_);  // the line keeps what it had
    throw PortError(QStringLiteral("设备 \"%1\" 的设置未能生效！\r%2")
                        .arg(QString::fromStdString(portName_), reason)
                        .toStdString());
  }
  settings_ = settings;
}

bool MonitoredComPort::SetLine(const PortSettings& settings) {
  return port_.setBaudRate(settings.baudRate) && port_.setDataBits(settings.dataBits) &&
         port_.setParity(settings.parity) && port_.setStopBits(settings.stopBits);
}

bool MonitoredComPort::ApplyToOpenPort(const PortSettings& settings) {
  const bool applied = SetLine(settings);
  if (applied && settings.rs485 != settings_.rs485) ApplyRs485(settings.rs485);
  return applied;
}

// Most USB adapters switch direction themselves and their drivers refuse the
// request, as do pseudo-terminals: the port stays usable, so this is said once.
void MonitoredComPort::ApplyRs485(bool enabled) {
  const int refusal = line_.SetRs485(port_.handle(), enabled);
  if (refusal == 0 || !enabled || rs485RefusalReported_) return;
  rs485RefusalReported_ = true;
  qCInfo(lcMonitoredLink).noquote()
      << QStringLiteral("%1 不接受 RS-485 收发方向控制（%2），须由适配器自行切换收发方向")
             .arg(QString::fromStdString(portName_),
                  QString::fromLocal8Bit(std::strerror(refusal)));
}

// ---- line errors ----

// The counters are looked at whenever bytes arrive, which may be in the middle
// of a transaction: the notification waits for the window's event loop.
void MonitoredComPort::CheckLineErrors() {
  if (!counters_ || !IsOpen()) return;
  const std::optional<LineErrorCounters> now = line_.ErrorCounters(port_.handle());
  if (!now) return;
  const uint32_t flags = CommErrorFlagsBetween(*counters_, *now);
  counters_ = now;
  if (flags == 0) return;
  QMetaObject::invokeMethod(
      this, [this, flags] { emit CommError(flags, 0); }, Qt::QueuedConnection);
}

// ---- device list ----

void MonitoredComPort::Update() {
  devices_.Reload(enumerator_.ListPorts());
  emit DeviceListChanged();
}

int MonitoredComPort::DeviceIndex() const {
  return devices_.IndexOf(portName_);
}

void MonitoredComPort::SetDeviceIndex(int position) {
  if (position < 0 || position >= DeviceCount()) return;
  SwitchTo(devices_.Names()[static_cast<std::size_t>(position)]);
}

void MonitoredComPort::SetPortName(const std::string& name) {
  SwitchTo(name);
}

void MonitoredComPort::SelectClosed(int position) {
  ClosePort();
  if (position < 0 || position >= DeviceCount()) return;
  portName_ = devices_.Names()[static_cast<std::size_t>(position)];
  emit DeviceListChanged();
}

// A port whose line hung up is still connected for the operator until its
// loss is settled: it is reopened like an open one, and when that fails the
// loss is reported here, since the close queued by the hang-up finds the
// port already closed and says nothing.
void MonitoredComPort::SwitchTo(const std::string& name) {
  const bool lost = deviceLost_;
  const bool reopen = IsOpen() || lost;
  ClosePort();  // also lets go of a vanished device still held
  portName_ = name;
  emit DeviceListChanged();
  if (!reopen) return;
  try {
    OpenPort();
  } catch (const PortError&) {
    if (lost) emit ClosedByItself();
    throw;
  }
}

bool MonitoredComPort::WMDeviceChange(const DeviceEvent& event) {
  if (event.subsystem != "tty") return false;
  Update();
  return true;
}
