// Endurance: many poll cycles of each build against the simulator with
// random faults on a tenth of the replies. Every caption the window shows is
// checked against what the simulator says it sent, automatic refreshing has
// to stop exactly where the build stops it, and resident memory must not grow.
// A second run ("shift") keeps the maintainer's windows open over hours of
// cycles and follows resident memory and the cost of a trend's redraw.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/DiagnosticsStart.h"
#include "app/ReadingRecorder.h"
#include "bench/common/Figures.h"
#include "bench/common/ProgramRig.h"
#include "bench/reference/Truth.h"
#include "diagnostics/ui/LineDiagnosticsUi.h"
#include "display/OperatorLog.h"
#include "tools/sim/SimLauncher.h"
#include "window/trend/TrendLauncher.h"

namespace {

constexpr RatioPair kVoltageOutputRatios{100, 5};
constexpr RatioPair kCurrentOutputRatios{10, 20};
constexpr int kWarmUpCycles = 500;
constexpr int kStaleDepth =
    static_cast<int>(TruthReader::kKept);  // earlier replies of a slave that may still arrive late

std::string NameOf(BuildKind kind) {
  return kind == BuildKind::Serial ? "RM4620" : "RM4620U";
}

struct Tally {
  long shown = 0;       // accepted readings, checked
  long fresh = 0;       // equal to the reply just requested
  long earlier = 0;     // equal to an earlier reply of the same instrument
  long wrong = 0;       // equal to nothing the instrument sent
  long stopErrors = 0;  // automatic refresh state not as the build specifies
};

// Stands between the logic and the window: every accepted record is shown
// and then the window's captions are compared with the simulator's truth.
class CheckingView : public AcquisitionView {
 public:
  CheckingView(TruthReader& truth, Tally& tally) : truth_(truth), tally_(tally) {}
  void SetWindow(TFormMain* form) { form_ = form; }
  int ShownSinceReset() const { return shown_; }
  void Reset() { shown_ = 0; }

  void ShowU3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override {
    form_->ShowU3AC(r, pt, ct);
    Check(1, kVoltageOutputRatios);
  }
  void ShowI3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override {
    form_->ShowI3AC(r, pt, ct);
    Check(2, kCurrentOutputRatios);
  }
  void Show1AC(const TRecord_1AC& r) override {
    form_->Show1AC(r);
    Check(3, {1, 1});
  }
  void ShowUDC(const TRecord_UDC& r) override {
    form_->ShowUDC(r);
    Check(4, {1, 1});
  }
  void AppendLog(std::string_view text) override { form_->AppendLog(text); }
  void AppendLogCapped(std::string_view text) override { form_->AppendLogCapped(text); }
  void SetRefreshTimerEnabled(bool enabled) override { form_->SetRefreshTimerEnabled(enabled); }
  bool IsRefreshTimerEnabled() const override { return form_->IsRefreshTimerEnabled(); }
  void SetAutoRefreshCaption(std::string_view caption) override {
    form_->SetAutoRefreshCaption(caption);
  }
  void SetConnectionButtons(bool openEnabled, bool closeEnabled) override {
    form_->SetConnectionButtons(openEnabled, closeEnabled);
  }
  void SetMonitorTimerEnabled(bool enabled) override { form_->SetMonitorTimerEnabled(enabled); }
  void ProcessMessages() override { form_->ProcessMessages(); }
  void ShowError(std::string_view text) override { form_->ShowError(text); }
  void PollCycleFinished() override { form_->PollCycleFinished(); }

 private:
  bool WindowShows(const Captions& expected) const {
    if (expected.empty()) return false;
    for (const auto& [label, text] : expected) {
      const QLabel* shown = form_->ValueLabel(label);
      if (shown == nullptr || shown->text().toStdString() != text) return false;
    }
    return true;
  }

  void Check(int slave, RatioPair ratios) {
    ++shown_;
    ++tally_.shown;
    truth_.Catch();
    const std::string separator = QLocale().decimalPoint().toStdString();
    const auto& sent = truth_.ReadingsOf(slave);
    const int depth = std::min<int>(kStaleDepth, static_cast<int>(sent.size()));
    for (int back = 1; back <= depth; ++back) {
      const TruthEntry& e = sent[sent.size() - static_cast<std::size_t>(back)];
      if (e.fault.find("exception") != std::string::npos) continue;
      if (WindowShows(ExpectedCaptions(slave, e.registers, ratios, separator))) {
        ++(back == 1 ? tally_.fresh : tally_.earlier);
        return;
      }
    }
    ++tally_.wrong;
    ReportWrong(slave, ratios, separator);
  }

  // What the window shows against the reply just requested, and the faults
  // of the replies before it.
  void ReportWrong(int slave, RatioPair ratios, const std::string& separator) {
    const auto& sent = truth_.ReadingsOf(slave);
    std::fprintf(stderr,
                 "wrong figure on instrument %d after %ld replies; faults, newest first:", slave,
                 truth_.CountOf(slave));
    for (auto it = sent.rbegin(); it != sent.rend() && it - sent.rbegin() < 6; ++it)
      std::fprintf(stderr, " %s", it->fault.c_str());
    std::fprintf(stderr, "\n");
    if (sent.empty()) return;
    for (const auto& [label, text] :
         ExpectedCaptions(slave, sent.back().registers, ratios, separator)) {
      const QLabel* shown = form_->ValueLabel(label);
      const std::string got = shown != nullptr ? shown->text().toStdString() : "(none)";
      if (got != text)
        std::fprintf(stderr, "  %s shows %s, last reply %s\n", label.c_str(), got.c_str(),
                     text.c_str());
    }
  }

  TruthReader& truth_;
  Tally& tally_;
  TFormMain* form_ = nullptr;
  int shown_ = 0;
};

bool AutoRefreshShownAs(const ProgramRig& rig, bool on) {
  const std::string caption = rig.form.btnAuotRefresh()->text().toStdString();
  return rig.acq->IsAutoRefresh == on && rig.form.IsRefreshTimerEnabled() == on &&
         caption == (on ? Caption::kAutoRefreshOn : Caption::kAutoRefreshOff);
}

// One cycle with automatic refreshing on: the serial build must end it on any
// failed transaction and only then, the monitored build never.
void CheckedCycle(ProgramRig& rig, CheckingView& view, Tally& tally) {
  if (!rig.acq->IsAutoRefresh) rig.form.btnAuotRefresh()->click();
  view.Reset();
  rig.acq->btnRefreshClick();
  const bool allAccepted = view.ShownSinceReset() == 4;
  const bool staysOn = rig.form.Kind() == BuildKind::Monitored || allAccepted;
  if (!AutoRefreshShownAs(rig, staysOn)) ++tally.stopErrors;
}

std::vector<std::string> SimArguments(const std::string& truthPath, double faultRate) {
  return {"--seed",  "11",     "--no-pace", "--turnaround", "0",
          "--pt",    "1:100",  "--ct",      "1:5",          "--pt",
          "2:10",    "--ct",   "2:20",      "--fault-rate", std::to_string(faultRate),
          "--truth", truthPath};
}

double SerialSleepFactor() {
  const char* factor = std::getenv("RM4620_BENCH_SERIAL_WAITS");
  return factor != nullptr ? std::atof(factor) : 0.05;
}

// Waits short enough to get through the cycles in minutes; the serial
// build still needs a little time for a reply to arrive before its read.
double SleepFactorOf(BuildKind kind) {
  return kind == BuildKind::Serial ? SerialSleepFactor() : 0.0;
}

void Endure(BuildKind kind, int cycles, double faultRate) {
  const std::string name = NameOf(kind);
  const std::string truthPath = "/tmp/rm4620-bench-truth-" + std::to_string(::getpid()) + ".jsonl";
  std::remove(truthPath.c_str());
  SimLauncher sim;
  if (!sim.Start(SimProgram(), SimArguments(truthPath, faultRate)))
    return figures::Note(name + " endurance", "cannot start the simulator");
  TruthReader truth(truthPath);
  Tally tally;
  CheckingView view(truth, tally);
  ScaledClock clock(SleepFactorOf(kind));
  ProgramRig rig(kind, sim.Pty(), clock, &view);
  view.SetWindow(&rig.form);
  rig.SetBaudRate(115200);  // bounds the monitored build's reads of silent instruments
  rig.form.RefreshTimer()->setInterval(24 * 3600 * 1000);  // cycles are driven here, one at a time
  for (int attempt = 0; attempt < 5 && !rig.Connect(); ++attempt) {
  }
  const double wallStart = figures::WallMillis();
  long rssAfterWarmUp = 0;
  for (int i = 0; i < cycles; ++i) {
    CheckedCycle(rig, view, tally);
    if (i + 1 == std::min(kWarmUpCycles, cycles)) rssAfterWarmUp = VmRssKb();
  }
  const double minutes = (figures::WallMillis() - wallStart) / 60000.0;
  const long growth = VmRssKb() - rssAfterWarmUp;
  const std::string run = name + " endurance, " + std::to_string(cycles) + " cycles";
  figures::Print(run + ": run time", minutes, "min", {}, 2);
  figures::Print(run + ": readings shown and checked", static_cast<double>(tally.shown), "", {}, 0);
  figures::Print(run + ": readings equal to the reply just requested",
                 static_cast<double>(tally.fresh), "", {}, 0);
  figures::Print(run + ": readings equal to an earlier reply that came late",
                 static_cast<double>(tally.earlier), "", {}, 0);
  figures::Print(run + ": wrong figures", static_cast<double>(tally.wrong), "", "0", 0);
  figures::Print(run + ": automatic refresh stop errors", static_cast<double>(tally.stopErrors), "",
                 "0", 0);
  figures::Print(run + ": port errors shown", static_cast<double>(rig.errors.size()), "", {}, 0);
  figures::Print(run + ": resident memory growth after warm-up", growth / 1024.0, "MB", "< 1 MB",
                 3);
  figures::Print(run + ": peak resident memory of the process", VmHwmKb() / 1024.0, "MB", {}, 1);
  std::remove(truthPath.c_str());
}

// An hour of the 900 ms refresh.
constexpr int kCyclesPerHour = 4000;

// Processor time of one full redraw and paint of a trend window.
double RedrawCpuMs(TrendWindow& window) {
  std::vector<double> samples;
  for (int i = 0; i < 11; ++i) {
    const double start = figures::ThreadCpuMicros();
    window.Redraw();
    window.repaint();
    samples.push_back((figures::ThreadCpuMicros() - start) / 1000);
  }
  return figures::Median(samples);
}

// RM4620U over a shift with the diagnostics window and two live trend
// windows open, recording and tracing, on a compressed clock: the cycles run
// as fast as the simulator answers, each one standing for 900 ms of the shift
// (the windows' own timers run in real time between them).
void Shift(double hours, double faultRate) {
  const std::string name = "RM4620U shift with the diagnostics and two trend windows open";
  const std::string files = "/tmp/rm4620-bench-shift-" + std::to_string(::getpid());
  SimLauncher sim;
  if (!sim.Start(SimProgram(), SimArguments("/dev/null", faultRate)))
    return figures::Note(name, "cannot start the simulator");
  ScaledClock clock(0);
  ProgramRig rig(BuildKind::Monitored, sim.Pty(), clock);
  rig.SetBaudRate(115200);
  rig.form.RefreshTimer()->setInterval(24 * 3600 * 1000);
  QString error;
  LineDiagnosticsUi* diagnostics =
      StartLineDiagnostics(rig.form, *rig.acq, QString::fromStdString(files + ".trace"), &error);
  if (diagnostics == nullptr) return figures::Note(name, error.toStdString());
  diagnostics->OpenWindow();
  auto* recorder = new ReadingRecorder(rig.form);
  recorder->Start(QString::fromStdString(files + ".csv"), nullptr);
  TrendLauncher trends(rig.form);
  TrendWindow* threePhase = trends.OpenLive(Instrument::U3AC, {3, 4, 5});
  trends.OpenLive(Instrument::UDC, {0});
  for (int attempt = 0; attempt < 5 && !rig.Connect(); ++attempt) {
  }
  // Resident memory at 5 min, 1 h, 2 h and at the end, as far as the run goes.
  const int last = std::max(1, static_cast<int>(hours * kCyclesPerHour));
  std::vector<std::pair<int, std::string>> marks;
  for (const auto& [cycles, text] : std::vector<std::pair<int, std::string>>{
           {kCyclesPerHour / 12, "5 min"}, {kCyclesPerHour, "1 h"}, {2 * kCyclesPerHour, "2 h"}})
    if (cycles < last) marks.emplace_back(cycles, text);
  char end[32];
  std::snprintf(end, sizeof end, "%.2g h", hours);
  marks.emplace_back(last, end);
  const double wallStart = figures::WallMillis();
  double redrawStart = 0;
  std::size_t mark = 0;
  for (int cycle = 1; mark < marks.size(); ++cycle) {
    rig.acq->btnRefreshClick();
    QApplication::processEvents();
    if (cycle != marks[mark].first) continue;
    const std::string at =
        name + ", at " + marks[mark].second + " (" + std::to_string(cycle) + " cycles)";
    figures::Print(at + ": resident memory", VmRssKb() / 1024.0, "MB", {}, 2);
    const double redraw = RedrawCpuMs(*threePhase);
    if (mark == 0) redrawStart = redraw;
    figures::Print(at + ": processor time of a trend redraw (3 lines, " +
                       std::to_string(trends.History().Of(Instrument::U3AC).Size()) +
                       " entries kept), median of 11",
                   redraw, "ms", {}, 3);
    ++mark;
  }
  figures::Print(name + ": redraw at the end against the one at 5 min",
                 RedrawCpuMs(*threePhase) / redrawStart, "", {}, 2);
  figures::Print(name + ": run time", (figures::WallMillis() - wallStart) / 60000.0, "min", {}, 2);
  for (const char* suffix : {".trace", ".csv"}) std::remove((files + suffix).c_str());
}

}  // namespace

// bench_endurance [CYCLES [FAULT_RATE [serial|monitored]]]
// bench_endurance shift [HOURS [FAULT_RATE]]
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "shift") {
    Shift(argc > 2 ? std::atof(argv[2]) : 4, argc > 3 ? std::atof(argv[3]) : 0.1);
    return EXIT_SUCCESS;
  }
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10000;
  const double faultRate = argc > 2 ? std::atof(argv[2]) : 0.1;
  const std::string only = argc > 3 ? argv[3] : "";
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
    if (!only.empty() && only != (kind == BuildKind::Serial ? "serial" : "monitored")) continue;
    Endure(kind, cycles, faultRate);
  }
  return EXIT_SUCCESS;
}
