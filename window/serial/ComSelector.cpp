/*
 * Keeps a drop-down and one serial port setting in step through the text in recorded_. Until Bind
 * sets port_, showing and applying do nothing. Showing a value that the list holds also records
 * it, so applying without a new pick writes that entry's text back.
 */
#include "window/serial/ComSelector.h"

#include <QComboBox>

#include "link/serial/SerialComPort.h"

void ComSelector::Bind(SerialComPort& port, const QStringList& choices) {
  port_ = &port;
  box_.clear();
  box_.addItems(choices);
  UpdateSettings();
}

QString ComSelector::PortValue() const {
  const SerialSettings& s = port_->Settings();
  return property_ == Property::Port ? s.portName : s.BaudRateName();
}

void ComSelector::UpdateSettings() {
  if (port_ == nullptr) return;
  const int index = box_.findText(PortValue(), Qt::MatchFixedString);  // ignores case
  box_.setCurrentIndex(index);
  if (index >= 0) recorded_ = box_.itemText(index);
}

void ComSelector::IncludePortValue() {
  if (port_ == nullptr) return;
  const QString value = PortValue();
  if (!value.isEmpty() && box_.findText(value, Qt::MatchFixedString) < 0) box_.addItem(value);
  UpdateSettings();
}

void ComSelector::Record(int index) {
  // Index -1 means no selection and leaves the recorded text as it was.
  if (index >= 0) recorded_ = box_.itemText(index);
}

void ComSelector::ApplySettings() {
  if (port_ == nullptr || recorded_.isEmpty()) return;
  if (property_ == Property::Port) {
    port_->SetPortName(recorded_);
  } else {
    port_->SetBaudRateName(recorded_);
  }
}
