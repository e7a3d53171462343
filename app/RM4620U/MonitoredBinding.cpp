/*
 * Assembles the monitored build around one port object that serves as the logic's link. The system
 * parts come in as a bundle, and the port and the device counter are built on them at
 * construction. Bind then needs the window: it adds the device selector and the monitor that joins
 * events, timer and logic.
 */
#include "app/RM4620U/MonitoredBinding.h"

#include <QApplication>

#include "link/SystemPorts.h"
#include "link/UeventSource.h"
#include "link/monitored/DeviceSignature.h"
#include "window/TFormMain.h"
#include "window/monitored/PortSettingsDialog.h"

namespace {

constexpr qint32 kFormBaudRate = 9600;

}  // namespace

MonitoredSystem TheSystem() {
  // The change check holds its signature by shared_ptr, so the lambda can be copied and its copies
  // share one DeviceSignature.
  return MonitoredSystem{
      .enumerator = std::make_unique<SysfsSerialPortEnumerator>(),
      .events = std::make_unique<UeventSource>(),
      .line = std::make_unique<KernelLineControl>(),
      .devicesChanged = [signature = std::make_shared<DeviceSignature>(std::vector<std::string>{
                             "/dev", kTtyClassDir})] { return signature->Changed(); },
  };
}

// system_ must stay declared first: the initialisers below dereference its pointers, and the
// parameter's own are null after the move.
MonitoredBinding::MonitoredBinding(MonitoredSystem system, Clock& clock)
    : system_(std::move(system)),
      nrComm_(*system_.enumerator, *system_.line, clock, system_.deviceDir),
      nrCommMonitor_(*system_.enumerator) {}

// The window's creation steps of this build; the device count that the logic
// remembers is taken by the logic's own creation step right after.
void MonitoredBinding::Bind(TFormMain& form, BindingCommands& logic) {
  const auto showError = [&form](std::string_view text) { form.ShowError(text); };
  nrComm_.SetBaudRate(kFormBaudRate);
  nrComm_.SetSettingsPrompt([](const PortSettings& current, const QString& port) {
    return PortSettingsDialog::Ask(current, port, QApplication::activeWindow());
  });
  deviceBox_ = std::make_unique<DeviceBoxBinding>(*form.nrDeviceBox(), nrComm_, showError);
  nrComm_.Update();
  watch_ = std::make_unique<DeviceMonitor>(logic, nrComm_, nrCommMonitor_, *system_.events,
                                           *form.TimerMonitor(), showError);
  watch_->SetChangeCheck(system_.devicesChanged);
}

void MonitoredBinding::SetInitialPort(const std::string& name) {
  nrComm_.SetPortName(name);
  // Before Bind there is no selector, so only the port takes the name.
  if (deviceBox_) deviceBox_->ShowUnlisted(name);
}

std::unique_ptr<BuildBinding> MakeMonitoredBinding(TFormMain& /*form*/, Clock& clock) {
  return MakeMonitoredBindingOn(TheSystem(), clock);
}

std::unique_ptr<MonitoredBinding> MakeMonitoredBindingOn(MonitoredSystem system, Clock& clock) {
  return std::make_unique<MonitoredBinding>(std::move(system), clock);
}
