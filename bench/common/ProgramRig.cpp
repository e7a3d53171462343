/*
 * Builds the real program around a simulator's terminal and takes it down again. The constructor
 * creates the window first, lets AssembleProgram join it to the logic and to the binding made for
 * the chosen build, and then adds trends and diagnostics. The serial build gets the terminal's
 * path directly; the monitored build reaches it through a link in a temporary directory, which the
 * destructor removes after closing the port.
 */
#include "bench/common/ProgramRig.h"

#include <unistd.h>

#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/DiagnosticsStart.h"
#include "app/RM4620/SerialBinding.h"
#include "app/RM4620U/MonitoredBinding.h"

namespace {

// The enumerator lists this name, the link carries it and the constructor searches the device list
// for it, so all three must agree.
constexpr const char* kDeviceName = "ttyBENCH0";

class BenchDevices : public SerialPortEnumerator {
 public:
  explicit BenchDevices(bool withSystem) : withSystem_(withSystem) {}
  std::vector<std::string> ListPorts() override {
    std::vector<std::string> names;
    if (withSystem_) names = QtSerialPortEnumerator().ListPorts();
    // Comes after the system's ports, so its index varies and the constructor has to look it up by
    // name.
    names.emplace_back(kDeviceName);
    return names;
  }

 private:
  bool withSystem_;
};

// Device events never come: the simulator's terminal does not go away.
class NoDeviceEvents : public DeviceEventSource {
 public:
  void SetHandler(Handler) override {}
};

std::string MakeDeviceDir(const std::string& pty) {
  // mkdtemp writes the unique name into this array, so it must be writable; the returned string
  // copies it before the array goes away.
  char pattern[] = "/tmp/rm4620-bench-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) return {};
  const std::string link = std::string(dir) + "/" + kDeviceName;
  if (::symlink(pty.c_str(), link.c_str()) != 0) return {};
  return dir;
}

std::unique_ptr<BuildBinding> MakeBinding(BuildKind kind, TFormMain& form, Clock& clock,
                                          const std::string& pty, const std::string& deviceDir,
                                          bool withSystem) {
  if (kind == BuildKind::Serial) {
    auto binding = std::make_unique<SerialBinding>(form, clock, nullptr,
                                                   QStringList{QString::fromStdString(pty)},
                                                   SerialBinding::DialogRunner{});
    return binding;
  }
  return MakeMonitoredBindingOn(
      MonitoredSystem{
          .enumerator = std::make_unique<BenchDevices>(withSystem),
          .events = std::make_unique<NoDeviceEvents>(),
          .line = std::make_unique<KernelLineControl>(),
          .deviceDir = QString::fromStdString(deviceDir),
      },
      clock);
}

// `field` needs its colon, as each key is read up to white space: for "VmRSS: 20480 kB" the result
// is 20480. A field that is not found gives 0.
long StatusFieldKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == field) {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace

void ScaledClock::Sleep(std::chrono::milliseconds duration) {
  // A double keeps fractions: 5 ms at factor 0.5 waits 2.5 ms, and factor 0 skips the sleep.
  const auto wait = std::chrono::duration<double, std::milli>(double(duration.count()) * factor_);
  if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

ProgramRig::ProgramRig(BuildKind kind, const std::string& pty, Clock& clock, AcquisitionView* view,
                       Devices devices)
    : form(kind), deviceDir_(kind == BuildKind::Monitored ? MakeDeviceDir(pty) : std::string()) {
  // Set before the assembly, so that messages raised during it are collected too.
  form.SetErrorSink([this](const QString& text) { errors.push_back(text.toStdString()); });
  AssembledProgram program = AssembleProgram(
      form, clock,
      MakeBinding(kind, form, clock, pty, deviceDir_, devices == Devices::SystemAndBench), view);
  binding = std::move(program.binding);
  acq = std::move(program.acq);
  binding->SetInitialPort(pty);
  if (kind == BuildKind::Monitored) {
    auto& monitored = static_cast<MonitoredBinding&>(*binding);
    const auto& names = monitored.nrComm().DeviceNames();
    const auto found = std::find(names.begin(), names.end(), kDeviceName);
    monitored.nrComm().SetDeviceIndex(static_cast<int>(found - names.begin()));
  }
  trends = std::make_unique<TrendLauncher>(form);
  QString error;
  diagnostics = StartLineDiagnostics(form, *acq, {}, &error);
  if (diagnostics == nullptr) errors.push_back(error.toStdString());
  form.show();
}

ProgramRig::~ProgramRig() {
  acq->btnCloseComPortClick();
  if (!deviceDir_.empty()) {
    ::unlink((deviceDir_ + "/" + kDeviceName).c_str());
    ::rmdir(deviceDir_.c_str());
  }
}

bool ProgramRig::Connect() {
  // click() runs directly connected slots before it returns, so the link's state can be read at
  // once.
  form.btnOpenComPort()->click();
  return acq->Link().IsOpen();
}

void ProgramRig::SetBaudRate(int baud) {
  if (form.Kind() == BuildKind::Monitored)
    static_cast<MonitoredBinding&>(*binding).nrComm().SetBaudRate(baud);
  else
    static_cast<SerialBinding&>(*binding).Port().SetBaudRateName(QString::number(baud));
}

int ProgramRig::LogLineCount() const {
  return form.Memo()->LineCount();
}

long VmHwmKb() {
  return StatusFieldKb("VmHWM:");
}
long VmRssKb() {
  return StatusFieldKb("VmRSS:");
}
