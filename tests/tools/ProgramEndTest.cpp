// How the real programs end: on a termination signal in the middle of
// automatic refreshing (the port's lock file gone, the recording ending in a
// whole row, exit status 0), and how they carry on when their recording
// cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <vector>

#include "SimHarness.h"
#include "tests/support/ProgramProcess.h"

namespace {

QString ProgramPath(const QString& program) {
  return QString(RM4620_PROGRAM_DIR) + "/" + program;
}

QStringList Lines(const QString& path, QByteArray* raw = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (raw != nullptr) *raw = bytes;
  QStringList lines = QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
  // The line naming the bench and program is no row.
  lines.removeIf([](const QString& line) { return line.startsWith("#source,"); });
  return lines;
}

// QSerialPort's lock file for a port: the device's own path (links
// resolved) without "/dev/", '/' as '_', in /run/lock.
QString LockFileOf(const QString& portPath) {
  QString name = QFileInfo(portPath).canonicalFilePath();
  if (name.isEmpty()) name = portPath;
  if (name.startsWith("/dev/")) name = name.mid(5);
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
  ASSERT_TRUE(StartProgram(program, ProgramPath(c.program),
                           {"--port", link, "--connect", "--auto-refresh", "--record", record}));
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

// The frames of a --trace file: whether each is a request, and its time.
struct TracedAt {
  bool request;
  QDateTime time;
};

std::vector<TracedAt> TracedFrames(const QString& path) {
  std::vector<TracedAt> frames;
  for (QString line : Lines(path)) {
    line[10] = 'T';  // "2026-12-15 10:45:01.123+08:00 TX ..." as ISO 8601
    frames.push_back(
        {line.mid(30, 2) == "TX", QDateTime::fromString(line.left(29), Qt::ISODateWithMs)});
  }
  return frames;
}

// A program polling a silent bench (every read runs to its bound), started
// with a trace; returns once the first poll cycles are on the line.
class SilentBench {
 public:
  SilentBench(const char* program, const QString& tag)
      : link_(TempPath("silent-" + tag)), trace_(TempPath("silent-" + tag + ".trace")) {
    QFile::remove(trace_);
    started_ = sim_.Start({"--link", link_, "--fault", "*:silent"});
    if (!started_) return;
    started_ = StartProgram(process, ProgramPath(program),
                            {"--port", link_, "--connect", "--auto-refresh", "--trace", trace_});
    // The ratio reads of the connect come first; only poll cycles ask slave 4.
    for (int wait = 0; wait < 300 && started_ && !Polling(); ++wait) process.waitForFinished(100);
    started_ = started_ && Polling() && QFile::exists(LockFileOf(link_));
  }
  ~SilentBench() {
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished(5000);
    QFile::remove(trace_);
  }
  SilentBench(const SilentBench&) = delete;
  SilentBench& operator=(const SilentBench&) = delete;

  bool Started() const { return started_; }
  bool Polling() const {
    const QStringList lines = Lines(trace_);
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString& line) { return line.contains(" TX slave 4 "); });
  }
  void Signal(int signal) { ::kill(static_cast<pid_t>(process.processId()), signal); }
  bool LockFileExists() const { return QFile::exists(LockFileOf(link_)); }
  std::vector<TracedAt> Frames() const { return TracedFrames(trace_); }

  QProcess process;

 private:
  QString link_;
  QString trace_;
  SimProcess sim_;
  bool started_ = false;
};

struct SecondSignalCase {
  const char* program;
  int first;
  int second;
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) {
  *os << c.program << " signals " << c.first << " then " << c.second;
}

class SecondSignal : public testing::TestWithParam<SecondSignalCase> {};

// Any second termination signal, of another kind than the first, ends the
// program at once by its default action, and the port's lock file goes. The
// program is stopped while both are sent, so the second surely arrives
// before the orderly end of the first could finish; which of the two the
// system hands over last (and so ends the program) is its choice.
TEST_P(SecondSignal, EndsTheProgramAtOnceAndRemovesTheLockFile) {
  const SecondSignalCase& c = GetParam();
  SilentBench bench(c.program,
                    QString("second-%1-%2-%3").arg(c.program).arg(c.first).arg(::getpid()));
  ASSERT_TRUE(bench.Started()) << bench.process.readAllStandardError().toStdString();

  bench.Signal(SIGSTOP);
  bench.Signal(c.first);
  bench.Signal(c.second);
  bench.Signal(SIGCONT);
  ASSERT_TRUE(bench.process.waitForFinished(10000));
  EXPECT_EQ(bench.process.exitStatus(), QProcess::CrashExit);
  EXPECT_THAT(bench.process.exitCode(), testing::AnyOf(c.first, c.second));
  EXPECT_FALSE(bench.LockFileExists());
}

INSTANTIATE_TEST_SUITE_P(Programs, SecondSignal,
                         testing::Values(SecondSignalCase{"RM4620", SIGHUP, SIGTERM},
                                         SecondSignalCase{"RM4620U", SIGINT, SIGTERM},
                                         SecondSignalCase{"RM4620U", SIGHUP, SIGINT}));

// ---- a review window (--review) ends on the same signals ----

// Whether the process catches `signal` yet (its handlers are installed).
bool Catches(qint64 pid, int signal) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1) != 0;
  }
  return false;
}

// A review of a small recording, started and ready for signals.
class Review {
 public:
  Review(const char* program, const QString& tag) : path_(TempPath("review-" + tag + ".csv")) {
    QFile file(path_);
    started_ = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("time,lbl_UDC\n");
    for (int s = 0; s < 30; ++s)
      file.write(
          QString("2026-12-15T09:00:%1.250+08:00,%2\n").arg(s, 2, 10, QChar('0')).arg(s).toUtf8());
    file.close();
    process.setProcessEnvironment(ProgramEnvironment());
    process.start(ProgramPath(program), {"--review", path_});
    started_ = started_ && process.waitForStarted(10000);
    for (int wait = 0; wait < 300 && started_ && !Ready(); ++wait) process.waitForFinished(20);
    started_ = started_ && Ready();
  }
  ~Review() {
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished(5000);
    QFile::remove(path_);
  }
  Review(const Review&) = delete;
  Review& operator=(const Review&) = delete;

  bool Started() const { return started_; }
  void Signal(int signal) { ::kill(static_cast<pid_t>(process.processId()), signal); }

  QProcess process;

 private:
  bool Ready() {
    return process.state() == QProcess::Running && Catches(process.processId(), SIGTERM) &&
           Catches(process.processId(), SIGHUP) && Catches(process.processId(), SIGINT);
  }
  QString path_;
  bool started_ = false;
};

struct ReviewCase {
  const char* program;
  int first;
  int second;  // 0: none
};

void PrintTo(const ReviewCase& c, std::ostream* os) {
  *os << c.program << " signal " << c.first << " then " << c.second;
}

class ReviewEnd : public testing::TestWithParam<ReviewCase> {};

// SIGTERM, SIGINT or SIGHUP closes the review window in order: status 0. A
// second signal before the end ends it at once by the signal's own action
// (a shell reports 128 and the signal's number, 143 for SIGTERM).
TEST_P(ReviewEnd, OneSignalEndsWithZeroASecondByTheSignal) {
  const ReviewCase& c = GetParam();
  Review review(c.program, QString("%1-%2-%3").arg(c.program).arg(c.first).arg(::getpid()));
  ASSERT_TRUE(review.Started()) << review.process.readAllStandardError().toStdString();
  if (c.second != 0) review.Signal(SIGSTOP);
  review.Signal(c.first);
  if (c.second != 0) {
    review.Signal(c.second);
    review.Signal(SIGCONT);
  }
  ASSERT_TRUE(review.process.waitForFinished(10000));
  if (c.second == 0) {
    EXPECT_EQ(review.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(review.process.exitCode(), 0) << review.process.readAllStandardError().toStdString();
  } else {
    EXPECT_EQ(review.process.exitStatus(), QProcess::CrashExit);
    EXPECT_THAT(review.process.exitCode(), testing::AnyOf(c.first, c.second));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ReviewEnd,
    testing::Values(ReviewCase{"RM4620", SIGTERM, 0}, ReviewCase{"RM4620", SIGINT, 0},
                    ReviewCase{"RM4620", SIGHUP, 0}, ReviewCase{"RM4620U", SIGTERM, 0},
                    ReviewCase{"RM4620U", SIGHUP, 0}, ReviewCase{"RM4620", SIGTERM, SIGHUP},
                    ReviewCase{"RM4620U", SIGINT, SIGHUP}));

class EndOnSilentBench : public testing::TestWithParam<const char*> {};

// SIGTERM while every instrument is silent: the transaction in progress
// runs out its bound (its wait and read, 100 ms and about 230 ms at 9600
// baud), no other request follows, and the program ends in order. A new
// poll cycle would put four requests and over 1.5 s on the line.
TEST_P(EndOnSilentBench, SigtermEndsWithinOneTransactionAndStartsNoCycle) {
  SilentBench bench(GetParam(), QString("term-%1-%2").arg(GetParam()).arg(::getpid()));
  ASSERT_TRUE(bench.Started()) << bench.process.readAllStandardError().toStdString();

  const QDateTime signalled = QDateTime::currentDateTime();
  bench.Signal(SIGTERM);
  ASSERT_TRUE(bench.process.waitForFinished(10000));
  EXPECT_EQ(bench.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(bench.process.exitCode(), 0);
  EXPECT_FALSE(bench.LockFileExists());

  const std::vector<TracedAt> frames = bench.Frames();
  ASSERT_FALSE(frames.empty());
  // A request written as the signal was sent may still count as after it.
  long requestsAfter = 0;
  for (const TracedAt& f : frames) requestsAfter += f.request && f.time > signalled ? 1 : 0;
  EXPECT_LE(requestsAfter, 1);
  // The line falls quiet within one transaction of the signal, as long as
  // one took in this run: the longest step between requests before it.
  qint64 transaction = 0;
  const TracedAt* previous = nullptr;
  for (const TracedAt& f : frames) {
    if (!f.request || f.time > signalled) continue;
    if (previous != nullptr) transaction = std::max(transaction, previous->time.msecsTo(f.time));
    previous = &f;
  }
  EXPECT_GT(transaction, 0) << "no two requests before the signal";
  EXPECT_LE(signalled.msecsTo(frames.back().time), transaction);
}

INSTANTIATE_TEST_SUITE_P(Programs, EndOnSilentBench, testing::Values("RM4620", "RM4620U"));

class RecordingFails : public testing::TestWithParam<const char*> {};

// --record /dev/full: one line on standard error naming the file and the
// reason; the program keeps polling and ends normally.
TEST_P(RecordingFails, OnAFullDeviceTheProgramSaysSoOnceAndGoesOn) {
  const QString truth = TempPath(QString("full-truth-%1-%2.jsonl").arg(GetParam()).arg(::getpid()));
  QFile::remove(truth);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--seed", "4", "--truth", truth}));
  QProcess program;
  ASSERT_TRUE(StartProgram(program, ProgramPath(GetParam()),
                           {"--port", QString::fromStdString(sim.PtyPath()), "--connect",
                            "--auto-refresh", "--record", "/dev/full"}));
  const QString said = QStringLiteral("记录已停止：无法写入 /dev/full：No space left on device");
  QString err;
  for (int wait = 0; wait < 600 && !err.contains(said) && program.state() == QProcess::Running;
       ++wait) {
    program.waitForReadyRead(100);
    err += QString::fromLocal8Bit(program.readAllStandardError());
  }
  ASSERT_TRUE(err.contains(said)) << err.toStdString();
  // Two more poll cycles (eight replies), whose rows cannot be written
  // either. RM4620 stops refreshing at a reply a loaded machine makes late:
  // then what came is checked.
  const std::size_t served = ReadTruth(truth).size();
  for (int wait = 0; wait < 300 && ReadTruth(truth).size() < served + 8; ++wait)
    program.waitForFinished(100);
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0);
  err += QString::fromLocal8Bit(program.readAllStandardError());
  QFile::remove(truth);
  EXPECT_EQ(err.count(said), 1) << err.toStdString();
  EXPECT_FALSE(err.contains("QIODevice")) << err.toStdString();
  EXPECT_EQ(sim.Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, RecordingFails, testing::Values("RM4620", "RM4620U"));

}  // namespace
