// What the serial build adds to the window: the serial port (or a serial
// device server named tcp://HOST:PORT) as the logic's link, the port and
// baud-rate selectors, the setup dialog, the receive processing's flag and
// device-loss handling.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "app/ProgramStart.h"
#include "app/RM4620/LineChoice.h"
#include "link/DeviceEvents.h"
#include "link/serial/SerialComPort.h"
#include "link/tcp/TcpLink.h"
#include "window/serial/ComSelector.h"

class QWidget;

class SerialBinding : public BuildBinding, public SettingsDialog {
 public:
  // Shows the setup dialog over the window; returns when it is closed.
  using DialogRunner = std::function<void(SerialComPort& port, QWidget* parent)>;

  SerialBinding(TFormMain& form, Clock& clock, std::unique_ptr<DeviceEventSource> events,
                QStringList portNames, DialogRunner runDialog);

  PortLink& Link() override { return line_; }
  SerialComPort& Port() { return port_; }
  TcpLink& Tcp() { return tcp_; }
  const LineChoice& Line() const { return line_; }
  SettingsDialog* Settings() override { return this; }
  void Bind(TFormMain& form, BindingCommands& logic) override;
  void Show() override { port_.ShowSettingsDialog(); }
  void SetInitialPort(const std::string& name) override;

  void ComBox_PortChange();
  void ComBox_BaudRateChange();
  // A name typed into the port selector and confirmed with Enter.
  void PortTyped();

 private:
  void ApplySelector(ComSelector& selector);
  void ChangePortSettings(const std::function<void()>& change);
  void RunSettingsDialog();
  void RefreshSelectors();

  TFormMain& form_;
  SerialComPort port_;
  TcpLink tcp_;
  LineChoice line_;
  std::unique_ptr<DeviceEventSource> events_;
  QStringList portNames_;
  DialogRunner runDialog_;
  ComSelector portSelector_;
  ComSelector baudRateSelector_;
};

// The program's binding: kernel device events, the system's ports read now.
std::unique_ptr<BuildBinding> MakeSerialBinding(TFormMain& form, Clock& clock);
