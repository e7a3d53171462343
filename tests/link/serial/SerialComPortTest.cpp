#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <array>
#include <thread>

#include "link/HeldLockFile.h"
#include "link/serial/SerialComPort.h"
#include "tests/link/RealClock.h"
#include "tests/link/serial/PtyPeer.h"
#include "tests/link/serial/QtLoop.h"

namespace {

using ::testing::HasSubstr;

// Runs the event loop until `done` or a generous bound.
template <typename Done>
void SpinUntil(Done&& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PortError& e) {
    return e.what();
  }
  return {};
}

class SerialComPortTest : public ::testing::Test {
 protected:
  SerialComPortTest() {
    App();
    port.SetPortName(QString::fromStdString(pty.SlavePath()));
    port.SetOnRxBuf([this](const QByteArray& block) { received.append(block); });
    port.SetOnDeviceLost([this] { ++losses; });
  }

  Pty pty;
  SerialComPort port{RealClock()};
  QByteArray received;
  int losses = 0;
};

TEST_F(SerialComPortTest, ReadReturnsAtOnceWithNothingWhenNothingCame) {
  port.Open();
  std::array<uint8_t, 59> record;
  record.fill(0xAA);
  EXPECT_EQ(port.Read(record.data(), record.size(), RealClock().Now()), 0u);
  EXPECT_THAT(record, ::testing::Each(0xAA));
}

TEST_F(SerialComPortTest, ReadTakesWhatArrivedAndLeavesTheRestOfTheRecord) {
  port.Open();
  pty.Send({1, 4, 54, 9, 8});
  ASSERT_TRUE(pty.WaitInputQueued(5));
  std::array<uint8_t, 9> record;
  record.fill(0xAA);
  ASSERT_EQ(port.Read(record.data(), record.size(), RealClock().Now()), 5u);
  EXPECT_THAT(record, ::testing::ElementsAre(1, 4, 54, 9, 8, 0xAA, 0xAA, 0xAA, 0xAA));
}

// The tail of an over-long reply, and a tail that comes late, are removed by
// the receive processing and never reach the next read.
TEST_F(SerialComPortTest, LeftOverBytesGoToTheReceiveProcessingNotTheNextRead) {
  port.Open();
  Bytes reply(64);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = uint8_t(i);
  pty.Send(reply);
  ASSERT_TRUE(pty.WaitInputQueued(64));
  std::array<uint8_t, 59> record{};
  ASSERT_EQ(port.Read(record.data(), record.size(), RealClock().Now()), 59u);
  EXPECT_EQ(record[58], 58);
  EXPECT_TRUE(received.isEmpty()) << "the read's own bytes are not the receive processing's";

  SpinUntil([&] { return received.size() >= 5; });
  EXPECT_EQ(received, QByteArray("\x3b\x3c\x3d\x3e\x3f"));

  pty.Send({0x70, 0x71});  // a late tail
  SpinUntil([&] { return received.size() >= 7; });
  EXPECT_EQ(received.right(2), QByteArray("\x70\x71"));
  EXPECT_EQ(port.Read(record.data(), record.size(), RealClock().Now()), 0u);
  // The diagnostics count what the receive processing took, and only that.
  EXPECT_EQ(port.DroppedBetweenReads(), 7u);
}

TEST_F(SerialComPortTest, WriteDeliversTheBlock) {
  port.Open();
  const Bytes request{1, 4, 0, 20, 0, 27, 0xB0, 0x05};
  port.Write(request.data(), request.size());
  EXPECT_EQ(pty.ReadFromPort(64), request);
}

// A block larger than the line takes at once: the part it takes goes out
// straight, the rest after it through the port's buffer; every byte once,
// in order.
TEST_F(SerialComPortTest, ABlockLargerThanTheLineTakesGoesOutWholeAndOnce) {
  port.Open();
  Bytes block(256 * 1024);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 % 251);
  Bytes got;
  std::thread reader([&] {
    std::array<uint8_t, 4096> chunk{};
    pollfd p{pty.Master(), POLLIN, 0};
    // Up to the block's size, then whatever else would follow it.
    while (::poll(&p, 1, got.size() < block.size() ? 10000 : 200) > 0) {
      const ssize_t n = ::read(pty.Master(), chunk.data(), chunk.size());
      if (n <= 0) break;
      got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    }
  });
  port.Write(block.data(), block.size());
  reader.join();
  ASSERT_EQ(got.size(), block.size());
  EXPECT_TRUE(got == block);
}

TEST_F(SerialComPortTest, OpensWithTheDesignsLineSettings) {
  port.Open();
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

// Outside a bracket a new rate reaches the open line at once; inside one
// only when the bracket closes.
TEST_F(SerialComPortTest, UpdateBracketPostponesLineSettings) {
  port.Open();
  auto speed = [&] {
    termios t{};
    ::tcgetattr(pty.Slave(), &t);
    return ::cfgetospeed(&t);
  };
  port.SetBaudRateName("19200");
  EXPECT_EQ(speed(), speed_t(B19200));
  port.BeginUpdate();
  port.SetBaudRateName("57600");
  EXPECT_EQ(speed(), speed_t(B19200));
  port.EndUpdate();
  EXPECT_EQ(speed(), speed_t(B57600));
  port.SetBaudRateName("Custom");
  EXPECT_EQ(speed(), speed_t(B9600));
  EXPECT_EQ(port.Settings().BaudRateName(), "Custom");
}

TEST_F(SerialComPortTest, NewNameWhileOpenReopensOnIt) {
  port.Open();
  Pty other;
  port.SetPortName(QString::fromStdString(other.SlavePath()));
  EXPECT_TRUE(port.IsOpen());
  const Bytes request{3, 3, 0, 0, 0, 14, 0xC5, 0xEC};
  port.Write(request.data(), request.size());
  EXPECT_EQ(other.ReadFromPort(64), request);
  // The old line is free again: another port can have it.
  SerialComPort second{RealClock()};
  second.SetPortName(QString::fromStdString(pty.SlavePath()));
  EXPECT_NO_THROW(second.Open());
}

struct OpenFailure {
  const char* what;
  std::function<std::string(Pty&, std::vector<std::unique_ptr<SerialComPort>>&)> holdPort;
  const char* message;
  const char* advice;  // part of the second line
};

void PrintTo(const OpenFailure& c, std::ostream* os) {
  *os << c.what;
}

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

// Another program holding the line, or a line that does not exist: the
// open fails with the system's reason and the port stays closed.
TEST_P(OpenFailureTest, LeavesThePortClosed) {
  App();
  Pty pty;
  std::vector<std::unique_ptr<SerialComPort>> holders;
  const std::string name = GetParam().holdPort(pty, holders);
  SerialComPort port{RealClock()};
  port.SetPortName(QString::fromStdString(name));
  const std::string error = ErrorOf([&] { port.Open(); });
  EXPECT_EQ(error.substr(0, error.find('\n')), GetParam().message) << GetParam().what;
  EXPECT_THAT(error.substr(error.find('\n') + 1), HasSubstr(GetParam().advice)) << error;
  EXPECT_FALSE(port.IsOpen());
  for (auto& holder : holders) EXPECT_TRUE(holder->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Holders, OpenFailureTest,
    ::testing::Values(
        OpenFailure{
            "no such device",
            // A name of its own: tests running at once would meet at
            // its lock file.
            [](Pty&, auto&) { return "/dev/ttyRM4620-absent-" + std::to_string(::getpid()); },
            "Unable to open com port (Error: 2)", "没有设备 /dev/ttyRM4620-absent-"},
        OpenFailure{"another serial port object has it",
                    [](Pty& pty, auto& holders) {
                      holders.push_back(std::make_unique<SerialComPort>(RealClock()));
                      holders.back()->SetPortName(QString::fromStdString(pty.SlavePath()));
                      holders.back()->Open();
                      return pty.SlavePath();
                    },
                    "Unable to open com port (Error: 16)", "正被另一个程序占用"},
        OpenFailure{"another program locked the device",
                    [](Pty& pty, auto&) {
                      ::flock(pty.Slave(), LOCK_EX | LOCK_NB);
                      return pty.SlavePath();
                    },
                    "Unable to open com port (Error: 11)", "占用：请先关闭那个程序"}));

// Settings the line refuses (a pseudo-terminal takes no parity) close the
// port again; it opens once they are put right.
TEST_F(SerialComPortTest, RefusedSettingsCloseThePortAgain) {
  port.SetParity(QSerialPort::EvenParity);
  EXPECT_THAT(ErrorOf([&] { port.Open(); }), HasSubstr("SetCommState function failed (Error: "));
  EXPECT_FALSE(port.IsOpen());
  port.SetParity(QSerialPort::NoParity);
  EXPECT_NO_THROW(port.Open());
}

// The far end goes away: noticed once, reported once from the event loop
// while the port still counts as open (a transfer then fails, saying the
// device is gone), and let go right after: no descriptor of the device and
// no lock file are left, and the event loop does not spin on the dead line.
TEST_F(SerialComPortTest, LossOfTheLineIsReportedOnceThenTheDeviceIsLetGo) {
  port.Open();
  const QString device = QFileInfo(QString::fromStdString(pty.SlavePath())).canonicalFilePath();
  const auto lockFiles = LockFileCandidates(device);
  const auto anyLockFile = [&] {
    return std::any_of(lockFiles.begin(), lockFiles.end(),
                       [](const QString& path) { return QFile::exists(path); });
  };
  ASSERT_TRUE(anyLockFile());
  bool openAtReport = false;
  std::string writeError;
  port.SetOnDeviceLost([&] {
    ++losses;
    openAtReport = port.IsOpen();
    const uint8_t request[8] = {1, 4, 0, 2, 0, 2, 0xD0, 0x0B};
    writeError = ErrorOf([&] { port.Write(request, 8); });
  });
  pty.Hangup();
  SpinUntil([&] { return losses > 0 && !port.IsOpen(); });
  ASSERT_EQ(losses, 1);
  EXPECT_TRUE(openAtReport);
  EXPECT_THAT(writeError, HasSubstr("WriteFile function failed (Error: 5)\n设备 "));
  EXPECT_THAT(writeError, HasSubstr("已掉线"));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.IsDeviceLost());
  EXPECT_FALSE(anyLockFile());
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QFileInfo& fd :
       fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    EXPECT_NE(fd.symLinkTarget(), device);

  const double cpuBefore = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  SpinFor(1000);
  const double cpuShare = (CpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
  EXPECT_LT(cpuShare, 0.3);
  EXPECT_EQ(losses, 1);
  EXPECT_NO_THROW(port.Close());
}

struct EventCase {
  const char* what;
  DeviceEvent::Kind kind;
  bool ownDevice;
  bool open;
  int losses;
};

void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.what;
}

class DeviceEventTest : public SerialComPortTest,
                        public ::testing::WithParamInterface<EventCase> {};

TEST_P(DeviceEventTest, OnlyRemovalsWhileOpenAreLosses) {
  const EventCase& c = GetParam();
  if (c.open) port.Open();
  DeviceEvent event{c.kind, "tty", "ttyUSB7", "/dev/ttyUSB7"};
  if (c.ownDevice) {
    event.devNode = pty.SlavePath();
    event.devName = event.devNode.substr(event.devNode.rfind('/') + 1);
  }
  port.NoticeDeviceEvent(event);
  port.NoticeDeviceEvent(event);  // the same removal told twice counts for an unrelated device
  EXPECT_EQ(losses, c.losses) << c.what;
  if (c.ownDevice && c.open && c.kind == DeviceEvent::Kind::Removed) {
    pty.Hangup();  // the line itself going away now adds no second report
    SpinFor(50);
    EXPECT_EQ(losses, c.losses) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Events, DeviceEventTest,
    ::testing::Values(EventCase{"other device removed", DeviceEvent::Kind::Removed, false, true, 2},
                      EventCase{"own device removed", DeviceEvent::Kind::Removed, true, true, 1},
                      EventCase{"removal while closed", DeviceEvent::Kind::Removed, false, false,
                                0},
                      EventCase{"arrival", DeviceEvent::Kind::Added, false, true, 0},
                      EventCase{"change", DeviceEvent::Kind::Changed, true, true, 0}));

// The scripted instrument is idle only once it has read every request the
// port wrote, including one the kernel has not yet moved to its side: tests
// that pace the program's waits on it rely on that.
TEST(ScriptedPeerTest, IsIdleOnlyOnceEveryRequestWrittenIsRead) {
  Pty pty;
  ScriptedPeer peer(pty, [](const Bytes&) { return Bytes{}; });
  const Bytes request{1, 4, 0, 0, 0, 12, 0xF0, 0x0F};
  for (std::size_t sent = 1; sent <= 200; ++sent) {
    ASSERT_EQ(::write(pty.Slave(), request.data(), request.size()), ssize_t(request.size()));
    peer.WaitIdle();
    ASSERT_EQ(peer.Requests().size(), sent);
  }
}

// A line the test hung up keeps its terminal number while the test runs: its
// path opens nothing, rather than the next pseudo-terminal made on the
// machine, which may be another test's line.
TEST(PtyTest, AHungUpLineKeepsItsNumberAndItsPathOpensNothing) {
  Pty line;
  const std::string path = line.SlavePath();
  line.Hangup();
  Pty next;
  EXPECT_NE(next.SlavePath(), path);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_LT(fd, 0) << path << " opened another line";
  if (fd >= 0) ::close(fd);
}

}  // namespace
