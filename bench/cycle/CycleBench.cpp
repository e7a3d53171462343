// What a poll cycle costs each build on a 9600-baud line: its length beyond
// the fixed waits, its processor time with the window shown and hidden and
// what its floors leave of it, what the statistics and the diagnostics
// window add, and the longest time the window stops handling events when
// instruments are silent.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/Figures.h"
#include "bench/common/Floors.h"
#include "bench/common/MeteredClock.h"
#include "bench/common/ProgramRig.h"
#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/DiagnosticsWindow.h"
#include "diagnostics/ui/LineDiagnosticsUi.h"
#include "diagnostics/ui/TraceSinks.h"
#include "protocol/Timing.h"
#include "protocol/UnitTypesRM4620.h"
#include "tools/sim/SimLauncher.h"
#include "window/Controls.h"

namespace {

// Poll cycles per measurement; RM4620_BENCH_CYCLES shortens a profiling run.
const int kCycles = [] {
  const int n = qEnvironmentVariableIntValue("RM4620_BENCH_CYCLES");
  return n > 0 ? n : 100;
}();
constexpr int kBaud = 9600;
constexpr int kTurnaroundMs = 5;
constexpr int kBitsPerByte = 10;
// The readings requests of one poll cycle, in the order the program sends them.
constexpr Transaction kCycle[] = {Transaction::U3AC, Transaction::I3AC, Transaction::OneAC,
                                  Transaction::UDC};

std::string NameOf(BuildKind kind) {
  return kind == BuildKind::Serial ? "RM4620" : "RM4620U";
}

int FixedWaitsMs() {
  int total = 0;
  for (Transaction t : kCycle) total += DefinitionOf(t).waitSerialMs;
  return total + 3 * Timing::kBetweenInstruments;
}

double ReplyLineMs(Transaction t) {
  return kTurnaroundMs + DefinitionOf(t).replyBytes * kBitsPerByte * 1000.0 / kBaud;
}

// Line time of the four replies, and the part of it that outlasts the wait
// before each read (only that part can lengthen a cycle).
struct LineTime {
  double total = 0;
  double beyondWaits = 0;
};

LineTime SimulatorLineTime() {
  LineTime line;
  for (Transaction t : kCycle) {
    line.total += ReplyLineMs(t);
    line.beyondWaits += std::max(0.0, ReplyLineMs(t) - DefinitionOf(t).waitSerialMs);
  }
  return line;
}

bool StartSim(SimLauncher& sim, std::vector<std::string> extra) {
  std::vector<std::string> args{"--seed",       "7",
                                "--baud",       std::to_string(kBaud),
                                "--turnaround", std::to_string(kTurnaroundMs)};
  args.insert(args.end(), extra.begin(), extra.end());
  if (sim.Start(SimProgram(), args)) return true;
  std::fprintf(stderr, "cannot start the simulator %s\n", SimProgram().c_str());
  return false;
}

void MeasureCycles(BuildKind kind, bool hidden, Floor asked) {
  SimLauncher sim;
  if (!StartSim(sim, {})) return;
  MeteredClock clock;
  ProgramRig rig(kind, sim.Pty(), clock);
  // For telling painting from the rest: the same cycles with the window hidden.
  if (hidden) rig.form.hide();
  if (!rig.Connect()) return figures::Note(NameOf(kind) + " cycle", "could not connect");
  // The window's first full paint belongs to the start, not to polling.
  if (!hidden) rig.form.repaint();
  QCoreApplication::processEvents();
  const Floor floor = !hidden && IsWindowFloor(asked) ? asked : Floor::None;
  PaintSwallower swallower;
  ApplyWindowFloor(floor, rig.form, swallower);
  const int logBefore = rig.LogLineCount();
  std::vector<double> lengths;
  const figures::Usage processBefore = figures::Usage::Of(RUSAGE_SELF);
  const figures::Usage threadBefore = figures::Usage::Of(RUSAGE_THREAD);
  const double sleepsBefore = clock.inSleeps;
  const double resident = VmRssKb() / 1024.0;
  for (int i = 0; i < kCycles; ++i) {
    const double start = figures::WallMillis();
    rig.acq->btnRefreshClick();
    lengths.push_back(figures::WallMillis() - start);
  }
  const figures::Usage process =
      figures::Usage::Of(RUSAGE_SELF).PerCycleSince(processBefore, kCycles);
  const double threadPerCycle =
      figures::Usage::Of(RUSAGE_THREAD).PerCycleSince(threadBefore, kCycles).cpuMs;
  const double inSleeps = (clock.inSleeps - sleepsBefore) / kCycles;
  const LineTime line = SimulatorLineTime();
  const double expected = FixedWaitsMs() + line.beyondWaits;
  const std::string name = NameOf(kind);
  const std::string window =
      std::string(", window ") + (hidden ? "hidden" : "shown") + FloorSuffix(floor);
  figures::Print(name + " poll cycle length" + window + ", median of " + std::to_string(kCycles),
                 figures::Median(lengths), "ms", {}, 1);
  figures::Print(name + " fixed waits + simulator line time beyond them", expected, "ms", {}, 1);
  const double overhead = figures::Median(lengths) - expected;
  figures::Print(name + " poll cycle overhead per cycle" + window, overhead, "ms", {}, 2);
  figures::Print(name + " processor time per poll cycle" + window, process.cpuMs, "ms", {}, 3);
  figures::Print(name + " of which in the kernel" + window, process.systemMs, "ms", {}, 3);
  figures::Print(name + " of which on the window's thread" + window, threadPerCycle, "ms", {}, 3);
  figures::Print(name + " of which inside the fixed waits' sleeps" + window, inSleeps, "ms", {}, 3);
  figures::Print(name + " context switches per poll cycle" + window, process.switches, {}, {}, 1);
  figures::Print(name + " page faults per poll cycle" + window, process.faults, {}, {}, 1);
  figures::Print(name + " resident memory of the process" + window, resident, "MB", {}, 1);
  figures::Print(name + " readings accepted" + window, rig.LogLineCount() - logBefore, "log lines",
                 std::to_string(4 * kCycles), 0);
}

// Largest gap between the ticks of a 10 ms timer on the window's thread.
class GapMeter {
 public:
  GapMeter() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  double Measure(const std::function<void()>& action, int settleMs) {
    worst_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
    QTimer::singleShot(20, action);
    QEventLoop loop;
    QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    loop.exec();
    timer_.stop();
    return worst_;
  }

 private:
  void Tick() {
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    worst_ = std::max(worst_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0;
  double worst_ = 0;
};

void MeasureFreezes(BuildKind kind) {
  SimLauncher sim;
  if (!StartSim(sim, {"--fault", "*:silent"})) return;
  SteadyClock clock;
  ProgramRig rig(kind, sim.Pty(), clock);
  GapMeter meter;
  const std::string name = NameOf(kind);
  const double connect = meter.Measure([&rig] { rig.Connect(); }, 6000);
  figures::Print(name + " longest event stop, connect with both three-phase instruments silent",
                 connect, "ms", "<= 2500 ms", 0);
  const double cycle = meter.Measure([&rig] { rig.form.btnRefresh()->click(); }, 3000);
  figures::Print(name + " longest event stop, poll cycle with every instrument silent", cycle, "ms",
                 "<= 2500 ms", 0);
}

// Counts the processor time spent inside the statistics and trace.
class TimedObserver final : public TransactionObserver {
 public:
  explicit TimedObserver(TransactionObserver& inner) : inner_(inner) {}
  void OnRequest(const RequestEvent& r) override {
    Timed([&] { inner_.OnRequest(r); });
  }
  void OnReply(const ReplyEvent& r) override {
    Timed([&] { inner_.OnReply(r); });
  }
  double spentMs = 0;

 private:
  template <typename F>
  void Timed(F&& f) {
    const double start = figures::ThreadCpuMillis();
    f();
    spentMs += figures::ThreadCpuMillis() - start;
  }
  TransactionObserver& inner_;
};

// Keeps a copy of the exchanges of the cycles run while it listens, and
// passes them on.
class ExchangeRecorder final : public TransactionObserver {
 public:
  explicit ExchangeRecorder(TransactionObserver& inner) : inner_(inner) {}
  void OnRequest(const RequestEvent& r) override {
    exchanges_.push_back({true, r.id, {r.frame.begin(), r.frame.end()}, 0, {}, {}, {}});
    inner_.OnRequest(r);
  }
  void OnReply(const ReplyEvent& r) override {
    exchanges_.push_back({false,
                          r.id,
                          {r.bytes.begin(), r.bytes.end()},
                          r.expected,
                          r.verdict,
                          r.responseTime,
                          r.responseAtMost});
    inner_.OnReply(r);
  }
  // Tells `target` the recorded exchanges again, stamped `now`.
  void Replay(TransactionObserver& target, Clock::TimePoint now) const {
    for (const Exchange& e : exchanges_) {
      if (e.request) {
        target.OnRequest(
            {.id = e.id, .frame = e.bytes, .time = now, .flushedBytes = {}, .droppedBytes = {}});
      } else {
        target.OnReply({.id = e.id,
                        .bytes = e.bytes,
                        .expected = e.expected,
                        .verdict = e.verdict,
                        .time = now,
                        .responseTime = e.responseTime,
                        .responseAtMost = e.responseAtMost,
                        .leftOver = {}});
      }
    }
  }
  bool Empty() const { return exchanges_.empty(); }

 private:
  struct Exchange {
    bool request;
    Transaction id;
    std::vector<uint8_t> bytes;
    std::size_t expected;
    ReplyVerdict verdict;
    std::optional<std::chrono::microseconds> responseTime;
    std::optional<std::chrono::microseconds> responseAtMost;
  };
  TransactionObserver& inner_;
  std::vector<Exchange> exchanges_;
};

// A maintainer opens the window on a bench that has run for a while: the
// trace holds all the frames it keeps, and each refresh drops the oldest
// rows as it adds the new ones. Running the some 230 cycles that fill it
// would take minutes, so one real cycle's exchanges are told to the
// diagnostics again until the ring is full. Its counters count them too.
void FillTrace(ProgramRig& rig, LineDiagnostics& diagnostics, Clock& clock) {
  ExchangeRecorder recorder(diagnostics);
  rig.acq->SetTransactionObserver(&recorder);
  rig.acq->btnRefreshClick();
  rig.acq->SetTransactionObserver(nullptr);
  if (recorder.Empty()) return;
  // A paused ring takes no frame: the bound keeps that from looping forever.
  for (std::size_t i = 0; i < FrameRing::kCapacity; ++i) {
    if (diagnostics.Frames().Size() >= FrameRing::kCapacity) return;
    recorder.Replay(diagnostics, clock.Now());
  }
}

// Counts the processor time the diagnostics window spends on its own: its
// refreshes (its timer's events) and its repaints (the update requests of
// the window, which paint every changed widget in it). Each such event is
// delivered here, between two readings of the thread's clock. Unlike the
// difference between blocks with and without the diagnostics, this figure
// carries none of the rest of the cycle's noise.
class WindowMeter final : public QObject {
 public:
  explicit WindowMeter(DiagnosticsWindow& window) : window_(window) {
    window.installEventFilter(this);
    for (QTimer* timer : window.findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
      timer->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool timed = event->type() == QEvent::Timer ||
                       (watched == &window_ && event->type() == QEvent::UpdateRequest);
    if (!timed || inside_) return false;
    inside_ = true;
    const double start = figures::ThreadCpuMillis();
    watched->event(event);
    spentMs += figures::ThreadCpuMillis() - start;
    inside_ = false;
    return true;
  }
  double spentMs = 0;

 private:
  DiagnosticsWindow& window_;
  bool inside_ = false;
};

// What --trace FILE adds: the program's file sink on the diagnostics, taken
// off again afterwards so that the figures after it carry no file writing.
void MeasureTraceFile(const std::string& name, LineDiagnostics& diagnostics,
                      const std::function<double(TransactionObserver*)>& added) {
  const std::string path = "/tmp/rm4620-bench-trace-" + std::to_string(::getpid()) + ".txt";
  FileSink file;
  QString error;
  if (!file.Open(QString::fromStdString(path), &error))
    return figures::Note(name + " --trace FILE", error.toStdString());
  diagnostics.AddSink(&file);
  figures::Print(name + " processor time added per poll cycle, window closed, --trace FILE",
                 added(&diagnostics), "ms", {}, 3);
  diagnostics.RemoveSink(&file);
  std::remove(path.c_str());
}

// What the statistics and the trace add to a poll cycle: blocks of cycles
// with and without them, interleaved so that drift hits both. First as the
// program runs by default (window closed, no trace file), then with a
// --trace file, then with the diagnostics window open as well. The main
// window is hidden: its painting is the same with and without, and its
// spread between blocks (half a millisecond a cycle) would hide the
// figures measured here.
void MeasureDiagnosticsCost(BuildKind kind, Floor asked) {
  SimLauncher sim;
  if (!StartSim(sim, {})) return;
  SteadyClock clock;
  ProgramRig rig(kind, sim.Pty(), clock);
  if (!rig.Connect()) return figures::Note(NameOf(kind) + " diagnostics", "could not connect");
  rig.form.hide();
  LineDiagnosticsUi* ui = rig.diagnostics;
  if (ui == nullptr) return figures::Note(NameOf(kind) + " diagnostics", rig.errors.front());
  constexpr int kBlocks = 5;
  constexpr int kBlock = 8;
  constexpr double kCyclesMeasured = kBlocks * kBlock;
  std::unique_ptr<WindowMeter> meter;  // once the window is open
  double inWindowWith = 0;             // its refreshes and repaints, blocks with the diagnostics
  auto block = [&](TransactionObserver* observer) {
    rig.acq->SetTransactionObserver(observer);
    const double inWindow = meter ? meter->spentMs : 0;
    const double start = figures::ThreadCpuMillis();
    for (int i = 0; i < kBlock; ++i) rig.acq->btnRefreshClick();
    const double spent = figures::ThreadCpuMillis() - start;
    if (meter && observer != nullptr) inWindowWith += meter->spentMs - inWindow;
    return spent;
  };
  // Processor time per cycle with `observer` minus without it.
  auto added = [&](TransactionObserver* observer) {
    double without = 0;
    double with = 0;
    for (int b = 0; b < kBlocks; ++b) {
      without += block(nullptr);
      with += block(observer);
    }
    return (with - without) / kCyclesMeasured;
  };
  const std::string name = NameOf(kind);
  TimedObserver timed(ui->Diagnostics());
  const double closed = added(&timed);
  figures::Print(name + " statistics and trace inside their calls per poll cycle, window closed",
                 timed.spentMs / kCyclesMeasured, "ms", "< 0.2 ms", 3);
  figures::Print(name + " processor time added per poll cycle, diagnostics window closed", closed,
                 "ms", "< 0.2 ms", 3);

  MeasureTraceFile(name, ui->Diagnostics(), added);
  FillTrace(rig, ui->Diagnostics(), clock);
  figures::Print(name + " frames in the trace as the diagnostics window opens",
                 double(ui->Diagnostics().Frames().Size()), "frames", {}, 0);
  DiagnosticsWindow& window = ui->OpenWindow();
  meter = std::make_unique<WindowMeter>(window);
  const Floor floor = asked == Floor::TraceUnpainted ? asked : Floor::None;
  if (floor != Floor::None) window.Trace()->setItemDelegate(new BlankDelegate(&window));
  block(&ui->Diagnostics());  // the window's first paint, outside the figure
  inWindowWith = 0;
  const std::string open = ", diagnostics window open" + FloorSuffix(floor);
  figures::Print(name + " processor time added per poll cycle" + open, added(&ui->Diagnostics()),
                 "ms", {}, 3);
  figures::Print(name + " processor time in the diagnostics window's refreshes and repaints " +
                     "per poll cycle" + open,
                 inWindowWith / kCyclesMeasured, "ms", {}, 3);
}

}  // namespace

// bench_cycle [--freeze-only | --cycles-only]; RM4620_BENCH_BUILD=serial or
// monitored picks one build, RM4620_BENCH_WINDOW=shown or hidden one window
// state (RM4620_BENCH_HIDDEN set: hidden only), RM4620_BENCH_DIAGNOSTICS=0
// leaves out the diagnostics figures (for profiling the program's own cycle alone).
// RM4620_BENCH_FLOOR= captions-unpainted, captions-still or window-still (shown cycles) or
// trace-unpainted (diagnostics window) measures a floor instead (see bench/common/Floors.h).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::optional<Floor> floor = FloorAsked();
  if (!floor) {
    std::fprintf(stderr, "bench_cycle: unknown RM4620_BENCH_FLOOR \"%s\"\n",
                 qPrintable(qEnvironmentVariable("RM4620_BENCH_FLOOR")));
    return EXIT_FAILURE;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool cycles = mode != "--freeze-only";
  const bool rest = mode != "--cycles-only";
  const char* only = std::getenv("RM4620_BENCH_BUILD");
  std::string window = qEnvironmentVariable("RM4620_BENCH_WINDOW").toStdString();
  if (std::getenv("RM4620_BENCH_HIDDEN") != nullptr) window = "hidden";
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
    if (only != nullptr &&
        std::string(only) != (kind == BuildKind::Serial ? "serial" : "monitored"))
      continue;
    if (cycles) {
      for (bool hidden : {false, true}) {
        if (window.empty() || window == (hidden ? "hidden" : "shown"))
          MeasureCycles(kind, hidden, *floor);
      }
    }
    if (rest) MeasureFreezes(kind);
    if (cycles && qEnvironmentVariable("RM4620_BENCH_DIAGNOSTICS") != "0")
      MeasureDiagnosticsCost(kind, *floor);
  }
  return EXIT_SUCCESS;
}
