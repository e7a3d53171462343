#include "app/RM4620/SerialBinding.h"

#include <QComboBox>
#include <QLineEdit>

#include "link/UeventSource.h"
#include "window/TFormMain.h"
#include "window/serial/SetupDialog.h"

SerialBinding::SerialBinding(TFormMain& form, Clock& clock,
                             std::unique_ptr<DeviceEventSource> events, QStringList portNames,
                             DialogRunner runDialog)
    : form_(form),
      port_(clock),
      tcp_(clock),
      line_(port_, tcp_),
      events_(std::move(events)),
      portNames_(std::move(portNames)),
      runDialog_(std::move(runDialog)),
      portSelector_(*form.ComBox_Port(), ComSelector::Property::Port),
      baudRateSelector_(*form.ComBox_BaudRate(), ComSelector::Property::BaudRate) {}

void SerialBinding::Bind(TFormMain& form, BindingCommands& logic) {
  port_.SetOnRxBuf([&logic](const QByteArray&) { logic.NoteReceivedData(); });
  port_.SetOnDeviceLost([&logic] { logic.SerialDeviceLost(); });
  // A device server's connection that breaks is this build's lost device.
  tcp_.SetOnRxBuf([&logic](std::size_t) { logic.NoteReceivedData(); });
  tcp_.SetOnLost([&logic] { logic.SerialDeviceLost(); });
  port_.SetSettingsDialog([this] { RunSettingsDialog(); });
  if (events_) events_->SetHandler([this](const DeviceEvent& e) { port_.NoticeDeviceEvent(e); });

  portSelector_.Bind(port_, portNames_);
  baudRateSelector_.Bind(port_, BaudRateChoices());
  QObject::connect(form.ComBox_Port(), &QComboBox::activated, &form, [this](int index) {
    portSelector_.Record(index);
    ComBox_PortChange();
  });
  // The operator may also type a port: a device path or a device server's
  // tcp:// address. The list keeps what the system lists.
  form.ComBox_Port()->setEditable(true);
  form.ComBox_Port()->setInsertPolicy(QComboBox::NoInsert);
  QObject::connect(form.ComBox_Port()->lineEdit(), &QLineEdit::returnPressed, &form,
                   [this] { PortTyped(); });
  QObject::connect(form.ComBox_BaudRate(), &QComboBox::activated, &form, [this](int index) {
    baudRateSelector_.Record(index);
    ComBox_BaudRateChange();
  });
}

void SerialBinding::SetInitialPort(const std::string& name) {
  ChangePortSettings([&] { port_.SetPortName(QString::fromStdString(name)); });
  portSelector_.IncludePortValue();
  RefreshSelectors();
}

void SerialBinding::ComBox_PortChange() {
  ApplySelector(portSelector_);
}

// A name the list holds is taken by the selector's own activation.
void SerialBinding::PortTyped() {
  QComboBox& box = *form_.ComBox_Port();
  const QString name = box.currentText().trimmed();
  if (name.isEmpty() || box.findText(name, Qt::MatchFixedString) >= 0) return;
  portSelector_.RecordText(name);
  ComBox_PortChange();
  portSelector_.IncludePortValue();  // the name taken, or back to the one in use
}
void SerialBinding::ComBox_BaudRateChange() {
  ApplySelector(baudRateSelector_);
}

// A change handler runs from the event loop, not inside an operator command
// of the logic, so a port error that ends it is shown here.
void SerialBinding::ApplySelector(ComSelector& selector) {
  try {
    ChangePortSettings([&] { selector.ApplySettings(); });
  } catch (const PortError& e) {
    form_.ShowError(e.what());
  }
}

namespace {

bool IsTcpName(const QString& name) {
  return IsTcpAddressText(name.toStdString());
}

}  // namespace

// Runs a change of the port's settings. A name that moves the line between
// a serial port and a device server, or to another server, closes the link
// in use and connects the new one when it was connected, as a new serial
// port is reopened. A tcp:// text that is no address changes nothing.
void SerialBinding::ChangePortSettings(const std::function<void()>& change) {
  const QString before = port_.Settings().portName;
  const bool wasOpen = line_.IsOpen();
  port_.BeginUpdate();
  try {
    change();
  } catch (...) {
    port_.EndUpdate();
    throw;
  }
  const QString after = port_.Settings().portName;
  const bool switching = after != before && (IsTcpName(before) || IsTcpName(after));
  if (switching) {
    if (const auto error = LineChoice::NameError(after)) {
      port_.SetPortName(before);
      port_.EndUpdate();
      throw PortError(*error);
    }
    line_.Close();
  }
  port_.EndUpdate();  // a serial port just closed only records its settings
  if (!switching) return;
  line_.Select(after);
  if (wasOpen) line_.Open();
}

void SerialBinding::RunSettingsDialog() {
  try {
    ChangePortSettings([this] { runDialog_(port_, &form_); });
  } catch (const PortError&) {
    RefreshSelectors();
    throw;
  }
  RefreshSelectors();
}

void SerialBinding::RefreshSelectors() {
  portSelector_.UpdateSettings();
  baudRateSelector_.UpdateSettings();
}

std::unique_ptr<BuildBinding> MakeSerialBinding(TFormMain& form, Clock& clock) {
  return std::make_unique<SerialBinding>(
      form, clock, std::make_unique<UeventSource>(), SystemPortNames(),
      [](SerialComPort& port, QWidget* parent) { RunSetupDialog(port, parent); });
}
