// The device monitor of the RM4620U window: serial devices coming and going
// (through the device list and injected device events), the 100 ms count and
// the port's error notifications, each ending automatic refresh at most once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <utility>

#include "display/OperatorLog.h"
#include "tests/app/RM4620U/WindowRig.h"

using namespace pty_bench;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Kind = DeviceEvent::Kind;
const std::string kStop{LogText::kAutoRefreshStop};
const std::string kStart{LogText::kAutoRefreshStart};

TEST(DeviceMonitorTest, WithNoSerialPortTheDesignDefaultIsTried) {
  WindowRig rig({});
  EXPECT_EQ(rig.acq->FCOM_DeviceCount, 0);
  EXPECT_EQ(rig.Box().count(), 0);
  EXPECT_EQ(rig.Box().currentIndex(), -1);
  rig.Connect();
  EXPECT_THAT(rig.errors,
              ElementsAre(testing::StartsWith(
                  "Device \"ttyS0\" Open Error !!!\rNo such file or directory\n没有设备 ")));
  EXPECT_THAT(rig.Log(), IsEmpty());
  EXPECT_TRUE(rig.form.btnOpenComPort()->isEnabled());
  EXPECT_TRUE(rig.form.btnCloseComPort()->isEnabled());
  EXPECT_FALSE(rig.form.TimerMonitor()->isActive());
}

TEST(DeviceMonitorTest, StartFillsTheSelectorAndRemembersTheCount) {
  WindowRig rig({"ttyUSB0", "ttyS10", "ttyS2"});
  EXPECT_EQ(rig.acq->FCOM_DeviceCount, 3);
  EXPECT_THAT(rig.BoxEntries(), ElementsAre("ttyS2", "ttyS10", "ttyUSB0"));
  EXPECT_EQ(rig.Box().currentIndex(), -1);  // the port is still the design default
  EXPECT_EQ(rig.Port().Settings().baudRate, 9600);
}

// A port named on the command line that the system does not list (a
// pseudo-terminal, a by-id link) is shown as a last entry while it is the
// port, through reloads of the list; picking a listed device replaces it.
TEST(DeviceMonitorTest, CommandLinePortShowsUntilAnotherDeviceIsPicked) {
  WindowRig rig({"ttyUSB0"});
  const std::string path = rig.dir.Path().toStdString() + "/ttyUSB0-link";
  rig.binding->SetInitialPort(path);
  EXPECT_THAT(rig.BoxEntries(), ElementsAre("ttyUSB0", path));
  EXPECT_EQ(rig.Box().currentText().toStdString(), path);
  rig.Plug("ttyUSB1");
  rig.Notify(Kind::Added, "ttyUSB1");
  EXPECT_THAT(rig.BoxEntries(), ElementsAre("ttyUSB0", "ttyUSB1", path));
  EXPECT_EQ(rig.Box().currentText().toStdString(), path);
  rig.Pick(path);  // already the port: nothing changes
  EXPECT_EQ(rig.Port().PortName(), path);
  EXPECT_THAT(rig.errors, IsEmpty());
  rig.Pick("ttyUSB1");
  EXPECT_THAT(rig.BoxEntries(), ElementsAre("ttyUSB0", "ttyUSB1"));
  EXPECT_EQ(rig.Box().currentText(), "ttyUSB1");
}

TEST(DeviceMonitorTest, ConnectRemembersTheCountAndRunsTheMonitorUntilDisconnect) {
  WindowRig rig({"ttyUSB0"});
  rig.Pick("ttyUSB0");
  rig.Plug("ttyUSB1");  // no event: only the connect counts it
  rig.Connect();
  EXPECT_EQ(rig.acq->FCOM_DeviceCount, 2);
  EXPECT_TRUE(rig.form.TimerMonitor()->isActive());
  EXPECT_EQ(rig.form.TimerMonitor()->interval(), 100);
  rig.form.btnCloseComPort()->click();
  EXPECT_FALSE(rig.form.TimerMonitor()->isActive());
}

TEST(DeviceMonitorTest, AddedPortRaisesTheCountAtTheEndOfTheNotificationOnly) {
  WindowRig rig({"ttyUSB0"});
  rig.Pick("ttyUSB0");
  rig.Connect();
  rig.ToggleAutoRefresh();
  rig.Plug("ttyUSB1");
  rig.Tick();
  EXPECT_EQ(rig.acq->FCOM_DeviceCount, 1);
  rig.Notify(Kind::Added, "ttyUSB1");
  EXPECT_EQ(rig.acq->FCOM_DeviceCount, 2);
  EXPECT_EQ(rig.LinesEqualTo(kStop), 0);
  EXPECT_TRUE(rig.acq->IsAutoRefresh);
  EXPECT_THAT(rig.BoxEntries(), ElementsAre("ttyUSB0", "ttyUSB1"));
  EXPECT_EQ(rig.Box().currentText(), "ttyUSB0");
}

// A device other than the connected one disappears: who sees it first must
// not matter, and a refresh that is off stays silent.
TEST(DeviceMonitorTest, RemovedPortStopsAutomaticRefreshOnceWithOneLine) {
  enum class Seen { ByTick, ByNotification, TickThenNotification, NotificationThenTick };
  struct Case {
    bool autoRefresh;
    Seen seen;
    long stopLines;
  };
  const Case cases[] = {
      {false, Seen::ByTick, 0},
      {false, Seen::ByNotification, 0},
      {false, Seen::TickThenNotification, 0},
      {true, Seen::ByTick, 1},
      {true, Seen::ByNotification, 1},
      {true, Seen::TickThenNotification, 1},
      {true, Seen::NotificationThenTick, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.seen) + 10 * c.autoRefresh);
    WindowRig rig({"ttyUSB0", "ttyUSB1"});
    rig.Pick("ttyUSB0");
    rig.Connect();
    if (c.autoRefresh) rig.ToggleAutoRefresh();
    const std::vector<std::string> before = rig.Log();
    rig.devices->Remove("ttyUSB1");
    if (c.seen != Seen::ByNotification && c.seen != Seen::NotificationThenTick) rig.Tick();
    if (c.seen != Seen::ByTick) rig.Notify(Kind::Removed, "ttyUSB1");
    if (c.seen == Seen::NotificationThenTick) rig.Tick();
    EXPECT_EQ(rig.LinesEqualTo(kStop), c.stopLines);
    EXPECT_EQ(rig.Log().size(), before.size() + static_cast<std::size_t>(c.stopLines));
    EXPECT_FALSE(rig.acq->IsAutoRefresh);
    EXPECT_EQ(rig.form.btnAuotRefresh()->text().toStdString(), Caption::kAutoRefreshOff);
    EXPECT_EQ(rig.acq->FCOM_DeviceCount, c.seen == Seen::ByTick ? 2 : 1);
  }
}

TEST(DeviceMonitorTest, WithoutANotificationEveryTickStopsAgainUntilTheCountIsRetaken) {
  WindowRig rig({"ttyUSB0", "ttyUSB1"});
  rig.Pick("ttyUSB0");
  rig.Connect();
  rig.devices->Remove("ttyUSB1");
  for (int round = 0; round < 2; ++round) {
    rig.ToggleAutoRefresh();
    rig.Tick();
    EXPECT_FALSE(rig.acq->IsAutoRefresh);
  }
  EXPECT_EQ(rig.LinesEqualTo(kStop), 2);
  rig.Notify(Kind::Removed, "ttyUSB1");
  rig.ToggleAutoRefresh();
  rig.Tick();
  EXPECT_TRUE(rig.acq->IsAutoRefresh);
  EXPECT_EQ(rig.LinesEqualTo(kStop), 2);
}

TEST(DeviceMonitorTest, TheMonitorTimerNoticesADropByItself) {
  WindowRig rig({"ttyUSB0", "ttyUSB1"});
  rig.Pick("ttyUSB0");
  rig.Connect();
  rig.ToggleAutoRefresh();
  rig.devices->Remove("ttyUSB1");
  EXPECT_TRUE(ProcessUntil([&] { return !rig.acq->IsAutoRefresh; }));
  EXPECT_EQ(rig.LinesEqualTo(kStop), 1);
}

// With a quick check installed, a tick re-reads the list only when the check
// reports a change, and every tenth tick whatever it reports; in between the
// count of the latest read stands.
TEST(DeviceMonitorTest, QuickCheckSparesTheReadUntilAChangeOrTheTenthTick) {
  for (const bool reported : {true, false}) {
    SCOPED_TRACE(reported ? "change reported" : "change missed by the check");
    WindowRig rig({"ttyUSB0", "ttyUSB1"});
    bool changed = false;
    rig.binding->Watch()->SetChangeCheck([&changed] { return std::exchange(changed, false); });
    rig.Pick("ttyUSB0");
    rig.Connect();
    rig.ToggleAutoRefresh();
    rig.Tick();  // the first tick always reads
    rig.devices->Remove("ttyUSB1");
    for (int tick = 1; tick < 10; ++tick) {
      if (reported && tick == 5) break;
      rig.Tick();
      EXPECT_TRUE(rig.acq->IsAutoRefresh) << "quiet tick " << tick;
    }
    changed = reported;
    rig.Tick();
    EXPECT_FALSE(rig.acq->IsAutoRefresh);
    EXPECT_EQ(rig.LinesEqualTo(kStop), 1);
  }
}

// Hears what the window tells its observers (telemetry among them) of the port.
struct PortClosedCounter : ReadingObserver {
  void ReadingsShown(const ShownReadings& /*shown*/) override {}
  void PortClosed() override { ++closed; }
  int closed = 0;
};

// A change of the device list while the bench runs, seen in any order: the
// selected device is followed by its name while it is listed (on Linux a new
// ttyACM0 sorts before ttyUSB0 and shifts every position); when it is gone
// the port closes, refreshing stops with its line, the buttons show the port
// closed and the selection takes the device now at its position, which is
// never opened without the operator. A device whose line hangs up while it
// stays listed is reopened when a device event comes before its queued close
// and closed otherwise; whichever it is, the port is never left in between.
TEST(DeviceMonitorTest, ListChangesFollowTheDeviceAndNeverOpenAnother) {
  // EventBeforeQueuedClose: a read finds the line hung up, and the device
  // event is handled before the close that the hang-up queued.
  enum class Order { HangupFirst, EventFirst, OneBatch, TickOnly, EventBeforeQueuedClose };
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::string selected;
    std::vector<std::string> plugged;  // new devices, listed and with a line
    std::vector<std::string> pulled;   // gone from the list, their line hung up
    std::string changed;               // a device event about a device still there
    std::string selectionAfter;
    bool openAfter;
    std::vector<std::string> entriesAfter;
    std::vector<std::string> hungUp = {};  // their line hangs up, they stay listed
    bool backUnderName = false;            // a hung-up device returns on a new line
  };
  const Case cases[] = {
      {"ttyACM0 plugged while on ttyUSB0",
       {"ttyUSB0"},
       "ttyUSB0",
       {"ttyACM0"},
       {},
       "",
       "ttyUSB0",
       true,
       {"ttyACM0", "ttyUSB0"}},
      {"a new ttyUSB0 while on ttyUSB1",
       {"ttyUSB1"},
       "ttyUSB1",
       {"ttyUSB0"},
       {},
       "",
       "ttyUSB1",
       true,
       {"ttyUSB0", "ttyUSB1"}},
      {"the same device re-enumerated",
       {"ttyUSB0", "ttyUSB1"},
       "ttyUSB1",
       {},
       {},
       "ttyUSB1",
       "ttyUSB1",
       true,
       {"ttyUSB0", "ttyUSB1"}},
      {"open device pulled, a neighbour present",
       {"ttyUSB3", "ttyUSB5"},
       "ttyUSB3",
       {},
       {"ttyUSB3"},
       "",
       "ttyUSB5",
       false,
       {"ttyUSB5"}},
      {"the last device pulled",
       {"ttyUSB0", "ttyUSB1"},
       "ttyUSB1",
       {},
       {"ttyUSB1"},
       "",
       "ttyUSB1",
       false,
       {"ttyUSB0"}},
      {"the only device pulled", {"ttyUSB0"}, "ttyUSB0", {}, {"ttyUSB0"}, "", "ttyUSB0", false, {}},
      {"the open device hangs up and stays listed",
       {"ttyUSB0", "ttyUSB1"},
       "ttyUSB1",
       {},
       {},
       "ttyUSB1",
       "ttyUSB1",
       false,
       {"ttyUSB0", "ttyUSB1"},
       {"ttyUSB1"}},
      {"the open device hangs up and comes back under its name",
       {"ttyUSB0", "ttyUSB1"},
       "ttyUSB1",
       {},
       {},
       "ttyUSB1",
       "ttyUSB1",
       false,
       {"ttyUSB0", "ttyUSB1"},
       {"ttyUSB1"},
       true},
      {"the open device comes back under its name behind a new device",
       {"ttyUSB1"},
       "ttyUSB1",
       {"ttyACM0"},
       {},
       "ttyUSB1",
       "ttyUSB1",
       false,
       {"ttyACM0", "ttyUSB1"},
       {"ttyUSB1"},
       true},
  };
  for (const Case& c : cases) {
    for (Order order : {Order::HangupFirst, Order::EventFirst, Order::OneBatch, Order::TickOnly,
                        Order::EventBeforeQueuedClose}) {
      for (bool refreshing : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", order " + std::to_string(static_cast<int>(order)) +
                     (refreshing ? ", refreshing" : ""));
        WindowRig rig(c.before);
        PortClosedCounter observer;
        rig.form.AddReadingObserver(&observer);
        rig.Pick(c.selected);
        rig.Connect();
        if (refreshing) rig.ToggleAutoRefresh();
        const std::size_t opens = rig.line->rs485Requests.size();
        const std::size_t linesBefore = rig.Log().size();
        for (const std::string& name : c.plugged) rig.Plug(name);
        for (const std::string& name : c.pulled) rig.devices->Remove(name);
        const auto hangUp = [&] {
          if (order == Order::TickOnly) return;  // the device node stays: no hang-up
          for (const std::string& name : c.pulled) rig.dir.Unplug(name);
          for (const std::string& name : c.hungUp) {
            rig.dir.Hangup(name);
            if (c.backUnderName) rig.Plug(name);
          }
        };
        const auto notify = [&] {
          for (const std::string& name : c.plugged) rig.Notify(Kind::Added, name);
          for (const std::string& name : c.pulled) rig.Notify(Kind::Removed, name);
          if (!c.changed.empty()) rig.Notify(Kind::Changed, c.changed);
        };
        bool notified = order != Order::OneBatch;
        switch (order) {
          case Order::HangupFirst:
            hangUp();
            ProcessUntil([&] { return !rig.Port().IsOpen(); }, 1000);
            notify();
            break;
          case Order::EventFirst:
            notify();
            hangUp();
            break;
          case Order::OneBatch:
            QTimer::singleShot(0, [&] {
              notify();
              notified = true;
            });
            hangUp();
            break;
          case Order::TickOnly:
            rig.Tick();
            if (!c.changed.empty()) rig.Notify(Kind::Changed, c.changed);
            break;
          case Order::EventBeforeQueuedClose: {
            hangUp();
            uint8_t reply[8];
            rig.Port().Read(reply, sizeof reply, rig.clock.Now());
            notify();
            break;
          }
        }
        // A hang-up reaches the program through the event loop, late on a
        // loaded machine: wait for the end the case expects. When the event
        // and the hang-up come in one batch either end may come, but the
        // hung-up line is left: closed, or opened anew.
        const bool reopened = !c.hungUp.empty() && order == Order::EventBeforeQueuedClose;
        const bool openAfter = c.hungUp.empty()           ? c.openAfter
                               : order == Order::TickOnly ? true
                                                          : reopened && c.backUnderName;
        const bool eitherEnd = !c.hungUp.empty() && order == Order::OneBatch;
        const std::size_t opensAfter = opens + (openAfter && reopened ? 1 : 0);
        const auto agree = [&] {
          const bool isOpen = rig.Port().IsOpen();
          return rig.form.btnOpenComPort()->isEnabled() == !isOpen &&
                 rig.form.btnCloseComPort()->isEnabled() == isOpen;
        };
        ProcessUntil(
            [&] {
              const bool isOpen = rig.Port().IsOpen();
              const std::size_t opened = rig.line->rs485Requests.size();
              const bool ended = eitherEnd ? notified && (!isOpen || opened > opens)
                                           : isOpen == openAfter && opened == opensAfter;
              return ended && agree();
            },
            20000);
        QCoreApplication::processEvents();
        rig.Tick();

        // Whichever way it ends, the port, the buttons, the monitor timer and
        // the observers agree on it.
        const bool open = rig.Port().IsOpen();
        EXPECT_EQ(rig.form.btnOpenComPort()->isEnabled(), !open);
        EXPECT_EQ(rig.form.btnCloseComPort()->isEnabled(), open);
        EXPECT_EQ(rig.form.TimerMonitor()->isActive(), open);
        EXPECT_EQ(observer.closed > 0, !open);
        EXPECT_EQ(rig.LinesEqualTo(kStop), refreshing && !open ? 1 : 0);
        EXPECT_EQ(rig.acq->IsAutoRefresh, refreshing && open);
        if (!c.hungUp.empty() && order == Order::OneBatch) continue;  // either end may come

        // A hung-up device is reopened only when the event finds it hung up;
        // one that cannot be reopened says why.
        EXPECT_EQ(rig.Port().PortName(), c.selectionAfter);
        EXPECT_EQ(open, openAfter);
        if (order != Order::TickOnly) {
          EXPECT_EQ(rig.BoxEntries(), c.entriesAfter);
        }
        // Never an open of another device, and of the same one only to reopen it.
        EXPECT_EQ(rig.line->rs485Requests.size(), opensAfter);
        const long stops = refreshing && !openAfter ? 1 : 0;
        EXPECT_EQ(rig.Log().size(), linesBefore + static_cast<std::size_t>(stops));
        if (reopened && !c.backUnderName) {
          EXPECT_THAT(rig.errors,
                      ElementsAre(testing::StartsWith("Device \"ttyUSB1\" Open Error")));
        } else {
          EXPECT_THAT(rig.errors, IsEmpty());
        }
        if (openAfter && reopened) {  // polling goes on on the new line
          rig.form.btnRefresh()->click();
          EXPECT_EQ(rig.LinesEqualTo(LogText::kUDCUpdated), 1);
        }
      }
    }
  }
}

// After the port closed by itself the operator connects again, to the device
// the selection now names.
TEST(DeviceMonitorTest, ReconnectAfterAPulledDeviceOpensTheSelectedNeighbour) {
  WindowRig rig({"ttyUSB3", "ttyUSB5"});
  rig.Pick("ttyUSB3");
  rig.Connect();
  rig.devices->Remove("ttyUSB3");
  rig.dir.Unplug("ttyUSB3");
  rig.Notify(Kind::Removed, "ttyUSB3");
  ASSERT_FALSE(rig.Port().IsOpen());
  rig.Connect();
  EXPECT_TRUE(rig.Port().IsOpen());
  EXPECT_EQ(rig.Port().PortName(), "ttyUSB5");
  rig.form.btnRefresh()->click();  // the instruments answer on the new line
  EXPECT_EQ(rig.LinesEqualTo(LogText::kUDCUpdated), 1);
}

TEST(DeviceMonitorTest, PickingADeviceReopensTheConnectedPortAndShowsAFailure) {
  WindowRig rig({"ttyUSB0", "ttyUSB1"}, {"ttyUSB2"});
  rig.Pick("ttyUSB0");
  rig.Connect();
  rig.Pick("ttyUSB1");
  EXPECT_TRUE(rig.Port().IsOpen());
  EXPECT_EQ(rig.Port().PortName(), "ttyUSB1");
  rig.Pick("ttyUSB2");
  EXPECT_FALSE(rig.Port().IsOpen());
  EXPECT_EQ(rig.errors.size(), 1U);
  EXPECT_EQ(rig.Box().currentText(), "ttyUSB2");
}

TEST(DeviceMonitorTest, ErrorNotificationsStopAutomaticRefreshOnce) {
  struct Case {
    bool fatal;
    bool autoRefresh;
    long stopLines;
  };
  const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 0}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fatal * 10 + c.autoRefresh);
    WindowRig rig({"ttyUSB0"});
    if (c.autoRefresh) rig.ToggleAutoRefresh();
    for (int repeat = 0; repeat < 2; ++repeat) {
      if (c.fatal) {
        emit rig.Port().FatalError(1, 0, "Device \"ttyUSB0\" Open Error !!!");
      } else {
        emit rig.Port().CommError(CommErrorFlag::kOverrun, 0);
      }
    }
    EXPECT_EQ(rig.LinesEqualTo(kStop), c.stopLines);
    EXPECT_FALSE(rig.acq->IsAutoRefresh);
  }
}

}  // namespace
