/*
 * Drives window creation, connect, disconnect and the settings dialog in both builds against the
 * scripted port. The fixture leaves the port closed but has ratio replies ready, so a connect
 * command can run through to the ratio words. Tests then compare the shared trace of port calls
 * and sleeps, the window's events and the public fields of the logic. Failures come in two forms,
 * a port call that throws and one that returns without changing the port, and the two have
 * different expected outcomes. Tests of a second command call Forget after the first, so their
 * event lists cover the second alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/Timing.h"
#include "tests/acquisition/Bench.h"

using namespace bench_fakes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Connection : public BothBuilds {
 protected:
  void SetUp() override {
    // Not zero, so that a build that skips counting (0) can be told from one that counts (3).
    b.counter.devices = 3;
    // Four different values, so that swapped words or swapped instruments would show.
    b.AnswerRatios(10, 20, 30, 40);
  }
  // The fake window starts with both buttons enabled, a pair the logic sets in none of these
  // tests; expecting (true, true) therefore means the buttons were left alone.
  void ExpectButtons(bool open, bool close) const {
    EXPECT_EQ(b.view.openEnabled, open);
    EXPECT_EQ(b.view.closeEnabled, close);
  }
};
INSTANTIATE_FOR_BOTH_BUILDS(Connection);

TEST_P(Connection, WindowCreationCountsDevicesOnlyInTheMonitoredBuild) {
  b.acq.FormCreate();

  EXPECT_FALSE(b.acq.IsAutoRefresh);
  EXPECT_EQ(b.acq.FCOM_DeviceCount, b.IsSerial() ? 0 : 3);
  EXPECT_FALSE(b.link.open);
  EXPECT_THAT(b.view.log, IsEmpty());
}

TEST_P(Connection, ConnectOpensLogsAndReadsBothRatiosInOrder) {
  b.acq.btnOpenComPortClick();

  EXPECT_THAT(b.view.LogTexts(),
              ElementsAre("COM1 端口已打开", "三相调压变比已读", "三相调流变比已读"));
  EXPECT_FALSE(b.view.log[0].capped);
  EXPECT_TRUE(b.view.log[1].capped);
  EXPECT_TRUE(b.view.log[2].capped);
  ExpectButtons(false, true);
  EXPECT_EQ(b.acq.FU3AC_PT, 10);
  EXPECT_EQ(b.acq.FU3AC_CT, 20);
  EXPECT_EQ(b.acq.FI3AC_PT, 30);
  EXPECT_EQ(b.acq.FI3AC_CT, 40);
  EXPECT_EQ(b.link.writes.size(), 2U);
  // No message pass runs while connecting, so no other handler can cut in between the two ratio
  // reads.
  EXPECT_EQ(b.view.messagePasses, 0);
  EXPECT_THAT(b.view.errors, IsEmpty());
}

TEST_P(Connection, ConnectStepsComeInTheirOrder) {
  std::vector<TCommandType> kinds;
  // The hook runs inside Write, before the reply is read, so it sees the request kind and the
  // zeroed count as they stand when the frame goes out.
  b.link.onWrite = [&](const Bytes&) {
    kinds.push_back(b.acq.FCommandType);
    EXPECT_EQ(b.acq.FNumReaded, 0);
  };

  b.acq.btnOpenComPortClick();

  EXPECT_THAT(kinds, ElementsAre(ctU3AC_PTCT, ctI3AC_PTCT));
  if (b.IsSerial()) {
    // Trace entries read as asked->received, so "read 9->9" is a complete ratio reply. The clear
    // ahead of each write drops leftover input.
    EXPECT_THAT(b.trace, ElementsAre("open", "clear", "write 1", "sleep 50", "read 9->9",
                                     "sleep 100", "clear", "write 2", "sleep 50", "read 9->9"));
    // "buttons 01" means open disabled and close enabled.
    EXPECT_THAT(b.view.events, ElementsAre("buttons 01", "log COM1 端口已打开",
                                           "capped 三相调压变比已读", "capped 三相调流变比已读"));
    EXPECT_EQ(b.counter.calls, 0);
  } else {
    // The single read of the voltage-output ratios reads at once and clears after.
    EXPECT_THAT(b.trace, ElementsAre("open", "clear", "write 1", "read 9->9", "clear", "sleep 100",
                                     "clear", "write 2", "sleep 50", "read 9->9"));
    EXPECT_THAT(b.view.events, ElementsAre("buttons 01", "monitor on", "log COM1 端口已打开",
                                           "capped 三相调压变比已读", "capped 三相调流变比已读"));
    EXPECT_EQ(b.acq.FCOM_DeviceCount, 3);
  }
}

TEST_P(Connection, FailedOpenShowsTheErrorAndChangesNothingElse) {
  // A marker value: a failed open must not reset ratio words read earlier.
  b.acq.FU3AC_PT = 7;
  b.link.openError = "cannot open COM1";

  b.acq.btnOpenComPortClick();

  EXPECT_THAT(b.view.errors, ElementsAre("cannot open COM1"));
  EXPECT_THAT(b.view.events, ElementsAre("error cannot open COM1"));
  EXPECT_THAT(b.link.writes, IsEmpty());
  EXPECT_EQ(b.acq.FU3AC_PT, 7);
  EXPECT_EQ(b.acq.FCOM_DeviceCount, 0);
  ExpectButtons(true, true);

  // The knob keeps throwing until reset. The second click shows that a failed open does not block
  // a later one.
  b.link.openError.reset();
  b.acq.btnOpenComPortClick();
  EXPECT_EQ(b.view.LogTexts().front(), "COM1 端口已打开");
  ExpectButtons(false, true);
}

TEST_P(Connection, OpenThatLeavesThePortClosedEndsTheCommandSilently) {
  // Open returns normally but IsOpen stays false, so the command has to test the port state and
  // not rely on the absence of an exception.
  b.link.openLeavesClosed = true;
  b.acq.btnOpenComPortClick();
  EXPECT_THAT(b.view.events, IsEmpty());
  EXPECT_THAT(b.link.writes, IsEmpty());
}

TEST_P(Connection, DisconnectAsFirstCommandShowsDisconnectedButtons) {
  b.acq.btnCloseComPortClick();

  EXPECT_THAT(b.view.LogTexts(), ElementsAre("COM1 端口已关闭"));
  EXPECT_FALSE(b.view.log[0].capped);
  // The open button was enabled from the start; the disabled close button is what proves the
  // command set them.
  ExpectButtons(true, false);
  EXPECT_THAT(b.trace, IsEmpty());  // nothing to close
}

TEST_P(Connection, ConnectThenDisconnectSwitchesButtonsAndTheDeviceMonitor) {
  b.acq.btnOpenComPortClick();
  b.Forget();

  b.acq.btnCloseComPortClick();

  EXPECT_FALSE(b.link.open);
  ExpectButtons(true, false);
  if (b.IsSerial())
    EXPECT_THAT(b.view.events, ElementsAre("buttons 10", "log COM1 端口已关闭"));
  else
    EXPECT_THAT(b.view.events, ElementsAre("monitor off", "buttons 10", "log COM1 端口已关闭"));
}

TEST_P(Connection, FailedCloseShowsTheErrorAndChangesNothingElse) {
  b.acq.btnOpenComPortClick();
  b.Forget();
  // The fake throws before it marks the port closed, so the port is still open and the buttons
  // must still say so.
  b.link.closeError = "cannot close";

  b.acq.btnCloseComPortClick();

  EXPECT_THAT(b.view.events, ElementsAre("error cannot close"));
  ExpectButtons(false, true);
}

TEST_P(Connection, CloseThatLeavesThePortOpenEndsTheCommandSilently) {
  b.acq.btnOpenComPortClick();
  b.Forget();
  b.link.closeLeavesOpen = true;
  b.acq.btnCloseComPortClick();
  EXPECT_THAT(b.view.events, IsEmpty());
}

TEST_P(Connection, ConnectOnAnOpenPortSkipsOpeningAndReadsTheRatiosAgain) {
  b.acq.btnOpenComPortClick();
  // The device loss leaves the link open, which is why the next connect takes the path without an
  // open call.
  b.acq.SerialDeviceLost();
  // New ratios and a new device count, so that values kept from the first connect cannot pass.
  b.AnswerRatios(11, 21, 31, 41);
  b.counter.devices = 5;
  b.Forget();

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(std::count(b.trace.begin(), b.trace.end(), "open"), 0);
  EXPECT_THAT(b.view.LogTexts(),
              ElementsAre("COM1 端口已打开", "三相调压变比已读", "三相调流变比已读"));
  ExpectButtons(false, true);
  EXPECT_EQ(b.acq.FU3AC_PT, 11);
  EXPECT_EQ(b.acq.FI3AC_CT, 41);
  EXPECT_EQ(b.acq.FCOM_DeviceCount, b.IsSerial() ? 0 : 5);
}

TEST_P(Connection, SettingsDialogChangesNeitherLogNorButtonsNorPort) {
  b.acq.btnOpenComPortClick();
  b.Forget();

  b.acq.btnComPortOptionClick();

  EXPECT_EQ(b.link.dialogs, 1);
  EXPECT_THAT(b.view.events, IsEmpty());
  EXPECT_TRUE(b.link.open);
}

TEST_P(Connection, SettingsDialogErrorReachesTheOperator) {
  // The port is closed here, so the dialog command does not depend on a connection.
  b.link.dialogError = "SetCommState function failed";
  b.acq.btnComPortOptionClick();
  EXPECT_THAT(b.view.events, ElementsAre("error SetCommState function failed"));
}

}  // namespace
