/*
 * Keeps a combo box and a port in step both ways: the port's DeviceListChanged refills the box,
 * and a pick sets the port's device index. Rows follow DeviceNames, so a row number serves
 * directly as that index.
 */
#include "link/monitored/DeviceBox.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "link/monitored/MonitoredComPort.h"

DeviceBoxBinding::DeviceBoxBinding(QComboBox& box, MonitoredComPort& port, ErrorSink showError,
                                   QObject* parent)
    : QObject(parent), box_(box), port_(port), showError_(std::move(showError)) {
  connect(&port_, &MonitoredComPort::DeviceListChanged, this, &DeviceBoxBinding::Reload);
  // activated fires on the operator's choice, not on setCurrentIndex, so a refill cannot pick a
  // device.
  connect(&box_, &QComboBox::activated, this, &DeviceBoxBinding::OnPicked);
  Reload();
}

void DeviceBoxBinding::Reload() {
  const QSignalBlocker quiet(box_);
  box_.clear();
  for (const std::string& name : port_.DeviceNames()) box_.addItem(QString::fromStdString(name));
  box_.setCurrentIndex(port_.DeviceIndex());
}

void DeviceBoxBinding::OnPicked(int position) {
  try {
    port_.SetDeviceIndex(position);
  } catch (const PortError& e) {
    showError_(e.what());
  }
}
