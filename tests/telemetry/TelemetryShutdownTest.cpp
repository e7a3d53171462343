// The real program ending on a termination signal while its broker does not
// answer: the bench's port and its lock file are let go first, before
// telemetry takes its time, and the program ends within telemetry's budget
// without waiting for an answer that never comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <ostream>

#include "BrokerProcess.h"
#include "tests/support/ProgramProcess.h"
#include "tests/tools/SimHarness.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// QSerialPort's lock file for a port: the device's own path (links
// resolved) without "/dev/", '/' as '_', in /run/lock.
QString LockFileOf(const QString& portPath) {
  QString name = QFileInfo(portPath).canonicalFilePath();
  if (name.isEmpty()) name = portPath;
  if (name.startsWith("/dev/")) name = name.mid(5);
  name.replace('/', '_');
  return "/run/lock/LCK.." + name;
}

// True when another program could take the port now: no lock file, and the
// device's advisory lock free.
bool PortIsFree(const QString& portPath) {
  if (QFile::exists(LockFileOf(portPath))) return false;
  const int fd = ::open(portPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

int CountRows(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int rows = 0;
  for (const QByteArray& line : file.readAll().split('\n'))
    rows += !line.isEmpty() && !line.startsWith('#') ? 1 : 0;
  return std::max(rows - 1, 0);  // without the header
}

// A TCP listener whose connections are never accepted: the handshake
// completes in the kernel and nothing ever answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

enum class Peer { FrozenBroker, NeverAccepts, LookupNeverEnds };

struct ShutdownCase {
  const char* name;
  Peer peer;
};

void PrintTo(const ShutdownCase& c, std::ostream* os) {
  *os << c.name;
}

class ShutdownWithAnUnansweringBroker : public testing::TestWithParam<ShutdownCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
};

TEST_P(ShutdownWithAnUnansweringBroker, LetsThePortGoFirstAndEndsWithoutWaitingForTheBroker) {
  const ShutdownCase& c = GetParam();
  BrokerProcess broker(dir.path());
  SilentListener silent;
  QProcessEnvironment env = ProgramEnvironment();
  QString url;
  switch (c.peer) {
    case Peer::FrozenBroker:
      ASSERT_TRUE(broker.Start()) << broker.Output().toStdString();
      url = QString("mqtt://127.0.0.1:%1/plant").arg(broker.Port());
      break;
    case Peer::NeverAccepts:
      url = QString("mqtt://127.0.0.1:%1/plant").arg(silent.Port());
      break;
    case Peer::LookupNeverEnds:
      // The name's lookup hangs for a minute (see SlowLookup.cpp).
      url = "mqtt://slow-lookup.invalid:1883/plant";
      env.insert("LD_PRELOAD", RM4620_SLOW_LOOKUP_PATH);
      env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
      break;
  }
  const QString link = dir.path() + "/line";
  const QString record = dir.path() + "/readings.csv";
  SimProcess sim;
  // Instrument 4 falls silent from the fifth cycle on, and RM4620 stops
  // refreshing at its first failed transaction (earlier, when a reply comes
  // late on a loaded machine): the signal then finds no poll cycle running,
  // and what is measured is the end alone.
  ASSERT_TRUE(sim.Start({"--link", link, "--seed", "9", "--fault", "4:silent@5-"}));
  QProcess program;
  ASSERT_TRUE(StartProgram(program, RM4620_PATH,
                           {"--port", link, "--connect", "--auto-refresh", "--record", record,
                            "--mqtt", url, "--bench-id", "bench-s"},
                           env));
  if (c.peer == Peer::FrozenBroker) {
    // Frozen once connected: the readings of the cycles after it stay in flight.
    QString err;
    for (int wait = 0; wait < 300 && !err.contains("已连接"); ++wait) {
      program.waitForReadyRead(100);
      err += QString::fromUtf8(program.readAllStandardError());
    }
    ASSERT_TRUE(err.contains("已连接")) << err.toStdString();
    broker.Freeze();
  }
  // Refreshing has stopped once no row has come for a good many refresh
  // periods: a loaded machine can hold a row back for two.
  int rows = 0;
  const auto started = SteadyClock::now();
  for (auto lastRow = started; rows == 0 || SteadyClock::now() - lastRow < 5s;) {
    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_LT(SteadyClock::now() - started, 60s) << program.readAllStandardError().toStdString();
    program.waitForFinished(100);
    if (const int now = CountRows(record); now != rows) {
      rows = now;
      lastRow = SteadyClock::now();
    }
    ASSERT_LT(rows, 20) << "refreshing did not stop";
  }
  ASSERT_FALSE(PortIsFree(link)) << "the connected program does not hold the port";

  const auto signalled = SteadyClock::now();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  while (!PortIsFree(link) && SteadyClock::now() - signalled < 10s) QThread::msleep(5);
  const auto released = SteadyClock::now() - signalled;
  ASSERT_TRUE(program.waitForFinished(10000));
  const auto ended = SteadyClock::now() - signalled;
  const auto ms = [](auto d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::cout << c.name << ": port free after " << ms(released) << " ms, program ended after "
            << ms(ended) << " ms\n";
  EXPECT_LE(released, ended);
  // Telemetry spends its two seconds for flushing and "offline" on the frozen
  // broker after the port is free: a port let go only at the end would be
  // free a moment before the program ends, however loaded the machine.
  if (c.peer == Peer::FrozenBroker) {
    EXPECT_GE(ended - released, 1s) << "the port waited";
  }
  // Far short of what waiting would take: a name lookup of a minute, or the
  // keep-alive's 45 s with the frozen broker.
  EXPECT_LE(ended, 20s);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(CountRows(record), rows);
  broker.Kill();
}

INSTANTIATE_TEST_SUITE_P(Peers, ShutdownWithAnUnansweringBroker,
                         testing::Values(ShutdownCase{"FrozenBroker", Peer::FrozenBroker},
                                         ShutdownCase{"NeverAccepts", Peer::NeverAccepts},
                                         ShutdownCase{"LookupNeverEnds", Peer::LookupNeverEnds}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
