/*
 * Checks when automatic refreshing starts and stops, running each test against both builds. A test
 * drives the acquisition object through clicks, timer ticks and device events, then compares what
 * the fake view and link recorded. ElementsAre fixes the order as well as the content, and Forget
 * drops what the set-up recorded, so that only the step under test is compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acquisition/Bench.h"

using namespace bench_fakes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class AutoRefresh : public BothBuilds {};
INSTANTIATE_FOR_BOTH_BUILDS(AutoRefresh);

TEST_P(AutoRefresh, StartsOff) {
  b.acq.FormCreate();
  b.ExpectAutoRefresh(false);
}

// From off, three clicks give on, off, on, so refreshing ends switched on; no tick is fired, hence
// no writes.
TEST_P(AutoRefresh, ToggleThreeTimesLogsEachSwitchAndRunsNoCycle) {
  b.link.open = true;

  b.acq.btnAuotRefreshClick();
  b.acq.btnAuotRefreshClick();
  b.acq.btnAuotRefreshClick();

  EXPECT_THAT(b.view.LogTexts(), ElementsAre("开始  自动更新", "自动更新  停止", "开始  自动更新"));
  for (const LogLine& line : b.view.log) EXPECT_FALSE(line.capped);
  b.ExpectAutoRefresh(true);
  EXPECT_THAT(b.link.writes, IsEmpty());
}

TEST_P(AutoRefresh, SwitchingOffStopsTheTimerBeforeLoggingAndRelabelling) {
  b.acq.btnAuotRefreshClick();
  // Clears the events of switching on, leaving only those of the second click.
  b.Forget();
  b.acq.btnAuotRefreshClick();
  EXPECT_THAT(b.view.events,
              ElementsAre("timer off", "log 自动更新  停止", "caption 开始  自动更新"));
}

TEST_P(AutoRefresh, RefreshWithPortClosedWhileOffWritesOnlyThePortLine) {
  b.acq.btnRefreshClick();
  b.acq.btnRefreshClick();

  // One line per click: a repeated message is not suppressed.
  EXPECT_THAT(b.view.LogTexts(), ElementsAre("串口没打开！", "串口没打开！"));
  b.ExpectAutoRefresh(false);
  EXPECT_THAT(b.link.writes, IsEmpty());
  EXPECT_EQ(b.view.cyclesFinished, 0);
}

TEST_P(AutoRefresh, TickWithPortClosedStopsRefreshingAndAClickRestartsIt) {
  b.acq.btnAuotRefreshClick();

  b.acq.RefreshTimerTick();

  // Both builds stop here, but only the non-serial one logs the stop as a line of its own.
  if (b.IsSerial())
    EXPECT_THAT(b.view.LogTexts(), ElementsAre("开始  自动更新", "串口没打开！"));
  else
    EXPECT_THAT(b.view.LogTexts(), ElementsAre("开始  自动更新", "串口没打开！", "自动更新  停止"));
  b.ExpectAutoRefresh(false);

  // This click must switch on, not off, which shows that the tick really reset the state and did
  // not merely halt the timer.
  b.acq.btnAuotRefreshClick();
  EXPECT_EQ(b.view.LogTexts().back(), "开始  自动更新");
  b.ExpectAutoRefresh(true);
}

TEST_P(AutoRefresh, DisconnectKeepsRefreshingUntilTheNextTickFindsThePortClosed) {
  b.AnswerRatios(1, 1, 1, 1);
  b.acq.btnOpenComPortClick();
  b.acq.btnAuotRefreshClick();
  b.Forget();

  // Closing the port leaves the timer alone; it is the next tick that finds the port closed and
  // stops.
  b.acq.btnCloseComPortClick();
  b.ExpectAutoRefresh(true);

  b.acq.RefreshTimerTick();
  if (b.IsSerial())
    EXPECT_THAT(b.view.LogTexts(), ElementsAre("COM1 端口已关闭", "串口没打开！"));
  else
    EXPECT_THAT(b.view.LogTexts(),
                ElementsAre("COM1 端口已关闭", "串口没打开！", "自动更新  停止"));
  b.ExpectAutoRefresh(false);
}

TEST_P(AutoRefresh, StopWhenAlreadyOffStaysOffSilently) {
  b.acq.StopAutoRefresh();
  b.ExpectAutoRefresh(false);
  EXPECT_THAT(b.view.log, IsEmpty());
}

// The device monitor's and the port component's stop path.
TEST_P(AutoRefresh, MonitorStopActsOnlyOnARunningTimer) {
  // With the timer off there is nothing to stop, so no stop line may appear.
  b.acq.MonitorStop();
  EXPECT_THAT(b.view.log, IsEmpty());

  b.acq.btnAuotRefreshClick();
  b.acq.MonitorStop();
  EXPECT_THAT(b.view.LogTexts(), ElementsAre("开始  自动更新", "自动更新  停止"));
  b.ExpectAutoRefresh(false);
}

// The serial build's device-loss path.
TEST_P(AutoRefresh, DeviceLostWhileOpenStopsRefreshingAndShowsDisconnectedButtons) {
  b.AnswerRatios(1, 1, 1, 1);
  b.acq.btnOpenComPortClick();
  b.acq.btnAuotRefreshClick();
  b.Forget();

  b.acq.SerialDeviceLost();

  // Unlike a click that switches off, this path logs no stop line, only the loss, and logs it
  // last.
  EXPECT_THAT(b.view.events, ElementsAre("timer off", "caption 开始  自动更新", "buttons 10",
                                         "log 串口设备掉线！"));
  b.ExpectAutoRefresh(false);
  EXPECT_TRUE(b.link.open);  // the port itself stays open

  b.acq.SerialDeviceLost();  // also logged when refreshing was already off
  // The log was cleared before the first loss, so these two lines are one from each call.
  EXPECT_THAT(b.view.LogTexts(), ElementsAre("串口设备掉线！", "串口设备掉线！"));
}

TEST_P(AutoRefresh, DeviceLostWhileClosedDoesNothing) {
  b.acq.btnAuotRefreshClick();
  b.Forget();
  // With the port closed the loss is ignored altogether, so even the running timer stays on.
  b.acq.SerialDeviceLost();
  EXPECT_THAT(b.view.events, IsEmpty());
  b.ExpectAutoRefresh(true);
}

}  // namespace
