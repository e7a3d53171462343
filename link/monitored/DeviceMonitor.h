// The monitored build's watch over its line: the 100 ms device count, the
// reaction to serial devices coming and going, and the port's error
// notifications. Each ends automatic refreshing when the line may be gone.
#pragma once

#include <QObject>
#include <functional>
#include <string_view>

#include "link/DeviceEvents.h"
#include "seams/BindingCommands.h"
#include "seams/DeviceCounter.h"

class MonitoredComPort;
class QTimer;

class DeviceMonitor : public QObject {
  Q_OBJECT

 public:
  using ErrorSink = std::function<void(std::string_view text)>;

  // Connects the monitor timer's ticks, the device events and the port's
  // error notifications. `showError` receives the error of a failed reopen.
  DeviceMonitor(BindingCommands& logic, MonitoredComPort& nrComm, DeviceCounter& nrCommMonitor,
                DeviceEventSource& events, QTimer& timerMonitor, ErrorSink showError,
                QObject* parent = nullptr);
  ~DeviceMonitor() override;
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  // A quick test the tick makes before re-reading the device list: false
  // when no device can have come or gone since its previous call. Without
  // one, every tick re-reads the list.
  using ChangeCheck = std::function<bool()>;
  void SetChangeCheck(ChangeCheck check) { changeCheck_ = std::move(check); }

  void TimerMonitorTimer();
  void DeviceChange(const DeviceEvent& event);
  void nrCommCommError(quint32 commCode, quint32 sysError);
  void nrCommFatalError(quint32 errorCode, quint32 detail, const QString& message);

 private:
  // Reloads the port's list and keeps its device by name while it is
  // listed; a vanished device closes the port and the selection takes the
  // device now at its position, never opened by itself.
  void FollowSelection();
  void PortClosedByItself();
  // True when the reopen succeeded.
  bool Reopen(int position);

  BindingCommands& logic_;
  MonitoredComPort& nrComm_;
  DeviceCounter& nrCommMonitor_;
  DeviceEventSource& events_;
  ErrorSink showError_;
  ChangeCheck changeCheck_;
  int lastCount_ = -1;  // of the latest full read by a tick or a device event
  int quietTicks_ = 0;  // ticks since then that relied on the quick test
};
