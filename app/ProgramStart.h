// Program start, shared by both executables: the application, the main window
// and its logic, the build's port binding, the message loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "acquisition/Acquisition.h"

class QWidget;
class TFormMain;

class BuildBinding {  // what each build adds: its port link, selectors and dialogs
 public:
  virtual ~BuildBinding() = default;
  virtual PortLink& Link() = 0;
  virtual DeviceCounter* Monitor() { return nullptr; }
  virtual SettingsDialog* Settings() { return nullptr; }
  // Runs once the window and its logic exist, before the window is shown:
  // binds the port selectors, device events and the build's creation steps.
  // The binding reaches the logic through `logic` only.
  virtual void Bind(TFormMain& form, BindingCommands& logic) = 0;
  // The port named on the command line (any device path), set after the
  // window's creation so that it replaces the design's default port.
  virtual void SetInitialPort(const std::string& name) { static_cast<void>(name); }
};

// Makes a build's binding for the window; its links take their time from `clock`.
using BindingFactory = std::function<std::unique_ptr<BuildBinding>(TFormMain&, Clock&)>;

// The pieces of a running program besides its window.
template <typename Binding = BuildBinding>
struct AssembledProgram {
  std::unique_ptr<Binding> binding;
  std::unique_ptr<Acquisition> acq;
};

// The one sequence that makes a running program of a window and its build's
// binding: the logic on the binding's link, the window attached to it, the
// binding bound, the logic's creation step. `view` stands between the logic
// and the window when given (measuring rigs). The executables, the window
// tests, the benches and the rigs all assemble through it.
template <typename Binding>
AssembledProgram<Binding> AssembleProgram(TFormMain& form, Clock& clock,
                                          std::unique_ptr<Binding> binding,
                                          AcquisitionView* view = nullptr);

// Runs the program until the operator closes the window; returns its exit code.
int RunProgram(int argc, char** argv, BuildKind kind, const BindingFactory& makeBinding);

// The application's name, version, icon, Qt's own texts in Chinese and the
// fonts, once the application object exists.
void SetUpApplication(BuildKind kind);

// Places the window centred on the primary screen.
void CentreOnPrimaryScreen(QWidget& window);
// Centres the window on the primary screen at its design size; a window that
// would not fit the screen's available area (a large scale factor on a small
// screen) opens at the largest size that fits, in fit mode, so that its
// title bar and buttons are on the screen.
void PlaceOnScreen(TFormMain& window);

// Defined here so that every binding type can be assembled; TFormMain is
// complete wherever a program is assembled.
#include "window/TFormMain.h"

template <typename Binding>
AssembledProgram<Binding> AssembleProgram(TFormMain& form, Clock& clock,
                                          std::unique_ptr<Binding> binding, AcquisitionView* view) {
  auto acq =
      std::make_unique<Acquisition>(form.Kind(), binding->Link(), view != nullptr ? *view : form,
                                    clock, binding->Monitor(), binding->Settings());
  form.Attach(*acq, clock);
  binding->Bind(form, *acq);
  acq->FormCreate();
  return {std::move(binding), std::move(acq)};
}
