// The device selector of the monitored build: a drop-down list that shows the
// port's device list and selection and picks a device when the operator
// chooses an entry.
#pragma once

#include <QObject>
#include <functional>
#include <string_view>

class MonitoredComPort;
class QComboBox;

class DeviceBoxBinding : public QObject {
  Q_OBJECT

 public:
  using ErrorSink = std::function<void(std::string_view text)>;

  // `showError` receives the error of a reopen that failed after a pick.
  DeviceBoxBinding(QComboBox& box, MonitoredComPort& port, ErrorSink showError,
                   QObject* parent = nullptr);

  // Entries = device names in list order; selection = the port's position.
  void Reload();

 private:
  void OnPicked(int position);

  QComboBox& box_;
  MonitoredComPort& port_;
  ErrorSink showError_;
};
