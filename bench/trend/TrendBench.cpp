// What the trends cost: the memory of an hour of history for the four
// instruments, the time and the peak memory to read a recording of 250,000
// rows (two and a half days) and to open it in a window, and the processor
// time of a poll cycle with a live trend window open next to none.
#include <sys/resource.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/ReadingRecorder.h"
#include "bench/common/Figures.h"
#include "bench/common/ProgramRig.h"
#include "display/Readings.h"
#include "display/history/ReadingHistory.h"
#include "display/history/RecordingReader.h"
#include "tools/sim/SimLauncher.h"
#include "window/trend/TrendLauncher.h"

namespace {

// One sample per 900 ms makes 4000 in an hour.
constexpr int kHourSamples = 3600 * 1000 / 900;
constexpr int kRecordingRows = 250'000;
constexpr int kReads = 3;
constexpr int kCycles = 30;
constexpr int kRounds = 3;

// Fills each instrument with an hour of 900 ms samples, a gap now and then.
void FillHour(history::ReadingHistory& h, int64_t endMs) {
  for (Instrument instrument :
       {Instrument::U3AC, Instrument::I3AC, Instrument::OneAC, Instrument::UDC}) {
    history::InstrumentHistory& one = h.Of(instrument);
    std::vector<double> values(one.Width());
    for (int i = 0; i < kHourSamples; ++i) {
      // Times ascend from endMs minus one hour to endMs - 900, so samples are added oldest first.
      const int64_t t = endMs - int64_t{kHourSamples - i} * 900;
      for (std::size_t c = 0; c < values.size(); ++c)
        values[c] = 220 + 5 * std::sin(i / 50.0 + static_cast<double>(c));
      one.AddSample(t, values);
      // The gap falls midway between two samples, which keeps the entries in time order; 4000
      // samples get 8 gaps.
      if (i % 500 == 499) one.AddGap(t + 450);
    }
  }
}

void MeasureHistoryMemory() {
  // Read before the allocation, so the difference includes allocator overhead that the history's
  // own byte count may not show. The history must stay alive until both readings are done.
  const long before = VmRssKb();
  auto* history = new history::ReadingHistory;
  FillHour(*history, QDateTime::currentMSecsSinceEpoch());
  const long after = VmRssKb();
  figures::Print("history of one hour, four instruments, held", history->MemoryBytes() / 1024.0,
                 "KiB", {}, 0);
  figures::Print("history of one hour, four instruments, resident growth",
                 static_cast<double>(after - before), "KiB", {}, 0);
  figures::Print("history entries kept per instrument", history::ReadingHistory::kDefaultCapacity,
                 "", {}, 0);
  delete history;
}

// Lets the next VmHWM start from the present resident size.
bool ResetPeakMemory() {
  // Writing 5 to clear_refs makes Linux reset the peak resident size to the current one. The flush
  // forces the write out, so a refusal by the kernel, or a file that did not open, is returned as
  // false.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// Rows as the window records them: "time", the 52 figures (a quoted decimal
// comma in some columns as a German locale writes them) and the four state
// columns, all live.
QString WriteRecording() {
  const QString path = QDir::temp().filePath("rm4620_trend_bench.csv");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  QByteArray text = ReadingRecorder::HeaderFields().join(',').toUtf8() + "\n";
  const QDateTime start = QDateTime::currentDateTime().addDays(-1);
  // Reserves about 87 MB at 350 bytes a row, so that the text is not moved repeatedly while it
  // grows.
  text.reserve(kRecordingRows * 350);
  for (int r = 0; r < kRecordingRows; ++r) {
    const QDateTime t = start.addMSecs(int64_t{r} * 900);
    // A local QDateTime is written in ISO form without its offset; converting it to a fixed offset
    // puts the offset into the text.
    text += t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
    for (int c = 0; c < 52; ++c) {
      const double v = 100 + c + std::fmod(r * 0.37, 10.0);
      text += ',';
      // Columns 4, 13, 22, 31, 40 and 49 take this form, the quotes keeping the decimal comma from
      // splitting the field. Column 31 also satisfies the next test, so the order of the branches
      // decides its form.
      if (c % 9 == 4) {
        text += '"' + QByteArray::number(v, 'f', 1).replace('.', ',') + '"';
      } else if (c % 7 == 3) {
        text += "=" + QByteArray::number(v, 'f', 3);
      } else {
        text += QByteArray::number(v, 'f', 2);
      }
    }
    text += ",live,live,live,live\n";
  }
  file.write(text);
  // The file is closed, and its buffer written out, as this function returns, so the caller finds
  // the recording complete on disk.
  return path;
}

void MeasureRecording(TrendLauncher& trends) {
  const QString path = WriteRecording();
  if (path.isEmpty()) return figures::Note("recording", "cannot write a temporary file");
  const double megabytes = static_cast<double>(QFile(path).size()) / (1 << 20);
  std::vector<double> reads, cpu, peaks;
  for (int i = 0; i < kReads; ++i) {
    // The peak is reset and the resident size noted before the clocks start, so neither step
    // counts towards the read time.
    const bool peakReset = ResetPeakMemory();
    const long before = VmRssKb();
    const double start = figures::WallMillis();
    const double cpuStart = figures::ThreadCpuMicros();
    const history::ReadResult result = history::ReadRecordingFile(path.toStdString());
    reads.push_back(figures::WallMillis() - start);
    cpu.push_back((figures::ThreadCpuMicros() - cpuStart) / 1000);
    // Without a reset the peak could stem from earlier work, such as building the recording's
    // text, so such a round adds no memory figure.
    if (peakReset) peaks.push_back(static_cast<double>(VmHwmKb() - before) / 1024);
    // The row count guards the figures: a read that fails or drops rows would otherwise pass for a
    // fast one.
    if (!result.recording || result.recording->RowCount() != kRecordingRows)
      return figures::Note("recording", "not read back whole: " + result.error);
  }
  const std::string rows = "a 250,000-row recording (" + std::to_string(std::lround(megabytes)) +
                           " MB), median of " + std::to_string(kReads);
  figures::Print("read " + rows, figures::Median(reads), "ms", {}, 1);
  figures::Print("processor time of that read, median of " + std::to_string(kReads),
                 figures::Median(cpu), "ms", {}, 1);
  if (peaks.empty()) {
    figures::Note("peak memory of that read", "cannot reset the peak (/proc/self/clear_refs)");
  } else {
    figures::Print("peak memory of that read above the resident size before it",
                   figures::Median(peaks), "MB", {}, 1);
  }
  // As the operator opens it: read on its own thread, then the window.
  const double start = figures::WallMillis();
  QEventLoop loop;
  TrendWindow* window = nullptr;
  // Connected before OpenRecording is called, so the signal cannot be missed. With loop as context
  // object the connection ends when this function returns, which matters because the lambda refers
  // to its local variables.
  QObject::connect(&trends, &TrendLauncher::recordingRead, &loop,
                   [&](const QString&, TrendWindow* opened) {
                     window = opened;
                     loop.quit();
                   });
  trends.SetRefusalSink(
      [](QWidget*, const QString& error) { figures::Note("recording", error.toStdString()); });
  trends.OpenRecording(path);
  loop.exec();
  // Lets pending show and paint events run before the clock is stopped.
  QApplication::processEvents();
  const double opened = figures::WallMillis() - start;
  if (window == nullptr) return;
  // The opening is timed once, so the "median of" part is cut from the shared description.
  figures::Print("open " + rows.substr(0, rows.find(", median")) + " in a trend window, shown",
                 opened, "ms", {}, 1);
  window->close();
  QFile::remove(path);
}

double CpuPerCycle(ProgramRig& rig) {
  // RUSAGE_SELF covers all threads of this process but not the simulator if that runs as a
  // separate process. The total is divided by the 30 cycles, so one cycle's share is an average.
  const double before = figures::RusageCpuMillis(RUSAGE_SELF);
  for (int i = 0; i < kCycles; ++i) rig.acq->btnRefreshClick();
  return (figures::RusageCpuMillis(RUSAGE_SELF) - before) / kCycles;
}

void MeasureCycles() {
  SimLauncher sim;
  if (!sim.Start(SimProgram(), {"--seed", "7"}))
    return figures::Note("trend cycle", "cannot start the simulator");
  SteadyClock clock;
  ProgramRig rig(BuildKind::Serial, sim.Pty(), clock);
  // Declared after the rig, so it is destroyed before the form it was given.
  TrendLauncher trends(rig.form);
  // A full hour already kept, as after an hour's run.
  FillHour(trends.History(), QDateTime::currentMSecsSinceEpoch() - 60'000);
  // The history filled above ends a minute before the present, so samples from the cycles below
  // come later in time than the stored ones.
  if (!rig.Connect()) return figures::Note("trend cycle", "could not connect");
  CpuPerCycle(rig);  // warm-up
  // Rounds without and with the window, in turn, so that drifts of the
  // machine's load fall on both alike.
  std::vector<double> none, one;
  TrendWindow* window = nullptr;
  for (int round = 0; round < kRounds; ++round) {
    none.push_back(CpuPerCycle(rig));
    window = trends.OpenLive(Instrument::U3AC, {3, 4, 5});
    // Showing the new window is handled here, outside the measured cycles; the matching call after
    // close() finishes the closing before the next round without a window.
    QApplication::processEvents();
    one.push_back(CpuPerCycle(rig));
    window->close();
    QApplication::processEvents();
  }
  // The rounds closed their windows, so the redraw measurement opens its own.
  window = trends.OpenLive(Instrument::U3AC, {3, 4, 5});
  QApplication::processEvents();
  std::vector<double> redraws;
  for (int i = 0; i < 20; ++i) {
    const double start = figures::ThreadCpuMicros();
    window->Redraw();
    // repaint() paints at once instead of queueing an update, so the painting falls within the
    // measured time.
    window->repaint();
    QApplication::processEvents();
    redraws.push_back((figures::ThreadCpuMicros() - start) / 1000);
  }
  const double noneMs = figures::Median(none), oneMs = figures::Median(one);
  const std::string rounds =
      "median of " + std::to_string(kRounds) + " rounds of " + std::to_string(kCycles) + " cycles";
  figures::Print("processor time per poll cycle, no trend window, " + rounds, noneMs, "ms", {}, 3);
  figures::Print(
      "processor time per poll cycle, one live trend window (3 lines, an hour kept), " + rounds,
      oneMs, "ms", {}, 3);
  // This is a difference of two medians, so with a small cost noise can push it slightly below
  // zero.
  figures::Print("processor time per poll cycle added by the trend window", oneMs - noneMs, "ms",
                 "<= 0.5 ms", 3);
  figures::Print("processor time of one full redraw and paint of that window, median of 20",
                 figures::Median(redraws), "ms", {}, 3);
  window->close();

  // The live window is closed first, so its redraws do not mix with the figures for the recording.
  MeasureRecording(trends);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen when QApplication is constructed, so the variable must be set
  // before that. A value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Runs first, while the heap is still small: memory freed by the later measurements could be
  // reused and hide the resident growth.
  MeasureHistoryMemory();
  MeasureCycles();
  return EXIT_SUCCESS;
}
