// The monitored port over pseudo-terminal pairs: opening by device name,
// RS-485 mode, whole-reply reads with their bound, writes that only start,
// line errors, a vanishing device, the line settings and the device list.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <thread>

#include "link/HangupWatch.h"
#include "link/monitored/MonitoredComPort.h"
#include "tests/link/RealClock.h"
#include "tests/link/monitored/PtyBench.h"
#include "window/monitored/PortSettingsDialog.h"

using namespace pty_bench;
using testing::ElementsAre;
using testing::StartsWith;

namespace {

// Messages of the link's logging category, captured while a test runs.
class LinkLogCapture {
 public:
  LinkLogCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler(&Record);
  }
  ~LinkLogCapture() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  static void Record(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (context.category != nullptr && std::strcmp(context.category, "rm4620.link.monitored") == 0)
      lines().push_back(text.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

class MonitoredComPortTest : public testing::Test {
 protected:
  MonitoredComPortTest() { QLoggingCategory::setFilterRules("rm4620.link.monitored.info=true"); }

  Pty& Plug(const std::string& name) {
    Pty& pair = dir.Plug(name);
    devices.Add(name);
    return pair;
  }
  // A read as the monitored build makes it: up to its bound.
  std::size_t ReadWithinBound(uint8_t* dest, std::size_t count) {
    return port->Read(dest, count, RealClock().After(port->ReadBound(count)));
  }

  std::unique_ptr<MonitoredComPort> MakePort() {
    auto made = std::make_unique<MonitoredComPort>(devices, line, RealClock(), dir.Path());
    made->Update();
    return made;
  }
  static void Pick(MonitoredComPort& on, const std::string& name) {
    const auto& names = on.DeviceNames();
    on.SetDeviceIndex(
        static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()));
  }
  // A port opened on the newly plugged device `name`.
  Pty& OpenOn(const std::string& name) {
    Pty& pair = Plug(name);
    port = MakePort();
    Pick(*port, name);
    port->Open();
    return pair;
  }

  DeviceDir dir;
  FakeEnumerator devices;
  FakeLineControl line;
  std::unique_ptr<MonitoredComPort> port;
};

// ---- opening ----

TEST_F(MonitoredComPortTest, OpensTheListedDeviceWithTheFormSettings) {
  Pty& pair = OpenOn("ttyUSB0");
  ASSERT_TRUE(port->IsOpen());
  EXPECT_EQ(port->PortName(), "ttyUSB0");
  EXPECT_EQ(port->Settings(), PortSettings{});
  const termios t = pair.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0U);
  EXPECT_THAT(line.rs485Requests, ElementsAre(true));
}

TEST_F(MonitoredComPortTest, Rs485RefusalIsReportedOnceAndThePortStaysUsable) {
  struct Case {
    int refusal;
    std::size_t reports;
  };
  for (const Case& c : {Case{ENOTTY, 1}, Case{EINVAL, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.refusal);
    LinkLogCapture log;
    line.rs485Refusal = c.refusal;
    Pty& pair = OpenOn("ttyUSB" + std::to_string(c.refusal));
    port->Close();
    port->Open();
    ASSERT_TRUE(port->IsOpen());
    EXPECT_EQ(LinkLogCapture::lines().size(), c.reports);
    port->Write(reinterpret_cast<const uint8_t*>("ok"), 2);
    EXPECT_EQ(pair.Received(), (Bytes{'o', 'k'}));
  }
}

TEST_F(MonitoredComPortTest, OpenFailureRaisesTheFatalErrorThenThePortError) {
  struct Case {
    std::string name;
    bool plugged;
    bool heldElsewhere;
    std::string reason;
    std::string advice;  // part of the second line, in Chinese
  };
  const Case cases[] = {
      {"ttyUSB7", false, false, "No such file or directory", "没有设备 "},
      {"ttyUSB8", true, true, "Device or resource busy", "正被另一个程序占用：请先关闭那个程序"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plugged)
      Plug(c.name);
    else
      devices.Add(c.name);  // listed, but its node is gone
    port = MakePort();
    Pick(*port, c.name);
    std::unique_ptr<MonitoredComPort> holder;
    if (c.heldElsewhere) {
      holder = MakePort();
      Pick(*holder, c.name);
      holder->Open();
    }
    QSignalSpy fatal(port.get(), &MonitoredComPort::FatalError);
    const std::string prefix = "Device \"" + c.name + "\" Open Error !!!\r";
    try {
      port->Open();
      ADD_FAILURE() << "opened";
    } catch (const PortError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.substr(0, text.find('\n')), prefix + c.reason);
      EXPECT_NE(text.find('\n'), std::string::npos) << text;
      EXPECT_NE(text.substr(text.find('\n') + 1).find(c.advice), std::string::npos) << text;
      ASSERT_EQ(fatal.count(), 1);
      EXPECT_EQ(fatal[0][0].toUInt(), 1U);
      EXPECT_EQ(fatal[0][1].toUInt(), 0U);
      EXPECT_EQ(fatal[0][2].toString().toStdString(), e.what());
    }
    EXPECT_FALSE(port->IsOpen());
  }
}

TEST_F(MonitoredComPortTest, WithNothingPickedTheFirstOnBoardPortIsTried) {
  port = MakePort();  // no device listed
  EXPECT_EQ(port->DeviceIndex(), -1);
  EXPECT_EQ(port->PortName(), "ttyS0");
  try {
    port->Open();  // in the private directory, where no ttyS0 exists
    ADD_FAILURE() << "opened";
  } catch (const PortError& e) {
    EXPECT_THAT(e.what(), StartsWith("Device \"ttyS0\" Open Error !!!\rNo such file or directory\n"
                                     "没有设备 "));
  }
}

// ---- reading and writing ----

TEST_F(MonitoredComPortTest, ReadWaitsUntilTheWholeReplyArrived) {
  Pty& pair = OpenOn("ttyUSB0");
  std::thread peer([&pair] {
    pair.Send({1, 4, 4});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    pair.Send({0, 7, 0, 9, 0xAA, 0xBB});
  });
  uint8_t reply[9] = {};
  EXPECT_EQ(ReadWithinBound(reply, sizeof reply), 9U);
  peer.join();
  EXPECT_THAT(reply, ElementsAre(1, 4, 4, 0, 7, 0, 9, 0xAA, 0xBB));
}

TEST_F(MonitoredComPortTest, ReadEndedByItsBoundReportsTheBytesPlaced) {
  struct Case {
    Bytes sent;
    std::size_t placed;
  };
  Pty& pair = OpenOn("ttyUSB0");
  for (const Case& c : {Case{{1, 4, 4, 0, 7}, 5}, Case{{}, 0}}) {
    if (!c.sent.empty()) pair.Send(c.sent);
    uint8_t reply[9];
    std::memset(reply, 0xEE, sizeof reply);
    EXPECT_EQ(ReadWithinBound(reply, sizeof reply), c.placed);
    EXPECT_TRUE(std::equal(c.sent.begin(), c.sent.end(), reply));
    EXPECT_TRUE(std::all_of(reply + c.placed, reply + 9, [](uint8_t b) { return b == 0xEE; }));
  }
}

TEST_F(MonitoredComPortTest, ReadBoundFollowsTheLineSettings) {
  port = MakePort();
  EXPECT_EQ(port->ReadBound(59), ReadBound(PortSettings{}, 59));
  port->SetBaudRate(1200);
  EXPECT_EQ(port->ReadBound(59), std::chrono::milliseconds(1000));
}

// Worked out by hand for a 59-byte reply, bits per character from start,
// data, parity and stop bits: 2 * 59 * bits / baud + 100 ms, rounded up.
TEST(ReadBound, FollowsEveryTermOfTheLineFormat) {
  struct Case {
    const char* format;
    PortSettings settings;
    long long ms;
  };
  using P = QSerialPort;
  const Case cases[] = {
      // 10 bits: 59 * 10 / 9600 = 61.46 ms; 2 * 61.46 + 100 = 222.9
      {"9600 8N1", {9600, P::Data8, P::NoParity, P::OneStop, true}, 223},
      // 11 bits: 67.60 ms; 235.2
      {"9600 8E1", {9600, P::Data8, P::EvenParity, P::OneStop, true}, 236},
      // 11 bits: the second stop bit weighs like a parity bit
      {"9600 8N2", {9600, P::Data8, P::NoParity, P::TwoStop, true}, 236},
      // 11.5 bits: 70.68 ms; 241.4
      {"9600 8O1.5", {9600, P::Data8, P::OddParity, P::OneAndHalfStop, true}, 242},
      // 10 bits at 4800: 122.9 ms; 345.8
      {"4800 7E1", {4800, P::Data7, P::EvenParity, P::OneStop, true}, 346},
      // 10 bits at 19200: 30.73 ms; 161.5
      {"19200 8N1", {19200, P::Data8, P::NoParity, P::OneStop, true}, 162},
      // 491.7 ms on the line: the bound is capped at a second
      {"1200 8N1", {1200, P::Data8, P::NoParity, P::OneStop, true}, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadBound(c.settings, 59).count(), c.ms) << c.format;
  }
}

// A peer that trickles one byte every 80 ms never completes a 59-byte reply;
// the read ends at its bound (223 ms at 9600 8N1, so three bytes or so), not
// at the last byte's arrival plus a bound started again.
TEST_F(MonitoredComPortTest, TricklingPeerEndsTheReadWithinItsBound) {
  Pty& pair = OpenOn("ttyUSB0");
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    for (int i = 0; i < 59 && !stop; ++i) {
      pair.Send({static_cast<uint8_t>(i)});
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
  });
  uint8_t reply[59] = {};
  const std::size_t placed = ReadWithinBound(reply, sizeof reply);
  stop = true;
  peer.join();
  EXPECT_GE(placed, 1U);
  EXPECT_LE(placed, 4U);
}

// Newer Qt Serial Port releases report nothing when a tty hangs up. The
// hang-up is seen on the descriptor alone, with no serial port object and so
// no error signal at all.
TEST(HangupWatch, SeesAHangupThatNoErrorSignalReports) {
  Pty pty;
  const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    HangupWatch watch(fd);
    QSignalSpy hungUp(&watch, &HangupWatch::HungUp);
    pty.Send({1, 2, 3});  // data alone is no hang-up
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(hungUp.count(), 0);
    EXPECT_FALSE(HangupWatch::HasHungUp(fd));
    pty.Hangup();
    EXPECT_TRUE(ProcessUntil([&] { return hungUp.count() > 0; }));
    EXPECT_TRUE(HangupWatch::HasHungUp(fd));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(hungUp.count(), 1);  // once, and the watch stops watching
  }
  ::close(fd);
}

// Pseudo-terminals report a hang-up as POLLHUP with POLLERR; some drivers
// give POLLHUP alone. A stream socket whose peer goes away does exactly
// that, so the watch is shown to take POLLHUP by itself.
TEST(HangupWatch, SeesAHangupReportedOnlyAsPollhup) {
  struct Case {
    const char* what;
    void (*goAway)(int peer);
  };
  const Case cases[] = {
      {"the peer closes", [](int peer) { ::close(peer); }},
      {"the peer shuts down both ways",
       [](int peer) {
         ::shutdown(peer, SHUT_RDWR);
         ::close(peer);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    {
      HangupWatch watch(pair[0]);
      QSignalSpy hungUp(&watch, &HangupWatch::HungUp);
      ASSERT_EQ(::write(pair[1], "ab", 2), 2);  // data alone is no hang-up
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      EXPECT_FALSE(HangupWatch::HasHungUp(pair[0]));
      EXPECT_EQ(hungUp.count(), 0);
      c.goAway(pair[1]);
      pollfd p{pair[0], POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 0), 1);
      ASSERT_EQ(p.revents & (POLLHUP | POLLERR), POLLHUP) << "the fixture must give POLLHUP alone";
      EXPECT_TRUE(HangupWatch::HasHungUp(pair[0]));
      EXPECT_TRUE(ProcessUntil([&] { return hungUp.count() > 0; }));
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      EXPECT_EQ(hungUp.count(), 1);
    }
    ::close(pair[0]);
  }
}

// Bytes that arrive between transactions (another master, a babbling
// instrument) are dropped as they come instead of piling up in the port;
// the next read gets only what arrives for it.
TEST_F(MonitoredComPortTest, InputBetweenReadsIsDroppedAsItComes) {
  Pty& pair = OpenOn("ttyUSB0");
  for (int piece = 0; piece < 50; ++piece) {
    pair.Send({0xA5, 0x5A, 0xA5, 0x5A});
    ProcessUntil([&] { return port->DroppedBetweenReads() >= 4U * (piece + 1); }, 1000);
  }
  EXPECT_EQ(port->DroppedBetweenReads(), 200U);
  pair.Send({1, 4, 4});
  uint8_t reply[3] = {};
  EXPECT_EQ(ReadWithinBound(reply, sizeof reply), 3U);
  EXPECT_THAT(reply, ElementsAre(1, 4, 4));
}

TEST_F(MonitoredComPortTest, ReadOnAClosedPortReturnsAtOnceWithNothing) {
  port = MakePort();
  uint8_t reply[9];
  std::memset(reply, 0xEE, sizeof reply);
  EXPECT_EQ(ReadWithinBound(reply, sizeof reply), 0U);
  EXPECT_TRUE(std::all_of(reply, reply + 9, [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(MonitoredComPortTest, WriteStartsTheTransferAndReturns) {
  Pty& pair = OpenOn("ttyUSB0");
  const RequestFrame request = BuildRequest(1, 4, 2, 2);
  port->Write(request.data(), request.size());
  // Nothing in this thread moves the bytes after Write returned.
  EXPECT_EQ(pair.Received(), Bytes(request.begin(), request.end()));
}

TEST_F(MonitoredComPortTest, WriteThatCannotStartRaisesTheCommErrorWithTheSystemCode) {
  Pty& pair = OpenOn("ttyUSB0");
  QSignalSpy comm(port.get(), &MonitoredComPort::CommError);
  pair.Hangup();
  const RequestFrame request = BuildRequest(1, 4, 2, 2);
  port->Write(request.data(), request.size());
  ASSERT_EQ(comm.count(), 1);
  EXPECT_EQ(comm[0][0].toUInt(), 0U);
  EXPECT_EQ(comm[0][1].toUInt(), static_cast<unsigned>(EIO));
}

TEST_F(MonitoredComPortTest, ClearDeviceBuffersDropsWaitingInput) {
  Pty& pair = OpenOn("ttyUSB0");
  pair.Send({'s', 't', 'a', 'l', 'e', '!', '!', '!'});
  uint8_t first = 0;
  ASSERT_EQ(ReadWithinBound(&first, 1), 1U);  // the block has arrived
  port->ClearDeviceBuffers();
  uint8_t rest[7] = {};
  EXPECT_EQ(ReadWithinBound(rest, sizeof rest), 0U);
}

// ---- line errors and device loss ----

TEST_F(MonitoredComPortTest, LineErrorsReachTheWindowThroughTheEventLoop) {
  line.counters = LineErrorCounters{};
  Pty& pair = OpenOn("ttyUSB0");
  QSignalSpy comm(port.get(), &MonitoredComPort::CommError);
  line.counters->parity = 2;
  line.counters->frame = 1;
  pair.Send({0x55});
  uint8_t byte = 0;
  ASSERT_EQ(ReadWithinBound(&byte, 1), 1U);
  EXPECT_EQ(comm.count(), 0);  // not inside the transaction
  ASSERT_TRUE(ProcessUntil([&] { return comm.count() > 0; }));
  EXPECT_EQ(comm[0][0].toUInt(), CommErrorFlag::kParity | CommErrorFlag::kFraming);
  EXPECT_EQ(comm[0][1].toUInt(), 0U);
}

TEST_F(MonitoredComPortTest, ALostDeviceClosesThePortWithoutErrorNotifications) {
  Pty& pair = OpenOn("ttyUSB0");
  QSignalSpy comm(port.get(), &MonitoredComPort::CommError);
  QSignalSpy fatal(port.get(), &MonitoredComPort::FatalError);
  pair.Hangup();
  ASSERT_TRUE(ProcessUntil([&] { return !port->IsOpen(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(comm.count() + fatal.count(), 0);
  uint8_t byte = 0;
  EXPECT_EQ(ReadWithinBound(&byte, 1), 0U);
  port->Close();  // the operator's disconnect still works
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(MonitoredComPortTest, ALostDeviceEndsAReadInProgress) {
  Pty& pair = OpenOn("ttyUSB0");
  std::thread peer([&pair] {
    pair.Send({1, 4});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pair.Hangup();
  });
  uint8_t reply[9] = {};
  EXPECT_EQ(ReadWithinBound(reply, sizeof reply), 2U);
  peer.join();
  EXPECT_FALSE(port->IsOpen());
}

// ---- line settings ----

TEST_F(MonitoredComPortTest, SettingsApplyAtOnceWhenOpen) {
  Pty& pair = OpenOn("ttyUSB0");
  PortSettings chosen;
  chosen.baudRate = 19200;
  chosen.stopBits = QSerialPort::TwoStop;
  chosen.rs485 = false;
  port->ApplySettings(chosen);
  EXPECT_EQ(port->Settings(), chosen);
  const termios t = pair.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_NE(t.c_cflag & CSTOPB, 0U);
  EXPECT_THAT(line.rs485Requests, ElementsAre(true, false));
}

TEST_F(MonitoredComPortTest, SettingsTheDriverRefusesLeaveTheLineAsItWas) {
  Pty& pair = OpenOn("ttyUSB0");
  PortSettings chosen;
  chosen.baudRate = 19200;
  chosen.parity = QSerialPort::EvenParity;  // pseudo-terminals refuse parity
  EXPECT_THROW(port->ApplySettings(chosen), PortError);
  EXPECT_EQ(port->Settings(), PortSettings{});
  EXPECT_TRUE(port->IsOpen());
  const termios t = pair.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), B9600);
}

TEST_F(MonitoredComPortTest, SettingsDialogAppliesOkAndIgnoresCancel) {
  OpenOn("ttyUSB0");
  PortSettings offered;
  std::optional<PortSettings> answer;
  port->SetSettingsPrompt([&](const PortSettings& current, const QString& name) {
    offered = current;
    EXPECT_EQ(name, "ttyUSB0");
    return answer;
  });
  port->ShowSettingsDialog();  // cancelled
  EXPECT_EQ(port->Settings(), PortSettings{});
  answer = PortSettings{.baudRate = 4800};
  port->ShowSettingsDialog();
  EXPECT_EQ(offered, PortSettings{});
  EXPECT_EQ(port->Settings().baudRate, 4800);
}

// Acts on the settings dialog from inside its modal loop.
void OnSettingsDialog(std::function<void(PortSettingsDialog&)> act) {
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<PortSettingsDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return OnSettingsDialog(act);
    act(*dialog);
  });
}

TEST_F(MonitoredComPortTest, SettingsDialogShowsTheSettingsAndReturnsTheChoice) {
  OpenOn("ttyUSB0");
  // The window's dialog, as the build's binding hands it to the port.
  port->SetSettingsPrompt([](const PortSettings& current, const QString& name) {
    return PortSettingsDialog::Ask(current, name, nullptr);
  });
  OnSettingsDialog([](PortSettingsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "ttyUSB0 端口设置");
    EXPECT_EQ(dialog.BaudRateBox()->currentText(), "9600");
    EXPECT_EQ(dialog.DataBitsBox()->currentText(), "8");
    EXPECT_EQ(dialog.ParityBox()->currentData().toInt(), QSerialPort::NoParity);
    EXPECT_EQ(dialog.StopBitsBox()->currentText(), "1");
    EXPECT_TRUE(dialog.Rs485Box()->isChecked());
    dialog.BaudRateBox()->setCurrentText("38400");
    dialog.StopBitsBox()->setCurrentIndex(dialog.StopBitsBox()->findText("2"));
    dialog.Rs485Box()->setChecked(false);
    dialog.accept();
  });
  port->ShowSettingsDialog();
  EXPECT_EQ(port->Settings(),
            (PortSettings{.baudRate = 38400, .stopBits = QSerialPort::TwoStop, .rs485 = false}));
  OnSettingsDialog([](PortSettingsDialog& dialog) {
    dialog.BaudRateBox()->setCurrentText("1200");
    dialog.reject();
  });
  port->ShowSettingsDialog();
  EXPECT_EQ(port->Settings().baudRate, 38400);
}

// ---- device list ----

TEST_F(MonitoredComPortTest, DeviceListIsInNaturalOrderAndFollowsThePort) {
  for (const char* name : {"ttyUSB0", "ttyS10", "ttyS2", "ttyACM0"}) devices.Add(name);
  port = MakePort();
  EXPECT_THAT(port->DeviceNames(), ElementsAre("ttyACM0", "ttyS2", "ttyS10", "ttyUSB0"));
  EXPECT_EQ(port->DeviceCount(), 4);
  EXPECT_EQ(port->DeviceIndex(), -1);  // ttyS0 is not listed
  QSignalSpy changed(port.get(), &MonitoredComPort::DeviceListChanged);
  port->SetDeviceIndex(2);
  EXPECT_EQ(port->PortName(), "ttyS10");
  EXPECT_EQ(port->DeviceIndex(), 2);
  EXPECT_EQ(changed.count(), 1);
  for (int outside : {-1, 4, 9}) port->SetDeviceIndex(outside);
  EXPECT_EQ(port->PortName(), "ttyS10");
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(MonitoredComPortTest, PickingADeviceReopensAnOpenPortEvenOnTheSameDevice) {
  Plug("ttyUSB0");
  Pty& second = Plug("ttyUSB1");
  port = MakePort();
  port->SetDeviceIndex(0);
  port->Open();
  port->SetDeviceIndex(0);
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(line.rs485Requests.size(), 2U);  // one per open
  port->SetDeviceIndex(1);
  EXPECT_EQ(line.rs485Requests.size(), 3U);
  port->Write(reinterpret_cast<const uint8_t*>("1"), 1);
  EXPECT_EQ(second.Received(), Bytes{'1'});
}

TEST_F(MonitoredComPortTest, AnyDevicePathCanBeNamedOutsideTheList) {
  Pty& pair = dir.Plug("unlisted");
  port = MakePort();
  port->SetPortName(pair.SlavePath());
  port->Open();
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(port->PortName(), pair.SlavePath());
  EXPECT_EQ(port->DeviceIndex(), -1);
}

TEST_F(MonitoredComPortTest, DeviceEventsReloadTheListOnlyForSerialDevices) {
  struct Case {
    DeviceEvent::Kind kind;
    std::string subsystem;
    bool reloads;
  };
  const Case cases[] = {
      {DeviceEvent::Kind::Added, "tty", true},
      {DeviceEvent::Kind::Removed, "tty", true},
      {DeviceEvent::Kind::Changed, "tty", true},
      {DeviceEvent::Kind::Added, "usb", false},
  };
  port = MakePort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subsystem);
    devices.names = {"ttyUSB" + std::to_string(devices.names.size())};
    const int before = devices.calls;
    EXPECT_EQ(port->WMDeviceChange({c.kind, c.subsystem, devices.names[0], ""}), c.reloads);
    EXPECT_EQ(devices.calls - before, c.reloads ? 1 : 0);
  }
}

}  // namespace
