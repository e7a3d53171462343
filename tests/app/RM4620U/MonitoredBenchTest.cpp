// The RM4620U window on real pseudo-terminal lines: connect with its ratio
// reads, full poll cycles, a silent instrument, a line that goes away, and a
// run against pymodbus as an independent implementation of the instruments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <map>

#include "display/OperatorLog.h"
#include "display/Readings.h"
#include "tests/app/RM4620U/WindowRig.h"

using namespace pty_bench;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using LabelTexts = std::map<std::string, std::string, std::less<>>;

// Copies the texts into a map, so a snapshot taken before a poll keeps its values while the
// window's labels move on. The tests compare two such snapshots.
LabelTexts ValueLabelTexts(const TFormMain& form) {
  LabelTexts texts;
  for (std::string_view name : ValueLabelNames())
    texts[std::string(name)] = form.ValueLabel(name)->text().toStdString();
  return texts;
}

// Every reading's label must be a key of `texts`: the result of find is used directly. Only the
// labels named by the readings are compared.
template <typename Readings>
void ExpectLabelsShow(const LabelTexts& texts, const Readings& readings) {
  for (const LabelText& reading : readings)
    EXPECT_EQ(texts.find(reading.label)->second, reading.text) << reading.label;
}

// A packed record's field as a plain value (no reference to a misaligned field).
template <typename T>
T Value(T field) {
  // EXPECT_EQ takes its operands by const reference, which cannot bind to a packed field; the
  // returned copy is an ordinary aligned temporary.
  return field;
}

RequestFrame RequestOf(Transaction t) {
  return replies::RequestOf(t);
}

class MonitoredBenchTest : public testing::Test {
 protected:
  MonitoredBenchTest() : rig({"ttyUSB0"}) {}

  // Connecting already reads both ratios, so a test that scripts its own ratio replies must do so
  // before this call. A failed ASSERT returns from this helper only, not from the calling test.
  void ConnectToTheBench() {
    rig.Pick("ttyUSB0");
    rig.Connect();
    ASSERT_TRUE(rig.Port().IsOpen());
  }
  InstrumentPeer& Instruments() { return rig.dir.Peer("ttyUSB0"); }

  WindowRig rig;
};

TEST_F(MonitoredBenchTest, ConnectReadsTheRatiosOnceEachAndDropsTheRest) {
  // A trailing fragment after the first ratio reply must not reach the next read.
  Bytes noisy = replies::Ratios(1, 120, 40);
  noisy.insert(noisy.end(), {0x01, 0x04, 0x04});
  // Replaces two of the answers the rig gave the device when it was plugged in. The four ratios
  // 120, 40, 60 and 15 all differ, so a swapped PT and CT or a swapped instrument would show
  // below.
  Instruments().Answer(RequestOf(Transaction::U3ACRatios), noisy);
  Instruments().Answer(RequestOf(Transaction::I3ACRatios), replies::Ratios(2, 60, 15));
  ConnectToTheBench();
  EXPECT_THAT(rig.Log(), ElementsAre("ttyUSB0 端口已打开", LogText::kU3ACRatiosRead,
                                     LogText::kI3ACRatiosRead));
  // The exact list also rules out a repeated request and a measurement poll during the connect.
  EXPECT_THAT(Instruments().Requests(),
              ElementsAre(RequestOf(Transaction::U3ACRatios), RequestOf(Transaction::I3ACRatios)));
  EXPECT_EQ(rig.acq->FU3AC_PT, 120);
  EXPECT_EQ(rig.acq->FU3AC_CT, 40);
  EXPECT_EQ(rig.acq->FI3AC_PT, 60);
  EXPECT_EQ(rig.acq->FI3AC_CT, 15);
}

TEST_F(MonitoredBenchTest, PollCycleUpdatesAllFiftyTwoLabels) {
  ConnectToTheBench();
  const LabelTexts before = ValueLabelTexts(rig.form);
  rig.form.btnRefresh()->click();
  const LabelTexts after = ValueLabelTexts(rig.form);
  for (const auto& [label, text] : after) EXPECT_NE(text, before.at(label)) << label;
  const Acquisition& acq = *rig.acq;
  // Ties the record to the scripted reply, whose base is 100. The checks below tie the labels to
  // the records, so together they cover the way from the line to the window.
  EXPECT_EQ(Value(acq.FRecord_U3AC.Ua), WindowRig::kReplyBase);
  ExpectLabelsShow(after, ThreePhaseReadings(acq.FRecord_U3AC, acq.FU3AC_PT, acq.FU3AC_CT,
                                             ThreePhaseColumn::VoltageOutput));
  ExpectLabelsShow(after, ThreePhaseReadings(acq.FRecord_I3AC, acq.FI3AC_PT, acq.FI3AC_CT,
                                             ThreePhaseColumn::CurrentOutput));
  ExpectLabelsShow(after, SinglePhaseReadings(acq.FRecord_1AC));
  ExpectLabelsShow(after, std::array{DCReading(acq.FRecord_UDC)});
  const std::vector<std::string> log = rig.Log();
  // The log already holds the lines of the connect, so only the last four, one for each instrument
  // in polling order, belong to this refresh.
  EXPECT_THAT(std::vector(log.end() - 4, log.end()),
              ElementsAre(LogText::kU3ACUpdated, LogText::kI3ACUpdated, LogText::k1ACUpdated,
                          LogText::kUDCUpdated));
}

TEST_F(MonitoredBenchTest, SilentInstrumentFailsItsTransactionAndRefreshGoesOn) {
  ConnectToTheBench();
  rig.ToggleAutoRefresh();
  // Silenced only after the connect, so the ratio reads still got their answers. Number 2 is the
  // I3AC instrument, whose update line is the one absent below.
  Instruments().Silence(2);
  const LabelTexts before = ValueLabelTexts(rig.form);
  const std::size_t linesBefore = rig.Log().size();
  // The rig sets the refresh timer to 24 hours, so this direct call runs exactly one cycle,
  // finished when it returns.
  rig.acq->RefreshTimerTick();
  const std::vector<std::string> log = rig.Log();
  EXPECT_THAT(std::vector(log.begin() + static_cast<std::ptrdiff_t>(linesBefore), log.end()),
              ElementsAre(LogText::kU3ACUpdated, LogText::k1ACUpdated, LogText::kUDCUpdated));
  // A failed transaction leaves the old text standing instead of blanking it, while the
  // instruments that answered still get new texts.
  EXPECT_EQ(ValueLabelTexts(rig.form).at("lbl_I_Ia"), before.at("lbl_I_Ia"));
  EXPECT_NE(ValueLabelTexts(rig.form).at("lbl_U_Ua"), before.at("lbl_U_Ua"));
  EXPECT_TRUE(rig.acq->IsAutoRefresh);
  EXPECT_TRUE(rig.form.TimerAutoRefresh()->isActive());
  EXPECT_EQ(rig.form.btnAuotRefresh()->text().toStdString(), Caption::kAutoRefreshOn);
}

// The port closes by itself: refreshing stops with its line at once and the
// buttons show the port closed; a refresh then finds it closed.
TEST_F(MonitoredBenchTest, LineClosedByThePeerClosesThePortAndTheButtonsSaySo) {
  ConnectToTheBench();
  rig.ToggleAutoRefresh();
  rig.dir.Hangup("ttyUSB0");
  // The hang-up arrives through the event loop, so the test has to process events until the port
  // has closed.
  ASSERT_TRUE(ProcessUntil([&] { return !rig.Port().IsOpen(); }));
  EXPECT_EQ(rig.LinesEqualTo(LogText::kAutoRefreshStop), 1);
  EXPECT_FALSE(rig.acq->IsAutoRefresh);
  EXPECT_TRUE(rig.form.btnOpenComPort()->isEnabled());
  EXPECT_FALSE(rig.form.btnCloseComPort()->isEnabled());
  EXPECT_FALSE(rig.form.TimerMonitor()->isActive());
  // Refreshing is already off, so a tick called by hand may log that the port is not open but must
  // not add a second stop line.
  rig.acq->RefreshTimerTick();
  EXPECT_EQ(rig.Log().back(), LogText::kPortNotOpen);
  EXPECT_EQ(rig.LinesEqualTo(LogText::kAutoRefreshStop), 1);
  EXPECT_THAT(rig.errors, IsEmpty());
}

// pymodbus's serial server (the script the serial build's tests use) serves
// the four instruments at the far end of a null-modem cable.
TEST(MonitoredPymodbusTest, ConnectAndPollAgainstPymodbusInstruments) {
  const QString python = QStringLiteral("/usr/bin/python3");
  if (!QFileInfo::exists(python)) GTEST_SKIP() << "no system python";
  const QString script = qEnvironmentVariable("RM4620_SOURCE_DIR") +
                         QStringLiteral("/tests/app/RM4620/modbus_instruments.py");
  WindowRig rig({});
  // Plugs into the directory and the device list separately instead of through rig.Plug, which
  // would also attach the built-in instruments; here only pymodbus may answer.
  Pty& programSide = rig.dir.Plug("ttyMB0");
  rig.devices->Add("ttyMB0");
  // No device event is raised for the new entry, so the port is updated by hand before Pick looks
  // it up in the selector.
  rig.Port().Update();
  Pty serverSide;
  // Declared after both pseudo-terminals, so it is destroyed before the ends it joins.
  NullModem cable(programSide, serverSide);
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(python, {script, QString::fromStdString(serverSide.SlavePath())});
  // Connecting must wait for the server's "ready" line; a request sent earlier could find nobody
  // answering.
  ASSERT_TRUE(server.waitForReadyRead(20000)) << "the Modbus server did not start";
  ASSERT_EQ(server.readLine().trimmed().toStdString(), "ready");

  rig.Pick("ttyMB0");
  rig.Connect();
  rig.form.btnRefresh()->click();
  // Connect and refresh have done all their reads inside the clicks, so the server can go before
  // the results are checked.
  server.kill();
  server.waitForFinished();

  const Acquisition& acq = *rig.acq;
  EXPECT_THAT(rig.errors, IsEmpty());
  EXPECT_THAT(rig.Log(),
              ElementsAre("ttyMB0 端口已打开", LogText::kU3ACRatiosRead, LogText::kI3ACRatiosRead,
                          LogText::kU3ACUpdated, LogText::kI3ACUpdated, LogText::k1ACUpdated,
                          LogText::kUDCUpdated));
  EXPECT_EQ(std::vector<int>({acq.FU3AC_PT, acq.FU3AC_CT, acq.FI3AC_PT, acq.FI3AC_CT}),
            std::vector<int>({100, 50, 10, 200}));
  EXPECT_EQ(Value(acq.FRecord_U3AC.Ua), 1000);
  EXPECT_EQ(Value(acq.FRecord_U3AC.Freq), 1026);
  EXPECT_EQ(Value(acq.FRecord_I3AC.Ua), 1000);
  EXPECT_EQ(Value(acq.FRecord_1AC.U), 1000U);
  EXPECT_EQ(Value(acq.FRecord_1AC.Freq), 1006U);
  // 1000.5 has an exact binary float representation, so plain equality is enough.
  EXPECT_EQ(Value(acq.FRecord_UDC.singleU), 1000.5F);
  const LabelTexts labels = ValueLabelTexts(rig.form);
  ExpectLabelsShow(labels, ThreePhaseReadings(acq.FRecord_U3AC, acq.FU3AC_PT, acq.FU3AC_CT,
                                              ThreePhaseColumn::VoltageOutput));
  ExpectLabelsShow(labels, std::array{DCReading(acq.FRecord_UDC)});
}

}  // namespace
