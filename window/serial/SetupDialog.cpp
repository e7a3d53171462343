/*
 * Builds a form from a port's current settings and writes the choices back only on request. Static
 * tables pair each shown text with its Qt value and serve both directions: value to text when the
 * form is filled, text to value when it is applied. A text without a table entry leaves its
 * setting alone. RunSetupDialog ties the steps together: construct, run modally, then apply if
 * accepted.
 */
#include "window/serial/SetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "link/serial/SerialComPort.h"

namespace {

// Texts must be unique within a table, since ValueOf returns the first match. The same text may
// stand in two tables: "无" is both no parity and no flow control.
const std::pair<const char*, QSerialPort::DataBits> kDataBits[] = {{"5", QSerialPort::Data5},
                                                                   {"6", QSerialPort::Data6},
                                                                   {"7", QSerialPort::Data7},
                                                                   {"8", QSerialPort::Data8}};
const std::pair<const char*, QSerialPort::StopBits> kStopBits[] = {
    {"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop}, {"2", QSerialPort::TwoStop}};
// The words of the monitored build's settings dialog, so that both builds
// name a setting alike.
const std::pair<const char*, QSerialPort::Parity> kParity[] = {{"无", QSerialPort::NoParity},
                                                               {"奇", QSerialPort::OddParity},
                                                               {"偶", QSerialPort::EvenParity},
                                                               {"标志", QSerialPort::MarkParity},
                                                               {"空格", QSerialPort::SpaceParity}};
const std::pair<const char*, QSerialPort::FlowControl> kFlowControl[] = {
    {"硬件", QSerialPort::HardwareControl},
    {"软件", QSerialPort::SoftwareControl},
    {"无", QSerialPort::NoFlowControl}};
constexpr const char* kCustomFlow = "自定义";  // leaves the flow settings as they are

template <typename Value, std::size_t N>
QStringList NamesOf(const std::pair<const char*, Value> (&table)[N]) {
  QStringList names;
  for (const auto& entry : table) names << QString::fromUtf8(entry.first);
  return names;
}

// A value that the table lacks gives an empty string, which the flow control choice relies on.
template <typename Value, std::size_t N>
QString NameOf(const std::pair<const char*, Value> (&table)[N], Value value) {
  for (const auto& entry : table) {
    if (entry.second == value) return QString::fromUtf8(entry.first);
  }
  return {};
}

// The result points into the table itself, so it stays valid; null means that no entry has this
// text.
template <typename Value, std::size_t N>
const Value* ValueOf(const std::pair<const char*, Value> (&table)[N], const QString& name) {
  for (const auto& entry : table) {
    if (name == QString::fromUtf8(entry.first)) return &entry.second;
  }
  return nullptr;
}

}  // namespace

SetupDialog::SetupDialog(const SerialComPort& port, const QStringList& portNames, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("端口设置"));
  setObjectName(QStringLiteral("Setup"));
  // The form has to be the first item of this layout before any AddChoice call, because AddChoice
  // finds it with itemAt(0).
  new QVBoxLayout(this);
  auto* form = new QFormLayout;
  static_cast<QVBoxLayout*>(layout())->addLayout(form);
  const SerialSettings& s = port.Settings();
  port_ = AddChoice("Port", "端口", portNames, s.portName);
  port_->setEditable(true);  // also a full device path, e.g. a /dev/serial/by-id link
  // The current name may be missing from the list, which leaves no entry selected, so the text is
  // set on its own.
  port_->setEditText(s.portName);
  baudRate_ = AddChoice("Baud rate", "波特率", BaudRateChoices(), s.BaudRateName());
  dataBits_ = AddChoice("Data bits", "数据位", NamesOf(kDataBits), NameOf(kDataBits, s.dataBits));
  stopBits_ = AddChoice("Stop bits", "停止位", NamesOf(kStopBits), NameOf(kStopBits, s.stopBits));
  parity_ = AddChoice("Parity", "校验", NamesOf(kParity), NameOf(kParity, s.parity));
  // A flow control value outside the table yields an empty name and is shown as kCustomFlow.
  // ApplyTo then finds no value for that text and does not call SetFlowControl.
  QString flow = NameOf(kFlowControl, s.flowControl);
  flowControl_ = AddChoice("Flow control", "流控", NamesOf(kFlowControl) << kCustomFlow,
                           flow.isEmpty() ? QString::fromUtf8(kCustomFlow) : flow);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout()->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QComboBox* SetupDialog::AddChoice(const char* name, const char* label, const QStringList& choices,
                                  const QString& current) {
  auto* box = new QComboBox(this);
  box->setObjectName(QString::fromLatin1(name));
  box->addItems(choices);
  // Without a match findText gives -1 and the box shows no selection; ApplyTo then skips that
  // setting unless the operator picks an entry.
  box->setCurrentIndex(box->findText(current));
  static_cast<QFormLayout*>(layout()->itemAt(0)->layout())->addRow(QString::fromUtf8(label), box);
  return box;
}

void SetupDialog::ApplyTo(SerialComPort& port) const {
  port.BeginUpdate();
  // Read as text, not by index, because a typed name need not be in the list; a blank one keeps
  // the port's name.
  const QString name = port_->currentText().trimmed();
  if (!name.isEmpty()) port.SetPortName(name);
  if (baudRate_->currentIndex() >= 0) port.SetBaudRateName(baudRate_->currentText());
  // For example, "8" finds the last entry and sets Data8, while an empty text gives null and sets
  // nothing.
  if (const auto* bits = ValueOf(kDataBits, dataBits_->currentText())) port.SetDataBits(*bits);
  if (const auto* bits = ValueOf(kStopBits, stopBits_->currentText())) port.SetStopBits(*bits);
  if (const auto* parity = ValueOf(kParity, parity_->currentText())) port.SetParity(*parity);
  if (const auto* flow = ValueOf(kFlowControl, flowControl_->currentText())) {
    port.SetFlowControl(*flow);
  }
  port.EndUpdate();
}

bool RunSetupDialog(SerialComPort& port, QWidget* parent) {
  SetupDialog dialog(port, SystemPortNames(), parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The dialog's constructor takes the port as const, so the port is first changed here; an
  // exception from this call passes on to the caller.
  dialog.ApplyTo(port);
  return true;
}
