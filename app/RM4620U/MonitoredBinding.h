// The monitored build (RM4620U) put together: its RS-485 port, the counting
// device list, the device selector and the device monitor, bound to the
// main window and its logic.
#pragma once

#include <QString>
#include <memory>

#include "app/ProgramStart.h"
#include "link/DeviceEvents.h"
#include "link/monitored/DeviceList.h"
#include "link/monitored/DeviceMonitor.h"
#include "link/monitored/LineControl.h"
#include "link/monitored/MonitoredComPort.h"
#include "window/monitored/DeviceBox.h"

// Where the binding meets the system; tests replace each of them.
struct MonitoredSystem {
  std::unique_ptr<SerialPortEnumerator> enumerator;
  std::unique_ptr<DeviceEventSource> events;
  std::unique_ptr<LineControl> line;
  QString deviceDir = QStringLiteral("/dev");
  DeviceMonitor::ChangeCheck devicesChanged = {};  // none: every monitor tick re-reads the list
};

// The real system: the kernel's tty list, its device events, the driver's ioctls.
MonitoredSystem TheSystem();

class MonitoredBinding : public BuildBinding, public SettingsDialog {
 public:
  MonitoredBinding(MonitoredSystem system, Clock& clock);

  PortLink& Link() override { return nrComm_; }
  DeviceCounter* Monitor() override { return &nrCommMonitor_; }
  SettingsDialog* Settings() override { return this; }
  void Bind(TFormMain& form, BindingCommands& logic) override;
  void Show() override { nrComm_.ShowSettingsDialog(); }
  void SetInitialPort(const std::string& name) override;

  MonitoredComPort& nrComm() { return nrComm_; }
  DeviceCountMonitor& nrCommMonitor() { return nrCommMonitor_; }
  DeviceMonitor* Watch() { return watch_.get(); }  // once bound

 private:
  MonitoredSystem system_;
  MonitoredComPort nrComm_;
  DeviceCountMonitor nrCommMonitor_;
  std::unique_ptr<DeviceBoxBinding> deviceBox_;
  std::unique_ptr<DeviceMonitor> watch_;
};

std::unique_ptr<BuildBinding> MakeMonitoredBinding(TFormMain& form, Clock& clock);
std::unique_ptr<MonitoredBinding> MakeMonitoredBindingOn(MonitoredSystem system, Clock& clock);
