// RM4620's window reaching its line through a serial device server: an
// address typed into the port selector, and every way the server can fail
// the operator (refused, a name that does not resolve, silence, a reset in
// the middle of a reply, a close during automatic refreshing), each with a
// clear message, a window that keeps answering and, for a broken
// connection, the stop path of a lost device.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "app/RM4620/SerialBinding.h"
#include "display/OperatorLog.h"
#include "protocol/Timing.h"
#include "tests/link/serial/QtLoop.h"
#include "tests/link/tcp/TcpPeer.h"
#include "tools/sim/SimLauncher.h"
#include "window/TFormMain.h"

namespace {

using Bytes = std::vector<uint8_t>;

QString Text(std::string_view line) {
  return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

bool SpinUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) SpinFor(10);
  return done();
}

struct Window {
  Window() : form((App(), BuildKind::Serial)) {
    auto made =
        std::make_unique<SerialBinding>(form, clock, std::make_unique<ManualDeviceEventSource>(),
                                        QStringList{"ttyS0"}, [](SerialComPort&, QWidget*) {});
    form.SetErrorSink([this](const QString& text) { errors << text; });
    auto program = AssembleProgram(form, clock, std::move(made));
    binding = std::move(program.binding);
    acq = std::move(program.acq);
  }
  QStringList Log() const { return form.Memo()->toPlainText().split('\n', Qt::SkipEmptyParts); }
  bool Logged(std::string_view line) const { return Log().contains(Text(line)); }
  bool ButtonsDisconnected() const {
    return form.btnOpenComPort()->isEnabled() && !form.btnCloseComPort()->isEnabled();
  }
  // Types `name` into the port selector and confirms it with Enter.
  void TypePort(const QString& name) {
    QLineEdit* edit = form.ComBox_Port()->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // How long a click kept the window from its events, in ms.
  qint64 Click(QPushButton* button) {
    QElapsedTimer timer;
    timer.start();
    button->click();
    return timer.elapsed();
  }

  TFormMain form;
  SteadyClock clock;
  std::unique_ptr<SerialBinding> binding;
  std::unique_ptr<Acquisition> acq;
  QStringList errors;
};

TEST(DeviceServerTest, ATypedAddressReachesTheInstrumentsAndABadOneChangesNothing) {
  SimLauncher sim;
  ASSERT_TRUE(sim.Start(SimProgram(), {"--tcp", "0", "--seed", "4", "--pt", "10", "--ct", "5"}));
  const QString address = QString::fromStdString(sim.Pty());
  Window w;

  w.TypePort("tcp://bench server:4001");
  ASSERT_EQ(w.errors.size(), 1);
  EXPECT_TRUE(w.errors[0].startsWith(QStringLiteral("网络地址 'tcp://bench server:4001' 无效：")));
  EXPECT_EQ(w.binding->Line().PortName(), "ttyS0");
  EXPECT_EQ(w.form.ComBox_Port()->currentText(), "ttyS0");

  w.TypePort(address);
  EXPECT_EQ(w.binding->Line().PortName(), address.toStdString());
  EXPECT_EQ(w.form.ComBox_Port()->currentText(), address);
  w.Click(w.form.btnOpenComPort());
  EXPECT_TRUE(w.Logged(LogText::PortOpened(address.toStdString())));
  EXPECT_TRUE(w.Logged(LogText::kU3ACRatiosRead));
  EXPECT_TRUE(w.Logged(LogText::kI3ACRatiosRead));
  w.Click(w.form.btnRefresh());
  for (auto line :
       {LogText::kU3ACUpdated, LogText::kI3ACUpdated, LogText::k1ACUpdated, LogText::kUDCUpdated})
    EXPECT_TRUE(w.Logged(line)) << line;
  EXPECT_EQ(w.errors.size(), 1);
  // The diagnostics see the server instead of a serial driver.
  const LineProbe& probe = w.binding->Line();
  EXPECT_EQ(probe.PeerAddress(), address.mid(6).toStdString());
  EXPECT_FALSE(probe.LineErrors());

  w.Click(w.form.btnCloseComPort());
  EXPECT_TRUE(w.Logged(LogText::PortClosed(address.toStdString())));
  EXPECT_EQ(sim.Terminate(), 0);
}

TEST(DeviceServerTest, ARefusedConnectIsSaidAndTheWindowStaysDisconnected) {
  TcpPeer closedPort(false);
  Window w;
  w.binding->SetInitialPort(closedPort.Address());
  w.Click(w.form.btnOpenComPort());
  ASSERT_EQ(w.errors.size(), 1);
  EXPECT_EQ(w.errors[0].toStdString(), "无法连接 " + closedPort.Address() + "：Connection refused");
  EXPECT_FALSE(w.Logged(LogText::PortOpened(closedPort.Address())));
  EXPECT_TRUE(w.form.btnOpenComPort()->isEnabled());
  EXPECT_FALSE(w.binding->Line().IsOpen());
}

TEST(DeviceServerTest, AHostNameThatDoesNotResolveIsSaidWithinTheConnectBound) {
  Window w;
  w.binding->SetInitialPort("tcp://no-such-server.invalid:4001");
  EXPECT_LT(w.Click(w.form.btnOpenComPort()), TcpLink::kConnectBound.count() + 500);
  ASSERT_EQ(w.errors.size(), 1);
  EXPECT_TRUE(w.errors[0].contains("'no-such-server.invalid'")) << w.errors[0].toStdString();
  EXPECT_TRUE(w.form.btnOpenComPort()->isEnabled());
  EXPECT_FALSE(w.binding->Line().IsOpen());
}

// Silence is not a loss: the ratio reads fail, the first failed poll ends
// automatic refreshing as on a serial line, and no command keeps the window
// from its events longer than the build allows.
TEST(DeviceServerTest, AServerThatNeverAnswersIsASilentLineAndTheWindowKeepsAnswering) {
  TcpPeer peer;
  peer.Serve([](int) { return true; });
  Window w;
  w.binding->SetInitialPort(peer.Address());
  EXPECT_LT(w.Click(w.form.btnOpenComPort()), Timing::kFreezeLimit);
  EXPECT_TRUE(w.Logged(LogText::kU3ACRatiosFailed));
  EXPECT_TRUE(w.Logged(LogText::kI3ACRatiosFailed));
  w.Click(w.form.btnAuotRefresh());
  ASSERT_TRUE(SpinUntil([&] { return !w.form.RefreshTimer()->isActive(); }));
  EXPECT_FALSE(w.Logged(LogText::kDeviceLost));
  EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('\n').toStdString();
  EXPECT_TRUE(w.binding->Line().IsOpen());
}

// The reset ends the connect with its reason; the loss then takes the lost
// device's path. Only the operator's next connect calls the server again.
TEST(DeviceServerTest, AResetInTheMiddleOfAReplyIsALostDevice) {
  TcpPeer peer;
  peer.Serve([](int fd) {
    TcpPeer::Receive(fd, 8);
    TcpPeer::Send(fd, {0x01, 0x03, 0x04});
    TcpPeer::Reset(fd);
    return false;
  });
  Window w;
  w.binding->SetInitialPort(peer.Address());
  EXPECT_LT(w.Click(w.form.btnOpenComPort()), Timing::kFreezeLimit);
  ASSERT_TRUE(SpinUntil([&] { return w.Logged(LogText::kDeviceLost); }));
  ASSERT_EQ(w.errors.size(), 1);
  EXPECT_EQ(w.errors[0].toStdString(),
            "与 " + peer.Address() + " 的连接已断开：Connection reset by peer");
  EXPECT_TRUE(w.ButtonsDisconnected());
  EXPECT_FALSE(w.binding->Line().IsOpen());
  EXPECT_EQ(w.binding->Line().LinkError(), w.errors[0].toStdString());
  SpinFor(200);
  EXPECT_EQ(peer.Accepted(), 1);

  w.Click(w.form.btnOpenComPort());
  EXPECT_TRUE(SpinUntil([&] { return peer.Accepted() == 2; }));
}

// The simulator closes its end at the seventh request: after the connect's
// two ratio reads and one poll cycle, in the second cycle of automatic
// refreshing.
TEST(DeviceServerTest, AServerThatClosesDuringAutomaticRefreshStopsItAsALostDevice) {
  SimLauncher sim;
  ASSERT_TRUE(sim.Start(SimProgram(), {"--tcp", "0", "--seed", "4", "--fault", "*:drop:6"}));
  Window w;
  w.binding->SetInitialPort(sim.Pty());
  w.Click(w.form.btnOpenComPort());
  ASSERT_TRUE(w.Logged(LogText::kI3ACRatiosRead));
  w.Click(w.form.btnAuotRefresh());
  ASSERT_TRUE(SpinUntil([&] { return w.Logged(LogText::kDeviceLost); }));
  EXPECT_FALSE(w.form.RefreshTimer()->isActive());
  EXPECT_EQ(w.form.btnAuotRefresh()->text(), Text(Caption::kAutoRefreshOff));
  EXPECT_TRUE(w.ButtonsDisconnected());
  EXPECT_EQ(w.Log().count(Text(LogText::kDeviceLost)), 1);
  // The close arrives while the poll waits for a reply: that read says why.
  EXPECT_EQ(w.errors, QStringList{QStringLiteral("与 ") + QString::fromStdString(sim.Pty()) +
                                  QStringLiteral(" 的连接已断开：串口服务器关闭了连接")});
  EXPECT_EQ(w.binding->Line().LinkError(), w.errors.value(0).toStdString());
  EXPECT_EQ(sim.WaitForExit(std::chrono::seconds(5)), 0);
}

}  // namespace
