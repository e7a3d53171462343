// The serial build's window, logic and port together over pseudo-terminals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "app/RM4620/SerialBinding.h"
#include "display/OperatorLog.h"
#include "tests/acquisition/Replies.h"
#include "tests/link/serial/PtyPeer.h"
#include "tests/link/serial/QtLoop.h"
#include "window/TFormMain.h"
#include "window/TopLevel.h"
#include "window/serial/SetupDialog.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Rebuilds the frame of each known transaction and compares it with the request as a whole. The
// four-iterator std::equal compares lengths too, so a cut-off or doubled request matches nothing
// and gives nullopt.
std::optional<Transaction> TransactionOf(const Bytes& request) {
  for (const TransactionDef& txn : AllTransactions()) {
    const RequestFrame frame = BuildRequest(txn.slave, txn.function, txn.start, txn.count);
    if (std::equal(frame.begin(), frame.end(), request.begin(), request.end())) return txn.id;
  }
  return std::nullopt;
}

// The program's waits, after the peer has answered what it was sent: the
// peer thread's scheduling must not decide whether a reply comes in time.
class PeerPacedClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  // The full duration is slept after the peer has gone idle, so a wait here lasts at least as long
  // as the program asked for, and longer when the peer is slow.
  void Sleep(std::chrono::milliseconds duration) override {
    if (peer != nullptr) peer->WaitIdle();
    std::this_thread::sleep_for(duration);
  }
  // Not owned. While null, Sleep is a plain sleep, which is what tests without a scripted peer
  // get. A peer that has been stopped must be taken out here.
  ScriptedPeer* peer = nullptr;
};

struct Program {
  // The comma expression calls App() first and hands only BuildKind::Serial to the form, because a
  // Qt widget needs the application object to exist before it is built.
  explicit Program(QStringList portNames, const std::string& portName)
      : form((App(), BuildKind::Serial)) {
    auto source = std::make_unique<ManualDeviceEventSource>();
    // Taken before the move below gives the source to the binding. Tests raise device events
    // through this plain pointer.
    events = source.get();
    auto made = std::make_unique<SerialBinding>(
        form, clock, std::move(source), std::move(portNames),
        [](SerialComPort& port, QWidget* parent) { RunSetupDialog(port, parent); });
    // Set before the program is assembled, so the port selector already shows this name when the
    // constructor returns, provided the name is in the list.
    made->Port().SetPortName(QString::fromStdString(portName));
    // Installed before AssembleProgram, so an error reported during assembly is collected as well.
    form.SetErrorSink([this](const QString& text) { errors << text; });
    AssembledProgram<SerialBinding> program = AssembleProgram(form, clock, std::move(made));
    binding = std::move(program.binding);
    acq = std::move(program.acq);
  }

  // Empty parts are dropped, so an empty memo gives an empty list and not a list with one empty
  // line.
  QStringList Log() const { return form.Memo()->toPlainText().split('\n', Qt::SkipEmptyParts); }
  // Counts entries equal to the whole line; a longer line that merely contains the text is not
  // counted.
  int LogCount(std::string_view line) const {
    return int(Log().count(QString::fromUtf8(line.data(), qsizetype(line.size()))));
  }
  // Keyed by object name, so the readings of two separate windows can be compared map against map.
  std::map<QString, QString> LabelTexts() const {
    std::map<QString, QString> texts;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
      if (label->objectName().startsWith("lbl_")) texts[label->objectName()] = label->text();
    }
    return texts;
  }
  // Both buttons have to agree: connecting is possible and disconnecting is not.
  bool ButtonsDisconnected() const {
    return form.btnOpenComPort()->isEnabled() && !form.btnCloseComPort()->isEnabled();
  }

  TFormMain form;
  ManualDeviceEventSource* events = nullptr;
  std::unique_ptr<SerialBinding> binding;
  PeerPacedClock clock;
  std::unique_ptr<Acquisition> acq;
  QStringList errors;
};

// Instruments that answer every request with a good reply of their own.
Bytes Answer(const Bytes& request) {
  const auto t = TransactionOf(request);
  // A request that matches no known transaction gets an empty reply.
  if (!t) return {};
  // The last two numbers are the ratios: after a connect, 100 and 50 arrive in FU3AC_PT and
  // FU3AC_CT, and 10 and 200 in the FI3AC pair.
  if (*t == Transaction::U3ACRatios) return replies::Ratios(1, 100, 50);
  if (*t == Transaction::I3ACRatios) return replies::Ratios(2, 10, 200);
  // ExpectedLabels builds its replies with the same 1000; the two must change together or the
  // label comparisons fail.
  return replies::GoodReply(*t, 1000);
}

// Joins a program to a scripted peer over one pseudo-terminal. The peer starts only when a test
// calls StartPeer, so each test brings its own script and can act before anything answers.
class SerialBindingTest : public ::testing::Test {
 protected:
  void StartPeer(ScriptedPeer::Script script) {
    peer = std::make_unique<ScriptedPeer>(pty, std::move(script));
    // Lets the program's waits follow this peer; without it a reply could come late merely because
    // the peer's thread was not scheduled.
    program.clock.peer = peer.get();
  }

  // Must stay ahead of program, whose initializer already asks for the slave path.
  Pty pty;
  Program program{{"ttyS0", "ttyUSB0"}, pty.SlavePath()};
  // Declared last and so destroyed first, while the pseudo-terminal it works on still exists.
  std::unique_ptr<ScriptedPeer> peer;
};

// The reference: the same replies shown on a second window directly.
std::map<QString, QString> ExpectedLabels() {
  // This window is never connected, so the port name does not matter; the readings go straight to
  // the Show methods and bypass the line and the polling logic.
  Program reference({}, "unused");
  // Copies the raw reply over the record and then converts it to host byte order. The reply must
  // hold at least as many bytes as the record, since memcpy takes the record's size.
  auto record = [](const Bytes& reply, auto& into) {
    std::memcpy(&into, reply.data(), sizeof into);
    ConvertToHost(into);
    return into;
  };
  TRecord_3AC u{}, i{};
  TRecord_1AC one{};
  TRecord_UDC dc{};
  // The ratios repeat those Answer sends for this instrument. A different pair here would scale
  // the expected readings differently from the polled ones.
  reference.form.ShowU3AC(record(replies::GoodReply(Transaction::U3AC, 1000), u), 100, 50);
  reference.form.ShowI3AC(record(replies::GoodReply(Transaction::I3AC, 1000), i), 10, 200);
  reference.form.Show1AC(record(replies::GoodReply(Transaction::OneAC, 1000), one));
  reference.form.ShowUDC(record(replies::GoodReply(Transaction::UDC, 1000), dc));
  return reference.LabelTexts();
}

TEST_F(SerialBindingTest, ConnectReadsRatiosAndAPollCycleFillsEveryReading) {
  StartPeer(Answer);
  const auto before = program.LabelTexts();
  // The ratio reads are finished when this returns, so the values can be checked without running
  // the event loop.
  program.acq->btnOpenComPortClick();
  EXPECT_EQ(program.acq->FU3AC_PT, 100);
  EXPECT_EQ(program.acq->FU3AC_CT, 50);
  EXPECT_EQ(program.acq->FI3AC_PT, 10);
  EXPECT_EQ(program.acq->FI3AC_CT, 200);
  program.acq->btnRefreshClick();

  const auto after = program.LabelTexts();
  EXPECT_EQ(after, ExpectedLabels());
  int changed = 0;
  // Looking names up with at() makes a label that was missing before the poll throw instead of
  // counting as unchanged.
  for (const auto& [name, text] : after) changed += before.at(name) != text ? 1 : 0;
  // Equality with the reference would also hold for a label that neither window ever fills; the
  // count shows that the readings really moved.
  EXPECT_EQ(changed, 52);
  // ElementsAre fixes the order and allows no further line, so a repeated read or an extra message
  // fails here too.
  EXPECT_THAT(program.Log(),
              ElementsAre(QString::fromStdString(LogText::PortOpened(pty.SlavePath())),
                          "三相调压变比已读", "三相调流变比已读", "三相调压输出已更新",
                          "三相调流输出已更新", "单相调压输出已更新", "直流调压输出已更新"));
  EXPECT_TRUE(program.errors.isEmpty());
}

// Instrument 1 adds six bytes of noise to its reply, instrument 2 answers
// only in part: the noise never reaches instrument 2's read, the partial
// reply fails its transaction and stops automatic refresh, and the cycle
// goes on with instruments 3 and 4.
TEST_F(SerialBindingTest, OverlongAndPartialRepliesInOneCycle) {
  StartPeer([](const Bytes& request) {
    Bytes reply = Answer(request);
    const auto t = TransactionOf(request);
    // The noise follows a complete good reply, so instrument 1's own transaction still succeeds.
    if (t == Transaction::U3AC) reply.insert(reply.end(), {2, 4, 54, 0, 0, 0});
    if (t == Transaction::I3AC) reply.resize(30);
    return reply;
  });
  program.acq->btnOpenComPortClick();
  // Switched on before the cycle, so that the failed read has something to stop.
  program.acq->btnAuotRefreshClick();
  // Taken after the connect and before the cycle: this is what instrument 2's labels must still
  // show afterwards.
  const auto before = program.LabelTexts();
  program.acq->btnRefreshClick();

  EXPECT_EQ(program.LogCount(LogText::kU3ACUpdated), 1);
  EXPECT_EQ(program.LogCount(LogText::kI3ACUpdated), 0);
  EXPECT_EQ(program.LogCount(LogText::k1ACUpdated), 1);
  EXPECT_EQ(program.LogCount(LogText::kUDCUpdated), 1);
  EXPECT_FALSE(program.acq->IsAutoRefresh);
  EXPECT_TRUE(program.acq->IsReceiveData) << "the noise went through the receive processing";
  const auto after = program.LabelTexts();
  const auto expected = ExpectedLabels();
  for (const auto& [name, text] : after) {
    // Labels with this prefix belong to the instrument whose reply was cut; they keep their old
    // text, while all others must match the reference.
    const bool currentInstrument = name.startsWith("lbl_I_");
    EXPECT_EQ(text, currentInstrument ? before.at(name) : expected.at(name)) << name.toStdString();
  }
}

// The far end goes away while connected and refreshing automatically.
TEST_F(SerialBindingTest, LossOfTheLineStopsOnceAndDoesNotSpin) {
  StartPeer(Answer);
  program.acq->btnOpenComPortClick();
  program.acq->btnAuotRefreshClick();
  peer->Stop();
  // The peer has stopped, so a later Sleep must not wait for it. This comes before the hang-up,
  // which sets off the loss handling.
  program.clock.peer = nullptr;
  pty.Hangup();

  const double cpuBefore = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  SpinFor(1200);
  // Processor time divided by elapsed time: over 1.2 s, the limit of 0.3 allows about 0.36 s. An
  // event loop still watching a hung-up terminal would be woken without pause and come close to 1.
  const double cpuShare = (CpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
  EXPECT_LT(cpuShare, 0.3);

  EXPECT_EQ(program.LogCount(LogText::kDeviceLost), 1);
  EXPECT_FALSE(program.acq->IsAutoRefresh);
  EXPECT_FALSE(program.form.RefreshTimer()->isActive());
  EXPECT_EQ(program.form.btnAuotRefresh()->text(), "开始  自动更新");
  EXPECT_TRUE(program.ButtonsDisconnected());
  // A lost device is reported in the log alone, not through the error sink.
  EXPECT_TRUE(program.errors.isEmpty());
  // The lost device is let go: a later connect opens the port anew, and a
  // line that is still gone says so.
  EXPECT_FALSE(program.binding->Link().IsOpen());
  // Tests running beside this one may be given the terminal's number again.
  if (QFile::exists(QString::fromStdString(pty.SlavePath())))
    GTEST_SKIP() << pty.SlavePath() << " was given to another terminal";
  program.acq->btnOpenComPortClick();
  // Still the one line from the first connect: the failed attempt must not log an opened port.
  EXPECT_EQ(program.LogCount(LogText::PortOpened(pty.SlavePath())), 1);
  ASSERT_EQ(program.errors.size(), 1);
  EXPECT_THAT(program.errors.front().toStdString(), HasSubstr("Unable to open com port (Error: "));
  EXPECT_TRUE(program.ButtonsDisconnected());
}

TEST_F(SerialBindingTest, DeviceRemovalsWhileConnectedStopEachTime) {
  StartPeer(Answer);
  // Raised before any connect, so it must leave no trace in the log.
  program.events->Raise({DeviceEvent::Kind::Removed, "tty", "ttyUSB3", "/dev/ttyUSB3"});
  EXPECT_EQ(program.LogCount(LogText::kDeviceLost), 0) << "not connected";
  program.acq->btnOpenComPortClick();
  program.acq->btnAuotRefreshClick();
  program.events->Raise({DeviceEvent::Kind::Added, "tty", "ttyUSB4", "/dev/ttyUSB4"});
  EXPECT_TRUE(program.acq->IsAutoRefresh);
  // The removed name is not that of the open port, which is a pseudo-terminal; a removal stops the
  // program all the same, whereas the arrival above did not.
  program.events->Raise({DeviceEvent::Kind::Removed, "tty", "ttyUSB3", "/dev/ttyUSB3"});
  EXPECT_EQ(program.LogCount(LogText::kDeviceLost), 1);
  EXPECT_FALSE(program.acq->IsAutoRefresh);
  EXPECT_TRUE(program.ButtonsDisconnected());
  // The line itself is fine: a connect carries on through it.
  program.acq->btnOpenComPortClick();
  EXPECT_TRUE(program.errors.isEmpty());
  // One read from the first connect and one from the connect after the removal.
  EXPECT_EQ(program.LogCount(LogText::kU3ACRatiosRead), 2);
}

// Clicks 端口设置 and lets the event loop run the command the click posts
// (the dialog and what follows it) to its end.
void ClickPortSettings(TFormMain& form) {
  bool done = false;
  form.btnComPortOption()->click();
  // Queued after the click's own command, so done turns true once that command has ended. The flag
  // is captured by reference, which holds because the function does not return before it is set.
  TopLevel::Run(&form, [&done] { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Acts on the dialog once it is up, from inside its modal loop.
void OnSetupDialog(const std::function<void(SetupDialog&)>& act) {
  // Call this before opening the dialog, since the modal loop blocks the caller. The action is
  // captured by copy because this function returns before the timer fires. If no dialog is up yet,
  // the timer is set again, and this repeats until one appears.
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<SetupDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      OnSetupDialog(act);
      return;
    }
    act(*dialog);
  });
}

// An independent Modbus implementation serves the four instruments on the
// far end of a null-modem pair of pseudo-terminals.
TEST(IndependentServerTest, ConnectAndPollAgainstPymodbus) {
  Pty programSide, serverSide;
  NullModem cable(programSide, serverSide);
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString script = QStringLiteral(MODBUS_INSTRUMENTS_SCRIPT);
  server.start("/usr/bin/python3", {script, QString::fromStdString(serverSide.SlavePath())});
  // The script prints a line once it is serving; connecting earlier would let the ratio reads time
  // out.
  ASSERT_TRUE(server.waitForReadyRead(20000)) << "the Modbus server did not start";
  ASSERT_EQ(server.readLine().trimmed(), "ready");

  Program program({}, programSide.SlavePath());
  program.acq->btnOpenComPortClick();
  program.acq->btnRefreshClick();
  // Stopped before the checks, so a failing check does not leave the server running.
  server.kill();
  server.waitForFinished();

  EXPECT_TRUE(program.errors.isEmpty());
  EXPECT_EQ(program.acq->FU3AC_PT, 100);
  EXPECT_EQ(program.acq->FI3AC_CT, 200);
  // The server's registers have to hold the same values as the scripted replies for this to match.
  EXPECT_EQ(program.LabelTexts(), ExpectedLabels());
  EXPECT_EQ(program.LogCount(LogText::kUDCUpdated), 1);
}

// ---- selectors ----

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

speed_t SpeedOf(const Pty& pty) {
  // Terminal settings belong to the terminal and not to one descriptor, so the rate the program
  // set through its own descriptor can be read here. Zeroed first, so a failed call gives speed 0.
  termios t{};
  ::tcgetattr(pty.Slave(), &t);
  return ::cfgetospeed(&t);
}

TEST(SerialSelectorsTest, ListAndShowThePortsSettings) {
  Program program({"ttyUSB1", "ttyS10", "ttyS2", "ttyACM0"}, "TTYs2");
  const QComboBox* ports = program.form.ComBox_Port();
  const QComboBox* rates = program.form.ComBox_BaudRate();
  // The names appear in the order given, not sorted.
  EXPECT_EQ(Items(ports), QStringList({"ttyUSB1", "ttyS10", "ttyS2", "ttyACM0"}));
  EXPECT_EQ(ports->currentText(), "ttyS2") << "matched ignoring case";
  EXPECT_EQ(Items(rates), BaudRateChoices());
  EXPECT_EQ(rates->count(), 16);
  EXPECT_EQ(rates->currentText(), "9600");

  // A value not in the list shows no selection.
  program.binding->Port().SetPortName("ttyGone");
  program.binding->Port().SetBaudRateName("1000000");
  // Rejecting the dialog still updates the selectors, which is how the two values set above reach
  // them.
  OnSetupDialog([](SetupDialog& dialog) { dialog.reject(); });
  program.acq->btnComPortOptionClick();
  EXPECT_EQ(ports->currentIndex(), -1);
  EXPECT_EQ(rates->currentIndex(), -1);
}

// A port named on the command line is shown even when the system does not
// list it (a pseudo-terminal, a by-id link), and a connect opens it.
TEST(SerialSelectorsTest, CommandLinePortShowsInThePortList) {
  Pty pty;
  const QString path = QString::fromStdString(pty.SlavePath());
  Program program({"ttyS0", "ttyUSB0"}, "ttyS0");
  QComboBox* ports = program.form.ComBox_Port();
  program.binding->SetInitialPort(pty.SlavePath());
  EXPECT_EQ(Items(ports), QStringList({"ttyS0", "ttyUSB0", path}));
  EXPECT_EQ(ports->currentText(), path);
  program.binding->SetInitialPort("ttyUSB0");  // a listed name is not added twice
  EXPECT_EQ(ports->count(), 3);
  EXPECT_EQ(ports->currentText(), "ttyUSB0");

  // Picked again from the list, it is the port the next connect opens.
  const int index = ports->findText(path);
  ports->setCurrentIndex(index);
  // Setting the index from code does not emit activated, which Qt keeps for a choice by the user,
  // so the test emits it itself.
  emit ports->activated(index);
  program.acq->btnOpenComPortClick();
  EXPECT_TRUE(program.binding->Link().IsOpen());
  EXPECT_EQ(program.binding->Port().Settings().portName, path);
}

class SelectorOnLineTest : public SerialBindingTest {
 protected:
  void Pick(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // A failed ASSERT leaves only this helper, not the test that called it; it keeps an index of
    // -1 from being emitted.
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
};

TEST_F(SelectorOnLineTest, BaudRatePickedWhileDisconnectedIsUsedByTheNextConnect) {
  StartPeer(Answer);
  Pick(program.form.ComBox_BaudRate(), "19200");
  EXPECT_FALSE(program.binding->Link().IsOpen());
  program.acq->btnOpenComPortClick();
  EXPECT_EQ(SpeedOf(pty), speed_t(B19200));
  // Picked while connected, the rate takes effect on the open line at once. The line runs at 9600
  // here, while the setting keeps the name Custom.
  Pick(program.form.ComBox_BaudRate(), "Custom");
  EXPECT_EQ(SpeedOf(pty), speed_t(B9600));
  EXPECT_EQ(program.binding->Port().Settings().BaudRateName(), "Custom");
}

TEST(SerialSelectorsTest, PortPickedWhileConnectedReopensWithoutALogLine) {
  Pty first, second;
  Program program(
      {QString::fromStdString(first.SlavePath()), QString::fromStdString(second.SlavePath())},
      first.SlavePath());
  program.acq->btnOpenComPortClick();  // nobody answers: the ratio reads give up
  const QStringList log = program.Log();
  QComboBox* ports = program.form.ComBox_Port();
  const int index = ports->findText(QString::fromStdString(second.SlavePath()));
  ports->setCurrentIndex(index);
  emit ports->activated(index);
  EXPECT_EQ(program.Log(), log);
  EXPECT_FALSE(program.ButtonsDisconnected());
  // Laid out as a Modbus read: address 4, function 3, start register 6, count 2, then two checksum
  // bytes. Its arrival at the second terminal shows that the link has moved there.
  const uint8_t probe[8] = {4, 3, 0, 6, 0, 2, 0x24, 0x5C};
  program.binding->Link().Write(probe, 8);
  EXPECT_EQ(second.ReadFromPort(8), Bytes(probe, probe + 8));
}

// ---- the setup dialog ----

TEST(SetupDialogTest, OkWithANewPortWhileConnectedReopensOnIt) {
  Pty first, second;
  Program program(
      {QString::fromStdString(first.SlavePath()), QString::fromStdString(second.SlavePath())},
      first.SlavePath());
  program.acq->btnOpenComPortClick();
  const QStringList log = program.Log();
  // Armed before the click. The checks run inside the dialog's modal loop and may use the test's
  // locals by reference, since ClickPortSettings returns only after the dialog has closed.
  OnSetupDialog([&](SetupDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Setup");
    EXPECT_EQ(dialog.PortBox()->currentText(), QString::fromStdString(first.SlavePath()));
    EXPECT_EQ(dialog.BaudRateBox()->currentText(), "9600");
    EXPECT_EQ(dialog.DataBitsBox()->currentText(), "8");
    EXPECT_EQ(dialog.StopBitsBox()->currentText(), "1");
    EXPECT_EQ(dialog.ParityBox()->currentText(), "None");
    EXPECT_EQ(dialog.FlowControlBox()->currentText(), "None");
    dialog.PortBox()->setEditText(QString::fromStdString(second.SlavePath()));
    dialog.BaudRateBox()->setCurrentText("38400");
    dialog.Buttons()->button(QDialogButtonBox::Ok)->click();
  });
  ClickPortSettings(program.form);

  EXPECT_EQ(program.Log(), log);
  EXPECT_TRUE(program.binding->Link().IsOpen());
  EXPECT_EQ(SpeedOf(second), speed_t(B38400));
  EXPECT_EQ(program.form.ComBox_Port()->currentText(), QString::fromStdString(second.SlavePath()));
  EXPECT_EQ(program.form.ComBox_BaudRate()->currentText(), "38400");
  EXPECT_TRUE(program.errors.isEmpty());
}

TEST(SetupDialogTest, CancelChangesNothingAndRefreshesTheSelectors) {
  Pty pty;
  Program program({"ttyS0"}, pty.SlavePath());
  program.form.ComBox_BaudRate()->setCurrentIndex(-1);  // shows something stale
  const SerialSettings before = program.binding->Port().Settings();
  OnSetupDialog([](SetupDialog& dialog) {
    // Edits two fields before cancelling, so a dialog that wrote its values early would show up in
    // the settings comparison.
    dialog.PortBox()->setEditText("ttyS0");
    dialog.ParityBox()->setCurrentText("Odd");
    dialog.Buttons()->button(QDialogButtonBox::Cancel)->click();
  });
  ClickPortSettings(program.form);
  EXPECT_EQ(program.binding->Port().Settings(), before);
  EXPECT_EQ(program.form.ComBox_BaudRate()->currentText(), "9600");
  // The port is still the pseudo-terminal, which is not in the list, so the refreshed selector
  // shows no selection.
  EXPECT_EQ(program.form.ComBox_Port()->currentIndex(), -1);
}

// A device path typed into the port field is taken as it is.
TEST(SetupDialogTest, AcceptsAFullDevicePath) {
  Pty pty;
  Program program({}, "ttyS0");
  OnSetupDialog([&](SetupDialog& dialog) {
    dialog.PortBox()->setEditText(QString::fromStdString(pty.SlavePath()));
    dialog.Buttons()->button(QDialogButtonBox::Ok)->click();
  });
  ClickPortSettings(program.form);
  // The path is taken over when OK is clicked, before any connect opens it.
  EXPECT_EQ(program.binding->Link().PortName(), pty.SlavePath());
  program.acq->btnOpenComPortClick();
  EXPECT_TRUE(program.binding->Link().IsOpen());
}

}  // namespace
