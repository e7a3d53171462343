// Processor time per hour of automatic refreshing at the program's own
// period (900 ms, 9600 baud, the simulator's four instruments), in one run
// with its anchors so that all share the machine's state:
//   - a bare libmodbus master (bench_master) and mbpoll polling the same
//     four instruments at the same period;
//   - each build's executable as the operator starts it, with its main window;
//   - each build assembled here, with the main window alone and with every
//     window open (the diagnostics window and a live trend window);
//   - the floors, which take part of the drawing away;
//   - each hand-built drawing against Qt's own way of drawing the same
//     thing, in alternating blocks of one rig.
// Processor time is user + system time over a measured span of wall time,
// scaled to an hour; the settling after a start is left out.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Figures.h"
#include "bench/common/Floors.h"
#include "bench/common/ProgramRig.h"
#include "diagnostics/ui/DiagnosticsWindow.h"
#include "diagnostics/ui/LineDiagnosticsUi.h"
#include "display/OperatorLog.h"
#include "protocol/Timing.h"
#include "protocol/UnitTypesRM4620.h"
#include "tools/sim/SimLauncher.h"
#include "window/Controls.h"
#include "window/MemoBox.h"

namespace {

constexpr double kSecondsPerHour = 3600;
// Start-up, connect, the first cycles and first paints: not measured.
constexpr int kSettleMs = 5000;
constexpr int kBaud = 9600;

// Seconds of each measured span; RM4620_HOUR_SECONDS shortens a trial run.
const int kSpanSeconds = [] {
  const int n = qEnvironmentVariableIntValue("RM4620_HOUR_SECONDS");
  return n > 0 ? n : 60;
}();

std::string NameOf(BuildKind kind) {
  return kind == BuildKind::Serial ? "RM4620" : "RM4620U";
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Processor seconds per hour over `ms` of this process's event loop.
double HourlyOverLoop(int ms) {
  const double cpu = ProcessCpuSeconds();
  const double wall = figures::WallMillis();
  RunEventLoop(ms);
  return (ProcessCpuSeconds() - cpu) * kSecondsPerHour * 1000.0 / (figures::WallMillis() - wall);
}

// The anchors, once measured; 0 before.
double masterHourly = 0;
double mbpollHourly = 0;

// "name: 12.3 s per hour (0.34 % of one core; 2.1 x the libmodbus master, 0.3 x mbpoll)"
void PrintHourly(const std::string& name, double hourly) {
  std::printf("%s: %.1f s per hour (%.3f %% of one core", name.c_str(), hourly,
              100.0 * hourly / kSecondsPerHour);
  if (masterHourly > 0) std::printf("; %.2f x the libmodbus master", hourly / masterHourly);
  if (mbpollHourly > 0) std::printf(", %.2f x mbpoll", hourly / mbpollHourly);
  std::printf(")\n");
  std::fflush(stdout);
}

pid_t Launch(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    std::_Exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

int LineCount(const std::string& path) {
  std::ifstream file(path);
  return static_cast<int>(
      std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

// Processor seconds per hour of a running process over the span, once it
// has settled; with `recording`, also the rows it recorded meanwhile (one
// a poll cycle).
double HourlyOf(pid_t pid, const std::string& recording = {}, int* rows = nullptr) {
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  const int rowsBefore = recording.empty() ? 0 : LineCount(recording);
  const double cpu = figures::ProcessCpuSeconds(pid);
  const double wall = figures::WallMillis();
  std::this_thread::sleep_for(std::chrono::seconds(kSpanSeconds));
  const double hourly = (figures::ProcessCpuSeconds(pid) - cpu) * kSecondsPerHour * 1000.0 /
                        (figures::WallMillis() - wall);
  if (rows != nullptr) *rows = LineCount(recording) - rowsBefore;
  return hourly;
}

bool StartSim(SimLauncher& sim) {
  if (sim.Start(SimProgram(), {"--seed", "3", "--baud", std::to_string(kBaud)})) return true;
  figures::Note("simulator", "cannot start " + SimProgram());
  return false;
}

void MeasureMaster() {
  SimLauncher sim;
  if (!StartSim(sim)) return;
  const int seconds = kSettleMs / 1000 + kSpanSeconds + 2;
  const pid_t pid = Launch(RM4620_MASTER, {sim.Pty(), std::to_string(seconds)});
  const double hourly = HourlyOf(pid);
  Stop(pid);
  PrintHourly("libmodbus master, the same four requests and fixed waits every 900 ms", hourly);
  masterHourly = hourly;
}

// mbpoll cannot ask several register ranges in one run: a cycle runs it
// once for slaves 1 and 2 (the same input registers) and once each for 3
// and 4, one run after the other, every 900 ms, as a script polling the
// bench with it would. Its processor time is that of its waited-for runs.
void MbpollCycle(const std::string& pty) {
  const std::string baud = std::to_string(kBaud);
  const std::vector<std::vector<std::string>> runs = {
      {"-a", "1,2", "-t", "3", "-r", "20", "-c", "27"},
      {"-a", "3", "-t", "4", "-r", "0", "-c", "14"},
      {"-a", "4", "-t", "4", "-r", "6", "-c", "2"},
  };
  for (const auto& run : runs) {
    std::vector<std::string> args{"-m", "rtu", "-b", baud, "-P", "none", "-o", "0.5", "-0", "-1"};
    args.insert(args.end(), run.begin(), run.end());
    args.push_back(pty);
    int status = 0;
    ::waitpid(Launch("mbpoll", args), &status, 0);
  }
}

void MeasureMbpoll() {
  SimLauncher sim;
  if (!StartSim(sim)) return;
  MbpollCycle(sim.Pty());  // loads it once, as a script's first run would
  const double cpu = figures::RusageCpuMillis(RUSAGE_CHILDREN) / 1000.0;
  const double wall = figures::WallMillis();
  auto next = std::chrono::steady_clock::now();
  const auto end = next + std::chrono::seconds(kSpanSeconds);
  for (; next < end; next += std::chrono::milliseconds(Timing::kRefreshInterval)) {
    std::this_thread::sleep_until(next);
    MbpollCycle(sim.Pty());
  }
  std::this_thread::sleep_until(next);
  const double hourly = (figures::RusageCpuMillis(RUSAGE_CHILDREN) / 1000.0 - cpu) *
                        kSecondsPerHour * 1000.0 / (figures::WallMillis() - wall);
  PrintHourly("mbpoll, the same four instruments every 900 ms (3 runs a cycle)", hourly);
  mbpollHourly = hourly;
}

void MeasureExecutable(BuildKind kind) {
  SimLauncher sim;
  if (!StartSim(sim)) return;
  const std::string program = kind == BuildKind::Serial ? RM4620_PROGRAM : RM4620U_PROGRAM;
  // The recording counts the cycles: RM4620 stops refreshing on a failed
  // transaction, which a loaded machine can bring about.
  const std::string recording =
      "/tmp/rm4620-bench-hour-" + std::to_string(::getpid()) + "-" + NameOf(kind) + ".csv";
  std::remove(recording.c_str());
  const pid_t pid =
      Launch(program, {"--port", sim.Pty(), "--connect", "--auto-refresh", "--record", recording});
  int cycles = 0;
  const double hourly = HourlyOf(pid, recording, &cycles);
  Stop(pid);
  std::remove(recording.c_str());
  PrintHourly(NameOf(kind) + " processor time, automatic refreshing, main window (executable, " +
                  std::to_string(cycles) + " cycles)",
              hourly);
}

// The operator log kept in Qt's own plain text box instead of the window's
// own: every line the logic writes goes to it, the same cap applied.
class PlainTextLog final : public LogStore {
 public:
  explicit PlainTextLog(QPlainTextEdit& box) : box_(box) {}
  int LineCount() const override { return lines_; }
  void Clear() override {
    box_.clear();
    lines_ = 0;
  }
  void AppendLine(std::string_view text) override {
    box_.appendPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    ++lines_;
  }

 private:
  QPlainTextEdit& box_;
  int lines_ = 0;
};

// Stands between the logic and the window and passes everything on, but
// can send the log to Qt's own text box laid over the window's. The window
// is set once the rig has made it (the logic's assembly asks nothing of the
// view).
class LogRoutingView final : public AcquisitionView {
 public:
  void SetWindow(TFormMain* form) { form_ = form; }
  void ShowU3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override {
    Form().ShowU3AC(r, pt, ct);
  }
  void ShowI3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override {
    Form().ShowI3AC(r, pt, ct);
  }
  void Show1AC(const TRecord_1AC& r) override { Form().Show1AC(r); }
  void ShowUDC(const TRecord_UDC& r) override { Form().ShowUDC(r); }
  void AppendLog(std::string_view text) override {
    if (qtLog_) return ::AppendLog(*qtLog_, text);
    Form().AppendLog(text);
  }
  void AppendLogCapped(std::string_view text) override {
    if (qtLog_) return ::AppendLogCapped(*qtLog_, text);
    Form().AppendLogCapped(text);
  }
  void SetRefreshTimerEnabled(bool enabled) override { Form().SetRefreshTimerEnabled(enabled); }
  bool IsRefreshTimerEnabled() const override { return Form().IsRefreshTimerEnabled(); }
  void SetAutoRefreshCaption(std::string_view caption) override {
    Form().SetAutoRefreshCaption(caption);
  }
  void SetConnectionButtons(bool openEnabled, bool closeEnabled) override {
    Form().SetConnectionButtons(openEnabled, closeEnabled);
  }
  void SetMonitorTimerEnabled(bool enabled) override { Form().SetMonitorTimerEnabled(enabled); }
  void ProcessMessages() override { Form().ProcessMessages(); }
  void ShowError(std::string_view text) override { Form().ShowError(text); }
  void TransactionFailed(Transaction id) override { Form().TransactionFailed(id); }
  void PollCycleFinished() override {
    ++cycles;
    Form().PollCycleFinished();
  }
  int cycles = 0;  // poll cycles run to their end

  // Lays Qt's box over the window's log box, or takes it away again.
  void UseQtLog(bool use) {
    MemoBox* memo = form_->Memo();
    if (use && box_ == nullptr) {
      box_ = new QPlainTextEdit(memo->parentWidget());
      box_->setReadOnly(true);
      box_->setGeometry(memo->geometry());
      box_->setFont(memo->font());
      box_->setLineWrapMode(QPlainTextEdit::NoWrap);
      log_ = std::make_unique<PlainTextLog>(*box_);
    }
    if (box_ != nullptr) box_->setVisible(use);
    memo->setVisible(!use);
    qtLog_ = use ? log_.get() : nullptr;
  }

 private:
  AcquisitionView& Form() const { return *form_; }
  TFormMain* form_ = nullptr;
  QPlainTextEdit* box_ = nullptr;
  std::unique_ptr<PlainTextLog> log_;
  PlainTextLog* qtLog_ = nullptr;
};

enum class Windows { MainAlone, Every };

// One build refreshing automatically on a simulator, settled.
struct Refreshing {
  SimLauncher sim;
  SteadyClock clock;
  LogRoutingView view;  // passes everything on until asked otherwise
  std::unique_ptr<ProgramRig> rig;
  DiagnosticsWindow* diagnostics = nullptr;
  bool ok = false;

  Refreshing(BuildKind kind, Windows windows) {
    if (!StartSim(sim)) return;
    rig = std::make_unique<ProgramRig>(kind, sim.Pty(), clock, &view);
    view.SetWindow(&rig->form);
    if (!rig->Connect()) {
      figures::Note(NameOf(kind), "could not connect");
      return;
    }
    if (windows == Windows::Every) {
      if (rig->diagnostics == nullptr) {
        figures::Note(NameOf(kind), rig->errors.front());
        return;
      }
      diagnostics = &rig->diagnostics->OpenWindow();
      // Line voltage, frequency and a current: the guide's trend picture.
      rig->trends->OpenLive(Instrument::U3AC, {0, 3, 6});
    }
    rig->form.btnAuotRefresh()->click();
    // RM4620 stops refreshing on a failed transaction (a reply still on its
    // way when a loaded machine wakes the read late): it is started again.
    keepRefreshing.callOnTimeout([this] {
      if (rig->acq->IsAutoRefresh) return;
      ++restarts;
      rig->form.btnAuotRefresh()->click();
    });
    keepRefreshing.start(1000);
    RunEventLoop(kSettleMs);
    ok = true;
  }
  QTimer keepRefreshing;
  int restarts = 0;
};

// ", refreshing started again N times" when it had to be.
std::string RestartsOf(const Refreshing& run) {
  if (run.restarts == 0) return {};
  return ", refreshing started again " + std::to_string(run.restarts) + " times";
}

std::string WindowsName(Windows windows) {
  return windows == Windows::Every ? "every window open" : "main window alone";
}

double MeasureInProcess(BuildKind kind, Windows windows, Floor floor = Floor::None) {
  Refreshing run(kind, windows);
  if (!run.ok) return 0;
  PaintSwallower swallower;
  ApplyWindowFloor(floor, run.rig->form, swallower);
  if (floor == Floor::TraceUnpainted && run.diagnostics != nullptr)
    run.diagnostics->Trace()->setItemDelegate(new BlankDelegate(run.diagnostics));
  if (floor != Floor::None) RunEventLoop(1000);
  const int cyclesBefore = run.view.cycles;
  const double hourly = HourlyOverLoop(kSpanSeconds * 1000);
  const int cycles = run.view.cycles - cyclesBefore;
  PrintHourly(NameOf(kind) + " processor time, automatic refreshing, " + WindowsName(windows) +
                  " (in-process, " + std::to_string(cycles) + " cycles" + FloorSuffix(floor) + ")",
              hourly);
  return hourly;
}

// A hand-built drawing against Qt's own: `qt(true)` puts Qt's own in its
// place, `qt(false)` takes it back. Blocks of each alternate, so that drift
// of the machine's load hits both alike.
struct Alternative {
  std::string drawing;  // what is drawn by hand
  std::string qtOwn;    // what Qt's own way is
  Windows windows;
  std::function<void(Refreshing&, bool)> qt;
};

void MeasureAlternative(BuildKind kind, const Alternative& a) {
  constexpr int kBlocks = 4;  // of each
  Refreshing run(kind, a.windows);
  if (!run.ok) return;
  const int blockMs = kSpanSeconds * 1000 / kBlocks;
  double handBuilt = 0, qtOwn = 0;
  for (int b = 0; b < kBlocks; ++b) {
    for (bool qt : {false, true}) {
      a.qt(run, qt);
      RunEventLoop(1000);  // the full repaint a change of drawing brings
      (qt ? qtOwn : handBuilt) += HourlyOverLoop(blockMs) / kBlocks;
    }
  }
  a.qt(run, false);
  const std::string name =
      NameOf(kind) + ", " + WindowsName(a.windows) + RestartsOf(run) + ", " + a.drawing;
  PrintHourly(name + " drawn by hand", handBuilt);
  PrintHourly(name + " drawn by " + a.qtOwn, qtOwn);
  figures::Print(name + ": what drawing by hand saves, share of the program's processor time",
                 100.0 * (qtOwn - handBuilt) / qtOwn, "%", {}, 1);
}

void LogByQt(Refreshing& run, bool qt) {
  run.view.UseQtLog(qt);
}

}  // namespace

// bench_hour [anchors | program | floors | drawing]...: the parts to
// measure, all of them when none is named; drawing is the operator log
// against Qt's own, which can also be named as log.
// RM4620_HOUR_SECONDS sets the measured span of each figure (default 60 s).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<std::string> parts(argv + 1, argv + argc);
  auto wanted = [&](const std::string& part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };
  figures::Note("processor time per hour", "offscreen, simulator at 9600 baud, " +
                                               std::to_string(kSpanSeconds) +
                                               " s measured per figure after " +
                                               std::to_string(kSettleMs / 1000) + " s settling");
  if (wanted("anchors")) {
    MeasureMaster();
    MeasureMbpoll();
  }
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
    if (!wanted("program")) break;
    MeasureExecutable(kind);
    MeasureInProcess(kind, Windows::MainAlone);
    MeasureInProcess(kind, Windows::Every);
  }
  if (wanted("floors")) {
    for (Floor floor : AllFloors()) {
      const Windows windows = IsWindowFloor(floor) ? Windows::MainAlone : Windows::Every;
      MeasureInProcess(BuildKind::Serial, windows, floor);
    }
  }
  const std::vector<std::pair<std::string, Alternative>> alternatives = {
      {"log", {"the operator log", "Qt's QPlainTextEdit", Windows::MainAlone, LogByQt}},
  };
  for (const auto& [key, alternative] : alternatives) {
    if (parts.empty() || wanted("drawing") || wanted(key))
      MeasureAlternative(BuildKind::Serial, alternative);
  }
  return EXIT_SUCCESS;
}
