// The programs' command line. Every option is opt-in: started without any,
// the program behaves as it always has.
#pragma once

#include <QString>
#include <QStringList>

struct ProgramOptions {
  QString port;              // initial port name, any device path; empty: the design's default
  bool connect = false;      // connect once the window is shown, as a click on "连接"
  bool autoRefresh = false;  // then switch automatic refreshing on
  QString recordFile;        // append one CSV row per completed poll cycle
  QString traceFile;         // append one line per frame on the line
  // Plant telemetry, off without mqttUrl. The password only ever comes from a file.
  QString mqttUrl;  // mqtt://host[:port]/prefix or mqtts://...
  QString benchId;  // empty: the host name
  QString mqttUser;
  QString mqttPasswordFile;
  QString mqttCaFile;
  QString mqttClientId;    // empty: derived from the program and the bench id
  int mqttKeepAlive = 30;  // seconds
  // Review a recording at a desk: its trend window only, no port, no main window.
  QString reviewFile;
  // The records' database; empty: the user's data directory.
  QString recordsDb;
  // Records without a window or a port: list them, or write one issued
  // record's report.
  bool listRecords = false;
  QString reportNumber;
  QString reportFile;
};

struct CommandLine {
  enum class Action { Run, Exit };
  Action action = Action::Run;
  ProgramOptions options;
  int exitCode = 0;
  QString output;     // for stdout (help, version)
  QString errorText;  // for stderr
};

// Parses the arguments, the program name first. Help and version come back
// as Exit with code 0, bad options as Exit with code 2 and a message.
CommandLine ParseCommandLine(const QStringList& arguments);

// The program's own arguments from main's argv, read before the window system
// starts (so that help, version and usage errors need no display): Qt's own
// options (-platform NAME, -style NAME, -reverse, ...) are left to the
// application and not reported as unknown.
QStringList ProgramArguments(int argc, char** argv);

// Prints what an Exit outcome has to say; returns its exit code.
int FinishCommandLine(const CommandLine& commandLine);
