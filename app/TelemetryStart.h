// The program's plant telemetry, set up from the command line: off unless
// --mqtt names a broker.
#pragma once

#include <QString>
#include <memory>

namespace records {
struct Record;
}
struct ProgramOptions;
class TFormMain;
class Telemetry;

// Publishes the window's readings while it lives; stops observing the window
// before the connection ends.
class TelemetryRun {
 public:
  TelemetryRun(TFormMain& form, std::unique_ptr<Telemetry> telemetry);
  ~TelemetryRun();
  TelemetryRun(const TelemetryRun&) = delete;
  TelemetryRun& operator=(const TelemetryRun&) = delete;

  // An issued test record, once, retained.
  void PublishRecord(const records::Record& record);

 private:
  TFormMain& form_;
  std::unique_ptr<Telemetry> telemetry_;
};

struct TelemetryStart {
  std::unique_ptr<TelemetryRun> run;  // null when off or not started
  QString error;  // why it could not start (an unreadable file): the program ends with 2
};

TelemetryStart StartTelemetry(const ProgramOptions& options, TFormMain& form);
