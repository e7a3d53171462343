// The port's settings dialog (端口设置): port, baud rate, data bits, stop
// bits, parity and flow control, applied together on OK; Cancel changes
// nothing. Its choices keep English object names ("Port", "Baud rate", ...).
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class SerialComPort;

class SetupDialog : public QDialog {
  Q_OBJECT

 public:
  SetupDialog(const SerialComPort& port, const QStringList& portNames, QWidget* parent = nullptr);

  // Writes the six choices into the port in one update bracket; a new port
  // name reopens an open port. Throws PortError when that fails.
  void ApplyTo(SerialComPort& port) const;

  QComboBox* PortBox() const { return port_; }
  QComboBox* BaudRateBox() const { return baudRate_; }
  QComboBox* DataBitsBox() const { return dataBits_; }
  QComboBox* StopBitsBox() const { return stopBits_; }
  QComboBox* ParityBox() const { return parity_; }
  QComboBox* FlowControlBox() const { return flowControl_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

 private:
  // `name` is the box's object name, `label` the text the operator reads.
  QComboBox* AddChoice(const char* name, const char* label, const QStringList& choices,
                       const QString& current);

  QComboBox* port_ = nullptr;
  QComboBox* baudRate_ = nullptr;
  QComboBox* dataBits_ = nullptr;
  QComboBox* stopBits_ = nullptr;
  QComboBox* parity_ = nullptr;
  QComboBox* flowControl_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

// Shows the dialog modally over `parent`; applies it when the operator
// confirms. Returns whether it was confirmed.
bool RunSetupDialog(SerialComPort& port, QWidget* parent);
