// Processor use of each build while it sits connected: with automatic
// refreshing running (a poll cycle every 900 ms at 9600 baud) and idle.
// Measured on the running executables as the operator starts them, on the
// offscreen platform or (--xcb, under an X server such as Xvfb) on X; with
// --in-process also on the window, logic and real links assembled here
// (where a profiler can reach them).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "bench/common/Figures.h"
#include "bench/common/ProgramRig.h"
#include "tools/sim/SimLauncher.h"

namespace {

constexpr int kSpanMs = 20000;
constexpr double kTicksPerSecond = 100;  // USER_HZ of /proc/<pid>/stat

std::string NameOf(BuildKind kind) {
  return kind == BuildKind::Serial ? "RM4620" : "RM4620U";
}

void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Share of one core used over `ms` of the event loop, in percent.
double CpuShareOverLoop(int ms) {
  const double cpu = figures::RusageCpuMillis(RUSAGE_SELF);
  const double wall = figures::WallMillis();
  RunEventLoop(ms);
  return 100.0 * (figures::RusageCpuMillis(RUSAGE_SELF) - cpu) / (figures::WallMillis() - wall);
}

void MeasureInProcess(BuildKind kind) {
  SimLauncher sim;
  if (!sim.Start(SimProgram(), {"--seed", "3"})) return;
  SteadyClock clock;
  ProgramRig rig(kind, sim.Pty(), clock, nullptr, ProgramRig::Devices::SystemAndBench);
  if (!rig.Connect()) return figures::Note(NameOf(kind) + " idle", "could not connect");
  RunEventLoop(1000);
  const std::string name = NameOf(kind);
  figures::Print(name + " processor use, connected and idle (in-process)",
                 CpuShareOverLoop(kSpanMs), "% of one core", {}, 3);
  rig.form.btnAuotRefresh()->click();
  RunEventLoop(1000);
  const int logBefore = rig.LogLineCount();
  figures::Print(name + " processor use, automatic refreshing (in-process)",
                 CpuShareOverLoop(kSpanMs), "% of one core", {}, 3);
  figures::Note(name + " readings shown while refreshing",
                std::to_string(rig.LogLineCount() - logBefore) + " log lines in " +
                    std::to_string(kSpanMs / 1000) + " s");
}

// utime + stime of a running process, in ms.
double ProcessCpuMillis(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) * 1000.0 / kTicksPerSecond;
}

long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:") return (status >> value, value);
    status.ignore(4096, '\n');
  }
  return 0;
}

// The platform the executables run on: "offscreen", or "xcb" on $DISPLAY.
std::string childPlatform = "offscreen";

std::string PlatformName() {
  return childPlatform == "xcb" ? "Xvfb" : "offscreen";
}

pid_t Launch(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", childPlatform.c_str(), 1);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    std::_Exit(127);
  }
  return pid;
}

double ExecutableShare(const std::string& program, const std::vector<std::string>& args,
                       long& peakKb) {
  const pid_t pid = Launch(program, args);
  std::this_thread::sleep_for(std::chrono::seconds(4));  // start-up and connect
  const double cpu = ProcessCpuMillis(pid);
  const double wall = figures::WallMillis();
  std::this_thread::sleep_for(std::chrono::milliseconds(kSpanMs));
  const double share = 100.0 * (ProcessCpuMillis(pid) - cpu) / (figures::WallMillis() - wall);
  peakKb = PeakRssKb(pid);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return share;
}

// The executable as the operator would start it on the simulator's terminal.
void MeasureExecutable(BuildKind kind) {
  SimLauncher sim;
  if (!sim.Start(SimProgram(), {"--seed", "3"})) return;
  const std::string name = NameOf(kind);
  const std::string program = kind == BuildKind::Serial ? RM4620_PROGRAM : RM4620U_PROGRAM;
  long peak = 0;
  const std::string on = " (executable, " + PlatformName() + ")";
  const double idle = ExecutableShare(program, {"--port", sim.Pty(), "--connect"}, peak);
  figures::Print(name + " processor use, connected and idle" + on, idle, "% of one core",
                 kind == BuildKind::Monitored ? "<= 0.3 %" : "", 3);
  const double refreshing =
      ExecutableShare(program, {"--port", sim.Pty(), "--connect", "--auto-refresh"}, peak);
  figures::Print(name + " processor use, automatic refreshing" + on, refreshing, "% of one core",
                 {}, 3);
  figures::Print(name + " peak resident memory while refreshing" + on, peak / 1024.0, "MB",
                 "< 40 MB", 1);
}

}  // namespace

// bench_idle [--in-process | --xcb]
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--xcb") childPlatform = "xcb";
  if (mode == "--in-process")
    for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) MeasureInProcess(kind);
  // RM4620_BENCH_BUILD=serial or monitored measures one build's executable.
  const QString only = qEnvironmentVariable("RM4620_BENCH_BUILD");
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
    if (only.isEmpty() || only == (kind == BuildKind::Serial ? "serial" : "monitored"))
      MeasureExecutable(kind);
  }
  return EXIT_SUCCESS;
}
