// The monitored port's settings dialog: baud rate, data bits, parity, stop
// bits and RS-485 direction control. Cancel leaves everything as it was.
#pragma once

#include <QDialog>
#include <optional>

#include "link/monitored/PortSettings.h"

class QCheckBox;
class QComboBox;

class PortSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  PortSettingsDialog(const PortSettings& current, const QString& portName,
                     QWidget* parent = nullptr);

  // Runs the dialog modally; the chosen settings on OK, nothing on Cancel.
  static std::optional<PortSettings> Ask(const PortSettings& current, const QString& portName,
                                         QWidget* parent);

  PortSettings Chosen() const;

  QComboBox* BaudRateBox() const { return baudRate_; }
  QComboBox* DataBitsBox() const { return dataBits_; }
  QComboBox* ParityBox() const { return parity_; }
  QComboBox* StopBitsBox() const { return stopBits_; }
  QCheckBox* Rs485Box() const { return rs485_; }

 private:
  void Show(const PortSettings& settings);

  QComboBox* baudRate_;
  QComboBox* dataBits_;
  QComboBox* parity_;
  QComboBox* stopBits_;
  QCheckBox* rs485_;
};
