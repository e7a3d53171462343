// The RM4620U window as the program assembles it (window, logic and the
// monitored binding), on a private device directory with a device list,
// device events and driver answers that the test controls.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramStart.h"
#include "app/RM4620U/MonitoredBinding.h"
#include "tests/acquisition/BenchFakes.h"
#include "tests/acquisition/Replies.h"
#include "tests/link/RealClock.h"
#include "tests/link/monitored/PtyBench.h"
#include "window/TFormMain.h"

namespace pty_bench {

class WindowRig {
 public:
  // `plugged` get a pty each; `listedOnly` are listed without a device node.
  explicit WindowRig(const std::vector<std::string>& plugged,
                     const std::vector<std::string>& listedOnly = {}) {
    for (const std::string& name : plugged) Plug(name);
    for (const std::string& name : listedOnly) devices->Add(name);
    auto made = MakeMonitoredBindingOn(
        MonitoredSystem{
            .enumerator = std::move(ownedDevices_),
            .events = std::move(ownedEvents_),
            .line = std::move(ownedLine_),
            .deviceDir = dir.Path(),
        },
        clock);
    form.SetErrorSink([this](const QString& text) { errors.push_back(text.toStdString()); });
    AssembledProgram<MonitoredBinding> program = AssembleProgram(form, clock, std::move(made));
    binding = std::move(program.binding);
    acq = std::move(program.acq);
    // A refresh tick must never run behind a test's back.
    form.TimerAutoRefresh()->setInterval(24 * 3600 * 1000);
  }

  // A device with the four instruments answering on its line.
  Pty& Plug(const std::string& name) {
    Pty& pair = dir.Plug(name);
    dir.Peer(name).AnswerAll([](Transaction t) { return replies::GoodReply(t, kReplyBase); });
    devices->Add(name);
    return pair;
  }
  static constexpr uint16_t kReplyBase = 100;

  MonitoredComPort& Port() { return binding->nrComm(); }
  QComboBox& Box() { return *form.nrDeviceBox(); }

  // The operator picks an entry of the device selector.
  void Pick(const std::string& name) {
    const int position = Box().findText(QString::fromStdString(name));
    Box().setCurrentIndex(position);
    emit Box().activated(position);
  }
  void Connect() { form.btnOpenComPort()->click(); }
  void ToggleAutoRefresh() { form.btnAuotRefresh()->click(); }
  void Tick() { binding->Watch()->TimerMonitorTimer(); }
  void Notify(DeviceEvent::Kind kind, const std::string& name) {
    events->Raise({kind, "tty", name, "/dev/" + name});
  }

  std::vector<std::string> BoxEntries() {
    std::vector<std::string> entries;
    for (int i = 0; i < Box().count(); ++i) entries.push_back(Box().itemText(i).toStdString());
    return entries;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    const QString text = form.Memo()->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
  }
  long LinesEqualTo(std::string_view text) const {
    const std::vector<std::string> lines = Log();
    return std::count(lines.begin(), lines.end(), text);
  }

 private:
  std::unique_ptr<FakeEnumerator> ownedDevices_ = std::make_unique<FakeEnumerator>();
  std::unique_ptr<ManualDeviceEventSource> ownedEvents_ =
      std::make_unique<ManualDeviceEventSource>();
  std::unique_ptr<FakeLineControl> ownedLine_ = std::make_unique<FakeLineControl>();

 public:
  DeviceDir dir;
  FakeEnumerator* devices = ownedDevices_.get();
  ManualDeviceEventSource* events = ownedEvents_.get();
  FakeLineControl* line = ownedLine_.get();
  TFormMain form{BuildKind::Monitored};
  UnsleepingClock clock;
  std::unique_ptr<MonitoredBinding> binding;
  std::unique_ptr<Acquisition> acq;
  std::vector<std::string> errors;
};

}  // namespace pty_bench
