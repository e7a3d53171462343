// How the real programs end: on a termination signal in the middle of
// automatic refreshing (the port's lock file gone, the recording ending in a
// whole row, exit status 0), and how they carry on when their recording
// cannot be written.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <csignal>

#include "SimHarness.h"

namespace {

QString ProgramPath(const QString& program) {
  return QString(RM4620_PROGRAM_DIR) + "/" + program;
}

QProcessEnvironment ProgramEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

QStringList Lines(const QString& path, QByteArray* raw = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (raw != nullptr) *raw = bytes;
  return QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
}

// QSerialPort's lock file for a port: its path with '/' as '_', in /run/lock.
QString LockFileOf(const QString& portPath) {
  QString name = portPath;
  name.replace('/', '_');
  return "/run/lock/LCK.." + name;
}

struct SignalCase {
  const char* program;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.program << " signal " << c.signal;
}

class EndOnSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndOnSignal, DuringRefreshingClosesThePortAndKeepsTheLastRowWhole) {
  const SignalCase& c = GetParam();
  const QString tag = QString("%1-%2-%3").arg(c.program).arg(c.signal).arg(::getpid());
  const QString link = TempPath("line-" + tag);
  const QString record = TempPath("readings-" + tag + ".csv");
  QFile::remove(record);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--link", link, "--seed", "3"}));

  QProcess program;
  program.setProcessEnvironment(ProgramEnvironment());
  program.start(ProgramPath(c.program),
                {"--port", link, "--connect", "--auto-refresh", "--record", record});
  ASSERT_TRUE(program.waitForStarted(10000));
  for (int wait = 0; wait < 300 && Lines(record).size() < 3; ++wait) program.waitForFinished(100);
  ASSERT_GE(Lines(record).size(), 3) << program.readAllStandardError().toStdString();
  ASSERT_TRUE(QFile::exists(LockFileOf(link))) << "the open port holds no lock file";

  // Poll cycles follow each other with no pause: the signal falls in one.
  ::kill(static_cast<pid_t>(program.processId()), c.signal);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_FALSE(QFile::exists(LockFileOf(link)));

  QByteArray raw;
  const QStringList lines = Lines(record, &raw);
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(raw.endsWith('\n'));
  for (const QString& line : lines) EXPECT_EQ(line.split(',').size(), 57) << line.toStdString();
  EXPECT_EQ(sim.Terminate(), 0);
  QFile::remove(record);
}

INSTANTIATE_TEST_SUITE_P(Programs, EndOnSignal,
                         testing::Values(SignalCase{"RM4620", SIGTERM},
                                         SignalCase{"RM4620U", SIGTERM},
                                         SignalCase{"RM4620", SIGINT},
                                         SignalCase{"RM4620U", SIGHUP}));

class RecordingFails : public testing::TestWithParam<const char*> {};

// --record /dev/full: one line on standard error naming the file and the
// reason; the program keeps polling and ends normally.
TEST_P(RecordingFails, OnAFullDeviceTheProgramSaysSoOnceAndGoesOn) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--seed", "4", "--truth", TempPath("full-truth.jsonl")}));
  QFile::remove(TempPath("full-truth.jsonl"));
  QProcess program;
  program.setProcessEnvironment(ProgramEnvironment());
  program.start(ProgramPath(GetParam()), {"--port", QString::fromStdString(sim.PtyPath()),
                                          "--connect", "--auto-refresh", "--record", "/dev/full"});
  ASSERT_TRUE(program.waitForStarted(10000));
  program.waitForFinished(3500);  // a few poll cycles
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0);
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  EXPECT_EQ(err.count("Recording stopped: cannot write /dev/full: No space left on device"), 1)
      << err.toStdString();
  EXPECT_FALSE(err.contains("QIODevice")) << err.toStdString();
  EXPECT_EQ(sim.Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, RecordingFails, testing::Values("RM4620", "RM4620U"));

}  // namespace
