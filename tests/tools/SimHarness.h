// Runs rm4620-sim as a child process and talks to it over its pseudo-terminal
// the way a bus master does.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sim/SimLauncher.h"

// The shared launcher with the tests' Qt strings.
class SimProcess {
 public:
  // Keeps what the simulator logged for the test's report, should it fail.
  ~SimProcess();
  // Starts the simulator with `args` (logging each request) and waits for
  // the path it serves on.
  bool Start(const QStringList& args);
  // SIGTERM, then the exit code (or -1 when it did not end cleanly).
  int Terminate() { return launcher_.Terminate(); }
  // Waits for the simulator to end by itself; its exit code or -1.
  int WaitForExit(int ms) { return launcher_.WaitForExit(std::chrono::milliseconds(ms)); }
  const std::string& PtyPath() const { return launcher_.Pty(); }
  QString Stderr() const { return QString::fromStdString(launcher_.Stderr()); }

 private:
  SimLauncher launcher_;
};

// An independent serial device server: socat bridges a TCP port on
// 127.0.0.1 to a new pseudo-terminal, as a converter bridges its Ethernet
// port to its serial line.
class SocatBridge {
 public:
  ~SocatBridge();
  // Starts socat with its terminal at `ptyLink`; true once it listens.
  bool Start(const QString& ptyLink);
  QString Address() const { return QString("tcp://127.0.0.1:%1").arg(port_); }

 private:
  QProcess process_;
  int port_ = 0;
};

// How a program reaches the simulator: on its pseudo-terminal, on its own
// TCP port (--tcp), or through socat's TCP port to its pseudo-terminal.
enum class Route { Pty, Tcp, Socat };

// A test parameter "RM4620", "RM4620@tcp" or "RM4620@socat": the program
// and its route.
QString ProgramOf(const char* param);
Route RouteOf(const char* param);

class RoutedSim {
 public:
  // Starts the simulator with `args` on `route`.
  bool Start(Route route, QStringList args);
  // What the program's --port names.
  QString Port() const;
  int Terminate() { return sim_.Terminate(); }
  SimProcess& Sim() { return sim_; }

 private:
  Route route_ = Route::Pty;
  SocatBridge bridge_;
  SimProcess sim_;
};

// The master's side of the pseudo-terminal, raw.
class PtyMaster {
 public:
  explicit PtyMaster(const std::string& path);
  ~PtyMaster();
  bool IsOpen() const { return fd_ >= 0; }
  void Send(const std::vector<uint8_t>& bytes);
  // Collects bytes until `expected` have arrived, or the line stays quiet for
  // `quiet` after the last byte (or `quiet` from the start when none come).
  std::vector<uint8_t> Receive(std::size_t expected,
                               std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  // True when the simulator's side of the line has gone.
  bool HungUp(std::chrono::milliseconds within);

 private:
  int fd_ = -1;
};

// The truth log, one JSON object a line.
std::vector<QJsonObject> ReadTruth(const QString& path);
std::vector<uint16_t> TruthRegisters(const QJsonObject& entry);

// The simulator's arguments for a run of `program` that is not about the
// line's timing. RM4620 reads after fixed waits that leave 26 to 38 ms past
// a paced reply's time on the line; on a loaded machine the pseudo-terminal
// alone can deliver that late (the kernel moves its bytes in a worker that
// waits its turn like any other), and RM4620 then stops refreshing, as it
// must on any failed transaction. Its runs get their replies whole at the
// turnaround; RM4620U's stay paced.
QStringList WholeRepliesFor(const QString& program, QStringList args);

QString SimulatorPath();
QString TempPath(const QString& name);
