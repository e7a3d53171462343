// The bench program as each executable assembles it (window, logic and the
// build's real port link) on a simulator's pseudo-terminal, in-process so
// that the measurements can reach every part of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "acquisition/Acquisition.h"
#include "app/ProgramStart.h"
#include "window/TFormMain.h"
#include "window/trend/TrendLauncher.h"

class LineDiagnosticsUi;

// Real time, but each fixed wait lasts `factor` times its length: 1 is the
// program's own timing.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor) : factor_(factor) {}
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  double factor_;
};

class ProgramRig {
 public:
  // `pty` is the simulator's terminal; the monitored build finds it as a
  // device of a private directory.
  // What the monitored build's device list holds: the simulator's terminal
  // alone, or the system's serial ports as well (the device monitor then
  // scans them as the program does).
  enum class Devices { BenchOnly, SystemAndBench };

  // `view` stands between the logic and the window when given.
  ProgramRig(BuildKind kind, const std::string& pty, Clock& clock, AcquisitionView* view = nullptr,
             Devices devices = Devices::BenchOnly);
  ~ProgramRig();

  TFormMain form;
  std::unique_ptr<BuildBinding> binding;
  std::unique_ptr<Acquisition> acq;
  // What the program starts with its window, and what a poll cycle feeds:
  // the figures' history for the trends, the statistics and tooltips.
  std::unique_ptr<TrendLauncher> trends;
  LineDiagnosticsUi* diagnostics = nullptr;  // the form's
  std::vector<std::string> errors;           // what would have gone to a message box

  // A click on the connect button; true when the port is open afterwards.
  bool Connect();
  // Sets the line speed of the port (the monitored build bounds its reads by it).
  void SetBaudRate(int baud);
  // The log's lines.
  int LogLineCount() const;

 private:
  std::string deviceDir_;
};

// Peak and current resident memory of this process, in kB.
long VmHwmKb();
long VmRssKb();
