// Program start, shared by both executables: the application, the main window
// and its logic, the build's port binding, the message loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "acquisition/Acquisition.h"

class QWidget;
class TFormMain;

class BuildBinding {  // what each build adds: its port link and selectors
 public:
  virtual ~BuildBinding() = default;
  virtual PortLink& Link() = 0;
  virtual DeviceCounter* Monitor() { return nullptr; }
  // Runs once the window and its logic exist, before the window is shown:
  // binds the port selectors, device events and the build's creation steps.
  virtual void Bind(TFormMain& form, Acquisition& acq) = 0;
  // The port named on the command line (any device path), set after the
  // window's creation so that it replaces the design's default port.
  virtual void SetInitialPort(const std::string& name) { static_cast<void>(name); }
};

using BindingFactory = std::function<std::unique_ptr<BuildBinding>(TFormMain&)>;

// Runs the program until the operator closes the window; returns its exit code.
int RunProgram(int argc, char** argv, BuildKind kind, const BindingFactory& makeBinding);

// Places the window centred on the primary screen.
void CentreOnPrimaryScreen(QWidget& window);
