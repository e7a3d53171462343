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
// went, and the count of the latest full read stands.
void DeviceMonitor::TimerMonitorTimer() {
  const bool quiet =
      changeCheck_ && lastCount_ >= 0 && !changeCheck_() && ++quietTicks_ < kTicksPerFullRead;
  if (!quiet) {
    lastCount_ = nrCommMonitor_.UpdateAndCount();
    quietTicks_ = 0;
  }
  if (lastCount_ < logic_.RememberedDeviceCount()) logic_.MonitorStop();
}

// The port keeps its position in the list across the reload: when the device
// there changed, the port follows to the one that took its place.
void DeviceMonitor::DeviceChange(const DeviceEvent& event) {
  const int count = nrCommMonitor_.UpdateAndCount();
  if (count < logic_.RememberedDeviceCount()) logic_.MonitorStop();
  const int position = nrComm_.DeviceIndex();
  nrComm_.WMDeviceChange(event);
  if (!KeepPosition(position)) return;
  logic_.RememberDeviceCount(count);
}

bool DeviceMonitor::KeepPosition(int position) {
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
