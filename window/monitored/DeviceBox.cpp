/*
 * Keeps a drop-down list in step with a port's device list: a change on the port rebuilds the
 * entries, and a pick goes back to the port as a device index.
 */
#include "window/monitored/DeviceBox.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "link/monitored/MonitoredComPort.h"

DeviceBoxBinding::DeviceBoxBinding(QComboBox& box, MonitoredComPort& port, ErrorSink showError,
                                   QObject* parent)
    : QObject(parent), box_(box), port_(port), showError_(std::move(showError)) {
  connect(&port_, &MonitoredComPort::DeviceListChanged, this, &DeviceBoxBinding::Reload);
  connect(&box_, &QComboBox::activated, this, &DeviceBoxBinding::OnPicked);
  Reload();
}

void DeviceBoxBinding::Reload() {
  // Clearing and refilling move the current index; blocked signals keep those moves from the box's
  // listeners.
  const QSignalBlocker quiet(box_);
  box_.clear();
  for (const std::string& name : port_.DeviceNames()) box_.addItem(QString::fromStdString(name));
  int selected = port_.DeviceIndex();
  // With three listed devices the unlisted port goes to position 3, just past the device indices,
  // where OnPicked ignores it.
  if (selected < 0 && !unlisted_.empty() && port_.PortName() == unlisted_) {
    box_.addItem(QString::fromStdString(unlisted_));
    selected = box_.count() - 1;
  }
  box_.setCurrentIndex(selected);
}

void DeviceBoxBinding::ShowUnlisted(const std::string& name) {
  unlisted_ = name;
  Reload();
}

void DeviceBoxBinding::OnPicked(int position) {
  // The unlisted entry is the port already; picking it changes nothing.
  if (position >= port_.DeviceCount()) return;
  try {
    port_.SetDeviceIndex(position);
  } catch (const PortError& e) {
    showError_(e.what());
  }
}
