// Both builds' windows on the simulator's line when the line goes away and
// when another program holds it: a lost device is let go at once (its lock
// file and its descriptor), so that 连接 on the restored line works at the
// first click; a port is locked as the device itself, whatever name leads to
// it, and a refusal says in Chinese who holds it; a missing device says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "app/RM4620/SerialBinding.h"
#include "app/RM4620U/MonitoredBinding.h"
#include "display/OperatorLog.h"
#include "link/HeldLockFile.h"
#include "link/PortTrouble.h"
#include "tests/link/monitored/PtyBench.h"
#include "tests/link/serial/QtLoop.h"
#include "tools/sim/SimLauncher.h"
#include "window/TFormMain.h"

namespace {

using pty_bench::FakeEnumerator;
using pty_bench::FakeLineControl;

QString Text(std::string_view line) {
  return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

bool SpinUntil(const std::function<bool()>& done, int ms = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) SpinFor(10);
  return done();
}

bool LockFileExists(const QString& device) {
  for (const QString& path : LockFileCandidates(device))
    if (QFile::exists(path)) return true;
  return false;
}

// Whether the device's lock file names `pid` (a file left by a program that
// died may be there before).
bool LockFileOf(const QString& device, qint64 pid) {
  for (const QString& path : LockFileCandidates(device)) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == pid)
      return true;
  }
  return false;
}

// Whether this process still has the device open.
bool HoldsDescriptor(const QString& device) {
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QFileInfo& fd :
       fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget() == device) return true;
  return false;
}

// One window of either build, assembled as the program assembles it, on the
// real clock; every message box it would show is kept instead.
struct Console {
  explicit Console(BuildKind kind) : form((App(), kind)) {
    std::unique_ptr<BuildBinding> made;
    if (kind == BuildKind::Serial) {
      made =
          std::make_unique<SerialBinding>(form, clock, std::make_unique<ManualDeviceEventSource>(),
                                          QStringList{}, [](SerialComPort&, QWidget*) {});
    } else {
      made = MakeMonitoredBindingOn(
          MonitoredSystem{.enumerator = std::make_unique<FakeEnumerator>(),
                          .events = std::make_unique<ManualDeviceEventSource>(),
                          .line = std::make_unique<FakeLineControl>()},
          clock);
    }
    form.SetErrorSink([this](const QString& text) { errors << text; });
    auto program = AssembleProgram(form, clock, std::move(made));
    binding = std::move(program.binding);
    acq = std::move(program.acq);
  }
  QStringList Log() const { return form.Memo()->toPlainText().split('\n', Qt::SkipEmptyParts); }
  qsizetype Count(std::string_view line) const { return Log().count(Text(line)); }
  bool ShowsClosed() const {
    return form.btnOpenComPort()->isEnabled() && !form.btnCloseComPort()->isEnabled();
  }
  void Connect() { form.btnOpenComPort()->click(); }
  void Refresh() { form.btnRefresh()->click(); }

  TFormMain form;
  SteadyClock clock;
  std::unique_ptr<BuildBinding> binding;
  std::unique_ptr<Acquisition> acq;
  QStringList errors;
};

enum class Loss { SimulatorKilled, LineDropped, ServerClosed };

struct LossCase {
  const char* name;
  BuildKind kind;
  Loss loss;
};

class DeviceLoss : public testing::TestWithParam<LossCase> {};

// The line goes away under a connected window: the window shows the port
// closed, the lock file and the descriptor are gone, and once the line is
// back one click on 连接 opens it and reads the ratios, with no message box.
TEST_P(DeviceLoss, LetsTheDeviceGoAndConnectsAgainAtTheFirstClick) {
  const LossCase& c = GetParam();
  QTemporaryDir dir;
  const QString link = dir.filePath("line");
  const bool tcp = c.loss == Loss::ServerClosed;
  std::vector<std::string> args{"--seed", "5"};
  if (tcp) {
    args.insert(args.end(), {"--tcp", "0"});
  } else {
    args.insert(args.end(), {"--link", link.toStdString()});
  }
  if (c.loss != Loss::SimulatorKilled) args.insert(args.end(), {"--fault", "*:drop:6"});
  auto sim = std::make_unique<SimLauncher>();
  ASSERT_TRUE(sim->Start(SimProgram(), args));
  const QString port = tcp ? QString::fromStdString(sim->Pty()) : link;

  Console w(c.kind);
  w.binding->SetInitialPort(port.toStdString());
  w.Connect();
  ASSERT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
  ASSERT_EQ(w.Count(LogText::kU3ACRatiosRead), 1) << w.Log().join('|').toStdString();
  const QString device = DeviceOf(link);
  if (!tcp) {
    ASSERT_TRUE(LockFileExists(device));
    ASSERT_TRUE(HoldsDescriptor(device));
  }

  if (c.loss == Loss::SimulatorKilled) {
    sim->WaitForExit(std::chrono::milliseconds(0));  // SIGKILL: no orderly close
  } else {
    // The simulator serves six requests, then closes the line and ends.
    for (int i = 0; i < 10 && !w.ShowsClosed(); ++i) w.Refresh();
    EXPECT_EQ(sim->WaitForExit(std::chrono::seconds(10)), 0);
  }
  ASSERT_TRUE(SpinUntil([&] { return w.ShowsClosed() && !w.binding->Link().IsOpen(); }))
      << w.Log().join('|').toStdString();
  if (!tcp) {
    EXPECT_TRUE(SpinUntil([&] { return !LockFileExists(device) && !HoldsDescriptor(device); }))
        << "the lost device is still held";
  }

  // The line comes back where it was; the operator connects once.
  std::vector<std::string> again{"--seed", "6"};
  if (tcp) {
    again.insert(again.end(), {"--tcp", port.section(':', -1).toStdString()});
  } else {
    again.insert(again.end(), {"--link", link.toStdString()});
  }
  sim = std::make_unique<SimLauncher>();
  ASSERT_TRUE(sim->Start(SimProgram(), again));
  w.errors.clear();
  w.Connect();
  EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
  EXPECT_EQ(w.Count(LogText::kU3ACRatiosRead), 2) << w.Log().join('|').toStdString();
  EXPECT_FALSE(w.ShowsClosed());
  const qsizetype polled = w.Count(LogText::kUDCUpdated);
  w.Refresh();
  EXPECT_EQ(w.Count(LogText::kUDCUpdated), polled + 1) << w.Log().join('|').toStdString();
  EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
  w.binding->Link().Close();
  EXPECT_EQ(sim->Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, DeviceLoss,
    testing::Values(LossCase{"RM4620_SimulatorKilled", BuildKind::Serial, Loss::SimulatorKilled},
                    LossCase{"RM4620U_SimulatorKilled", BuildKind::Monitored,
                             Loss::SimulatorKilled},
                    LossCase{"RM4620_LineDropped", BuildKind::Serial, Loss::LineDropped},
                    LossCase{"RM4620U_LineDropped", BuildKind::Monitored, Loss::LineDropped},
                    LossCase{"RM4620_ServerClosed", BuildKind::Serial, Loss::ServerClosed}),
    [](const testing::TestParamInfo<LossCase>& info) { return info.param.name; });

// ---- a port another program holds ----

// A second process that holds the line: a console program (which locks it
// the way both builds do), or a plain program with the device open and an
// advisory lock on it but no lock file.
class Holder {
 public:
  ~Holder() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(10000)) process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool StartConsole(const QString& program, const QString& port) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(env);
    process_.start(QString(RM4620_PROGRAM_DIR) + "/" + program, {"--port", port, "--connect"});
    return process_.waitForStarted(10000) &&
           SpinUntil([&] { return LockFileOf(DeviceOf(port), process_.processId()); });
  }
  bool StartPlain(const QString& path) {
    process_.start("/usr/bin/python3", {"-c",
                                        "import fcntl, os, sys, time\n"
                                        "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                        "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                                        "print('held', flush=True)\n"
                                        "time.sleep(120)\n",
                                        path});
    return process_.waitForStarted(10000) && process_.waitForReadyRead(10000);
  }
  qint64 Pid() const { return process_.processId(); }

 private:
  QProcess process_;
};

enum class Name { Link, Own };

struct HeldCase {
  const char* name;
  const char* holder;  // a console program, or "" for a plain program
  Name holderPort;
  BuildKind console;
  Name consolePort;
  const char* holderName;  // as the system names the holding process
};

class HeldPort : public testing::TestWithParam<HeldCase> {};

// Two consoles on one line, one through a symbolic link and one on the
// terminal's own path, or a plain program holding it: the second is
// refused, and its message keeps the component's text first and then names
// the holder, with its process id.
TEST_P(HeldPort, TheSecondIsRefusedNamingTheHolder) {
  App();  // the waits for the holder run the event loop
  const HeldCase& c = GetParam();
  QTemporaryDir dir;
  const QString link = dir.filePath("line");
  SimLauncher sim;
  ASSERT_TRUE(sim.Start(SimProgram(), {"--link", link.toStdString()}));
  const QString own = DeviceOf(link);
  ASSERT_NE(own, link);
  const auto pathOf = [&](Name n) { return n == Name::Link ? link : own; };

  Holder holder;
  if (*c.holder != '\0') {
    ASSERT_TRUE(holder.StartConsole(c.holder, pathOf(c.holderPort)));
  } else {
    ASSERT_TRUE(holder.StartPlain(pathOf(c.holderPort)));
  }

  Console w(c.console);
  w.binding->SetInitialPort(pathOf(c.consolePort).toStdString());
  w.Connect();
  ASSERT_EQ(w.errors.size(), 1) << w.Log().join('|').toStdString();
  const QStringList lines = w.errors[0].split('\n');
  ASSERT_EQ(lines.size(), 2) << w.errors[0].toStdString();
  if (c.console == BuildKind::Serial) {
    EXPECT_TRUE(lines[0] == "Unable to open com port (Error: 16)" ||
                lines[0] == "Unable to open com port (Error: 11)")
        << lines[0].toStdString();
  } else {
    EXPECT_EQ(lines[0], QString("Device \"%1\" Open Error !!!\rDevice or resource busy")
                            .arg(pathOf(c.consolePort)));
  }
  EXPECT_FALSE(w.errors[0].contains("ermission")) << w.errors[0].toStdString();
  EXPECT_TRUE(lines[1].contains(
      QStringLiteral("正被程序 %1（进程号 %2）占用").arg(c.holderName).arg(holder.Pid())))
      << lines[1].toStdString();
  EXPECT_FALSE(w.binding->Link().IsOpen());
  EXPECT_EQ(w.Count(LogText::kU3ACRatiosRead), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldPort,
    testing::Values(HeldCase{"RM4620_OnTheLink_RM4620U_OnTheDevice", "RM4620", Name::Link,
                             BuildKind::Monitored, Name::Own, "RM4620"},
                    HeldCase{"RM4620U_OnTheDevice_RM4620_OnTheLink", "RM4620U", Name::Own,
                             BuildKind::Serial, Name::Link, "RM4620U"},
                    HeldCase{"RM4620_OnTheDevice_RM4620_OnTheLink", "RM4620", Name::Own,
                             BuildKind::Serial, Name::Link, "RM4620"},
                    HeldCase{"RM4620U_OnTheLink_RM4620U_OnTheDevice", "RM4620U", Name::Link,
                             BuildKind::Monitored, Name::Own, "RM4620U"},
                    HeldCase{"APlainProgram_RM4620", "", Name::Own, BuildKind::Serial, Name::Link,
                             "python3"},
                    HeldCase{"APlainProgram_RM4620U", "", Name::Link, BuildKind::Monitored,
                             Name::Own, "python3"}),
    [](const testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

class MissingDevice : public testing::TestWithParam<BuildKind> {};

// A device that does not exist: the component's text, then what to check.
// The name is the test's own: tests running at once would meet at its lock
// file.
TEST_P(MissingDevice, SaysThereIsNoSuchDevice) {
  const QString absent =
      QStringLiteral("/dev/ttyRM4620-absent-%1").arg(QCoreApplication::applicationPid());
  Console w(GetParam());
  w.binding->SetInitialPort(absent.toStdString());
  w.Connect();
  ASSERT_EQ(w.errors.size(), 1);
  const QStringList lines = w.errors[0].split('\n');
  ASSERT_EQ(lines.size(), 2) << w.errors[0].toStdString();
  EXPECT_EQ(lines[0], GetParam() == BuildKind::Serial
                          ? QString("Unable to open com port (Error: 2)")
                          : QString("Device \"%1\" Open Error !!!\r"
                                    "No such file or directory")
                                .arg(absent));
  EXPECT_EQ(lines[1],
            QStringLiteral("没有设备 %1：请检查串口转换器是否插好、端口名是否写对。").arg(absent));
}

INSTANTIATE_TEST_SUITE_P(Builds, MissingDevice,
                         testing::Values(BuildKind::Serial, BuildKind::Monitored));

}  // namespace
