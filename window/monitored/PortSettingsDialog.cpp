/*
 * Builds a modal form from a set of port settings and reads the operator's choice back. Combo-box
 * entries carry their values as item data, so Show and Chosen work by value, not by position or
 * label; the baud rate can also be free text. The constructor fills the lists before it calls
 * Show, which searches them.
 */
#include "window/monitored/PortSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QVBoxLayout>

namespace {

constexpr qint32 kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Selects the entry carrying `value`; returns false when there is none.
bool SelectData(QComboBox* box, int value) {
  const int index = box->findData(value);
  if (index < 0) return false;
  box->setCurrentIndex(index);
  return true;
}

}  // namespace

PortSettingsDialog::PortSettingsDialog(const PortSettings& current, const QString& portName,
                                       QWidget* parent)
    : QDialog(parent),
      baudRate_(new QComboBox(this)),
      dataBits_(new QComboBox(this)),
      parity_(new QComboBox(this)),
      stopBits_(new QComboBox(this)),
      rs485_(new QCheckBox(QStringLiteral("RS-485 收发自动切换"), this)) {
  setWindowTitle(QStringLiteral("%1 端口设置").arg(portName));
  baudRate_->setEditable(true);  // any rate the adapter takes
  // Unfinished text, such as an empty field, can still be there when OK is pressed, so Chosen
  // checks the number again.
  baudRate_->setValidator(new QIntValidator(1, 4000000, baudRate_));
  for (qint32 rate : kBaudRates) baudRate_->addItem(QString::number(rate), rate);
  // Data5 to Data8 have the values 5 to 8, so one number serves as label and as data.
  for (int bits = QSerialPort::Data5; bits <= QSerialPort::Data8; ++bits)
    dataBits_->addItem(QString::number(bits), bits);
  parity_->addItem(QStringLiteral("无"), QSerialPort::NoParity);
  parity_->addItem(QStringLiteral("奇"), QSerialPort::OddParity);
  parity_->addItem(QStringLiteral("偶"), QSerialPort::EvenParity);
  parity_->addItem(QStringLiteral("标志"), QSerialPort::MarkParity);
  parity_->addItem(QStringLiteral("空格"), QSerialPort::SpaceParity);
  stopBits_->addItem(QStringLiteral("1"), QSerialPort::OneStop);
  // Positions do not follow the enum values: this second entry carries 3, the third carries 2.
  stopBits_->addItem(QStringLiteral("1.5"), QSerialPort::OneAndHalfStop);
  stopBits_->addItem(QStringLiteral("2"), QSerialPort::TwoStop);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("波特率"), baudRate_);
  form->addRow(QStringLiteral("数据位"), dataBits_);
  form->addRow(QStringLiteral("校验"), parity_);
  form->addRow(QStringLiteral("停止位"), stopBits_);
  form->addRow(rs485_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  Show(current);
}

std::optional<PortSettings> PortSettingsDialog::Ask(const PortSettings& current,
                                                    const QString& portName, QWidget* parent) {
  PortSettingsDialog dialog(current, portName, parent);
  // exec runs its own event loop until the dialog closes; `current` is not written to, so Cancel
  // has nothing to undo.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

void PortSettingsDialog::Show(const PortSettings& settings) {
  // A rate without an entry, such as 250000, goes into the edit field as text, from which Chosen
  // reads it back.
  if (!SelectData(baudRate_, settings.baudRate))
    baudRate_->setEditText(QString::number(settings.baudRate));
  SelectData(dataBits_, settings.dataBits);
  SelectData(parity_, settings.parity);
  SelectData(stopBits_, settings.stopBits);
  rs485_->setChecked(settings.rs485);
}

PortSettings PortSettingsDialog::Chosen() const {
  PortSettings chosen;
  bool isNumber = false;
  // The text comes first because typing does not select an entry: 250000 typed over 9600 gives
  // 250000. An emptied field fails toInt, and the selected entry's 9600 is used.
  const qint32 typed = baudRate_->currentText().toInt(&isNumber);
  chosen.baudRate = isNumber && typed > 0 ? typed : baudRate_->currentData().toInt();
  chosen.dataBits = static_cast<QSerialPort::DataBits>(dataBits_->currentData().toInt());
  chosen.parity = static_cast<QSerialPort::Parity>(parity_->currentData().toInt());
  chosen.stopBits = static_cast<QSerialPort::StopBits>(stopBits_->currentData().toInt());
  chosen.rs485 = rs485_->isChecked();
  return chosen;
}
