#include "link/monitored/DeviceMonitor.h"

#include <QTimer>

#include "link/monitored/MonitoredComPort.h"
#include "protocol/Timing.h"

DeviceMonitor::DeviceMonitor(BindingCommands& logic, MonitoredComPort& nrComm,
                             DeviceCounter& nrCommMonitor, DeviceEventSource& events,
                             QTimer& timerMonitor, ErrorSink showError, QObject* parent)
    : QObject(parent),
      logic_(logic),
      nrComm_(nrComm),
      nrCommMonitor_(nrCommMonitor),
      events_(events),
      showError_(std::move(showError)) {
  timerMonitor.setInterval(Timing::kMonitorInterval);
  connect(&timerMonitor, &QTimer::timeout, this, &DeviceMonitor::TimerMonitorTimer);
  connect(&nrComm_, &MonitoredComPort::CommError, this, &DeviceMonitor::nrCommCommError);
  connect(&nrComm_, &MonitoredComPort::FatalError, this, &DeviceMonitor::nrCommFatalError);
  connect(&nrComm_, &MonitoredComPort::ClosedByItself, this, &DeviceMonitor::PortClosedByItself);
  events_.SetHandler([this](const DeviceEvent& event) { DeviceChange(event); });
}

DeviceMonitor::~DeviceMonitor() {
  events_.SetHandler({});
}

namespace {

// However quiet the quick test says the system is, every tenth tick (once a
// second) re-reads the list, for systems whose device directories are not
// stamped when a device comes or goes.
constexpr int kTicksPerFullRead = 10;

}  // namespace

// The remembered count is left alone: until a connect or a device event
// takes a new one, every tick sees the drop again. Usually no device came or
// went, and the count of the latest full read stands. A device that vanished
// without an event or a hang-up is noticed here too.
void DeviceMonitor::TimerMonitorTimer() {
  const bool quiet =
      changeCheck_ && lastCount_ >= 0 && !changeCheck_() && ++quietTicks_ < kTicksPerFullRead;
  if (!quiet) {
    lastCount_ = nrCommMonitor_.UpdateAndCount();
    quietTicks_ = 0;
  }
  if (lastCount_ < logic_.RememberedDeviceCount()) logic_.MonitorStop();
  const bool selectedWasListed = nrComm_.DeviceIndex() >= 0;
  if (selectedWasListed && !nrCommMonitor_.Lists(nrComm_.PortName())) FollowSelection();
}

void DeviceMonitor::DeviceChange(const DeviceEvent& event) {
  const int count = nrCommMonitor_.UpdateAndCount();
  lastCount_ = count;
  if (count < logic_.RememberedDeviceCount()) logic_.MonitorStop();
  if (event.subsystem != "tty") return;
  FollowSelection();
  logic_.RememberDeviceCount(count);
}

// On Linux a new device can sort before the selected one (ttyACM0 before
// ttyUSB0): positions shift, so the device is followed by its name. Only a
// device that is gone gives its position to a neighbour, and that neighbour
// is never opened without the operator: requests must not reach an unknown
// device while old figures look live.
void DeviceMonitor::FollowSelection() {
  const int position = nrComm_.DeviceIndex();
  nrComm_.Update();
  if (position < 0) return;  // the selection was no listed device
  if (nrComm_.DeviceIndex() >= 0) {
    // The same device, listed again before its hang-up closed the port.
    if (nrComm_.IsHungUp()) Reopen(nrComm_.DeviceIndex());
    return;
  }
  const bool wasOpen = nrComm_.IsOpen() || nrComm_.IsHungUp();
  nrComm_.SelectClosed(position);
  if (wasOpen) logic_.PortClosedByItself();
}

void DeviceMonitor::PortClosedByItself() {
  logic_.PortClosedByItself();
}

bool DeviceMonitor::Reopen(int position) {
  try {
    nrComm_.SetDeviceIndex(position);
    return true;
  } catch (const PortError& e) {
    showError_(e.what());
    return false;
  }
}

void DeviceMonitor::nrCommCommError(quint32 /*commCode*/, quint32 /*sysError*/) {
  logic_.MonitorStop();
}

void DeviceMonitor::nrCommFatalError(quint32 /*errorCode*/, quint32 /*detail*/,
                                     const QString& /*message*/) {
  logic_.MonitorStop();
}
