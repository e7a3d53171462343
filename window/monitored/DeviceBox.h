// The device selector of the monitored build: a drop-down list that shows the
// port's device list and selection and picks a device when the operator
// chooses an entry.
#pragma once

#include <QObject>
#include <functional>
#include <string>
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
  // While the port is the one named by ShowUnlisted and the system does not
  // list it, it follows as a last entry and is selected.
  void Reload();
  // A port named on the command line (any device path) is shown even though
  // the device list lacks it.
  void ShowUnlisted(const std::string& name);

 private:
  void OnPicked(int position);

  QComboBox& box_;
  MonitoredComPort& port_;
  ErrorSink showError_;
  std::string unlisted_;
};
