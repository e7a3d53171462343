#include "app/RM4620/SerialBinding.h"

#include <QComboBox>

#include "link/UeventSource.h"
#include "window/TFormMain.h"
#include "window/serial/SetupDialog.h"

SerialBinding::SerialBinding(TFormMain& form, Clock& clock,
                             std::unique_ptr<DeviceEventSource> events, QStringList portNames,
                             DialogRunner runDialog)
    : form_(form),
      port_(clock),
      events_(std::move(events)),
      portNames_(std::move(portNames)),
      runDialog_(std::move(runDialog)),
      portSelector_(*form.ComBox_Port(), ComSelector::Property::Port),
      baudRateSelector_(*form.ComBox_BaudRate(), ComSelector::Property::BaudRate) {}

void SerialBinding::Bind(TFormMain& form, BindingCommands& logic) {
  port_.SetOnRxBuf([&logic](const QByteArray&) { logic.NoteReceivedData(); });
  port_.SetOnDeviceLost([&logic] { logic.SerialDeviceLost(); });
  port_.SetSettingsDialog([this] { RunSettingsDialog(); });
  if (events_) events_->SetHandler([this](const DeviceEvent& e) { port_.NoticeDeviceEvent(e); });

  portSelector_.Bind(port_, portNames_);
  baudRateSelector_.Bind(port_, BaudRateChoices());
  QObject::connect(form.ComBox_Port(), &QComboBox::activated, &form, [this](int index) {
    portSelector_.Record(index);
    ComBox_PortChange();
  });
  QObject::connect(form.ComBox_BaudRate(), &QComboBox::activated, &form, [this](int index) {
    baudRateSelector_.Record(index);
    ComBox_BaudRateChange();
  });
}

void SerialBinding::SetInitialPort(const std::string& name) {
  port_.SetPortName(QString::fromStdString(name));
  portSelector_.IncludePortValue();
  RefreshSelectors();
}

void SerialBinding::ComBox_PortChange() {
  ApplySelector(portSelector_);
}
void SerialBinding::ComBox_BaudRateChange() {
  ApplySelector(baudRateSelector_);
}

// A change handler runs from the event loop, not inside an operator command
// of the logic, so a port error that ends it is shown here.
void SerialBinding::ApplySelector(ComSelector& selector) {
  try {
    port_.BeginUpdate();
    selector.ApplySettings();
    port_.EndUpdate();
  } catch (const PortError& e) {
    form_.ShowError(e.what());
  }
}

void SerialBinding::RunSettingsDialog() {
  try {
    runDialog_(port_, &form_);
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
