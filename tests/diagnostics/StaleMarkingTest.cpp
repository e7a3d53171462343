// Live / stale marking on the real window: the value labels of a stale
// instrument are drawn in the one stale grey and get their design colours
// back with its next accepted reply; the tooltips and the diagnostics window
// show the counters.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <functional>
#include <memory>

#include "diagnostics/ui/DiagnosticsWindow.h"
#include "diagnostics/ui/TraceModel.h"
#include "tests/diagnostics/DiagnosticsRig.h"

using namespace bench_fakes;

namespace {

// A poll cycle, then a tick of the port watcher as the running program has them.
void Cycle(Rig& r) {
  // Asks each of the four instruments once, so the counters in the tests below can be worked out
  // by counting calls to Cycle.
  r.program.acq->btnRefreshClick();
  r.ui->CheckPort();
}

// One action and the look expected right after it. The steps of a Transition run in order on one
// Rig, so each starts from the state the previous one left.
struct Step {
  const char* what;
  std::function<void(Rig&)> act;
  // The letters stand in the order U3AC, I3AC, OneAC, UDC, which is also the order of the group
  // boxes in TooltipMarks. "LLSL" therefore means that only OneAC is stale.
  const char* marks;  // per instrument: L live, S stale (grey), - placeholder
};

// One scenario of the table. The name becomes the suffix of the generated test names, so it has to
// be unique and made of letters and digits only; kind chooses the build the Rig assembles.
struct Transition {
  const char* name;
  BuildKind kind;
  std::vector<Step> steps;
};

// The table is a local static, built on the first call, so the suite instantiation can use it
// without depending on the initialisation order of globals. Callers get a reference to the same
// rows each time.
const std::vector<Transition>& Transitions() {
  static const std::vector<Transition> table{
      {"AcceptedFailedAccepted",
       BuildKind::Monitored,
       {{"first cycle", Cycle, "LLLL"},
        {"1AC silent",
         [](Rig& r) {
           // The silence lasts until Answer is called again with true; the "still silent" step
           // relies on that and only runs another cycle.
           r.Answer(Transaction::OneAC, false);
           Cycle(r);
         },
         "LLSL"},
        {"still silent", Cycle, "LLSL"},
        {"1AC back",
         [](Rig& r) {
           r.Answer(Transaction::OneAC, true);
           Cycle(r);
         },
         "LLLL"}}},
      {"PlaceholdersKeepTheirLook",
       BuildKind::Monitored,
       {{"UDC silent before any reading",
         [](Rig& r) {
           // UDC has no accepted reading at this point, so there is nothing to grey: its
           // placeholder stays "-" even when closing the port turns the other three stale.
           r.Answer(Transaction::UDC, false);
           Cycle(r);
         },
         "LLL-"},
        {"port closed", [](Rig& r) { r.program.acq->btnCloseComPortClick(); }, "SSS-"}}},
      {"PortClosedByOperatorThenReconnect",
       BuildKind::Serial,
       {{"first cycle", Cycle, "LLLL"},
        {"disconnect", [](Rig& r) { r.program.acq->btnCloseComPortClick(); }, "SSSS"},
        {"reconnect, ratio reads fail", [](Rig& r) { r.program.acq->btnOpenComPortClick(); },
         "SSSS"},
        {"first cycle after", Cycle, "LLLL"}}},
      {"DeviceLost",
       BuildKind::Serial,
       {{"first cycle", Cycle, "LLLL"},
        {"device lost", [](Rig& r) { r.program.acq->SerialDeviceLost(); }, "SSSS"}}},
      {"DeviceLostByThePortItself",
       BuildKind::Monitored,
       {{"first cycle", Cycle, "LLLL"},
        {"the port closes itself",
         [](Rig& r) {
           // The port goes away without btnCloseComPortClick. This step does not go through Cycle
           // either, so it calls CheckPort itself to give the window its tick of the port watcher.
           r.link.open = false;
           r.program.acq->MonitorStop();
           r.ui->CheckPort();
         },
         "SSSS"},
        {"reopened", [](Rig& r) { r.program.acq->btnOpenComPortClick(); }, "SSSS"},
        {"first cycle after", Cycle, "LLLL"}}},
      {"AutomaticStopOfRM4620",
       BuildKind::Serial,
       {{"auto refresh on",
         [](Rig& r) {
           r.program.acq->btnAuotRefreshClick();
           Cycle(r);
         },
         "LLLL"},
        {"I3AC silent stops it",
         [](Rig& r) {
           // Only the silent instrument turns stale. The end of automatic refresh by itself leaves
           // the other three live, hence "LSLL" and not "SSSS".
           r.Answer(Transaction::I3AC, false);
           Cycle(r);
           EXPECT_FALSE(r.program.acq->IsAutoRefresh);
         },
         "LSLL"}}},
      {"RatioReadsDoNotChangeTheMarking",
       BuildKind::Monitored,
       {{"first cycle", Cycle, "LLLL"},
        {"ratio reads fail", [](Rig& r) { r.program.acq->ReadI3ACRatios(); }, "LLLL"}}},
  };
  return table;
}

// What the operator sees on hovering a group box: the tooltip as it opens.
QString OpenTooltip(Rig& rig, const char* box) {
  auto* widget = rig.form.findChild<QGroupBox*>(box);
  QHelpEvent hover(QEvent::ToolTip, QPoint(10, 10), widget->mapToGlobal(QPoint(10, 10)));
  // sendEvent delivers the hover synchronously, so the tooltip can be read on the next line
  // without running the event loop.
  QApplication::sendEvent(widget, &hover);
  // With no tooltip open the result is an empty string, which TooltipMarks turns into "?". No row
  // of the table contains that letter, so a missing tooltip fails the comparison.
  const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
  QToolTip::hideText();
  return text;
}

// The state each group box's tooltip opens with, in the marks' letters.
std::string TooltipMarks(Rig& rig) {
  std::string marks;
  for (const char* box : {"GroupBox_3U", "GroupBox_3I", "GroupBox_1", "GroupBox4"}) {
    const QString tip = OpenTooltip(rig, box);
    marks += tip.startsWith(QStringLiteral("状态：实时"))       ? "L"
             : tip.startsWith(QStringLiteral("状态：过时"))     ? "S"
             : tip.startsWith(QStringLiteral("状态：尚无读数")) ? "-"
                                                                : "?";
  }
  return marks;
}

// The parameter is an index into Transitions(), not the row itself; the test bodies and the name
// generator look up the same row with it.
class LiveStale : public testing::TestWithParam<std::size_t> {};

// Before the first step all four labels must still be placeholders. The marks are then compared
// after every step, and a mismatch reports the step's text while the remaining steps still run.
TEST_P(LiveStale, ColoursOfTheRealLabelsFollowTheTransitions) {
  const Transition& t = Transitions()[GetParam()];
  Rig rig(t.kind);
  EXPECT_EQ(rig.Marks(), "----");
  for (const Step& step : t.steps) {
    step.act(rig);
    EXPECT_EQ(rig.Marks(), step.marks) << step.what;
  }
}

// The tooltips are written only as they open: whatever happened on the line
// (silent instruments, a port closed by the operator or by itself, a lost
// device), the one that opens says what the figures show.
TEST_P(LiveStale, TooltipsTellWhatTheLabelsShow) {
  const Transition& t = Transitions()[GetParam()];
  Rig rig(t.kind);
  EXPECT_EQ(TooltipMarks(rig), "----");
  for (const Step& step : t.steps) {
    step.act(rig);
    EXPECT_EQ(TooltipMarks(rig), step.marks) << step.what;
  }
}

// Range is half open, so the indices run from 0 to size() - 1. A row added to the table gets both
// the label test and the tooltip test without further changes here.
INSTANTIATE_TEST_SUITE_P(Table, LiveStale, testing::Range(std::size_t(0), Transitions().size()),
                         [](const auto& info) { return Transitions()[info.param].name; });

QString AccessibleDescription(Rig& rig, const char* box) {
  // The interface belongs to Qt's accessibility cache and must not be deleted here. Without one
  // the function returns an empty string, so the callers' contains() checks fail instead of
  // dereferencing null.
  QAccessibleInterface* a =
      QAccessible::queryAccessibleInterface(rig.form.findChild<QGroupBox*>(box));
  return a != nullptr ? a->text(QAccessible::Description) : QString();
}

// Two cycles make two requests to OneAC: the first is accepted, the second goes unanswered, which
// gives 2, 1 and 1 in its tooltip. U3AC answered both times and must still read as live.
TEST(StaleMarkingView, TooltipShowsStateLastReplyAndCounters) {
  Rig rig(BuildKind::Monitored);
  Cycle(rig);
  rig.Answer(Transaction::OneAC, false);
  Cycle(rig);
  const QString tip = OpenTooltip(rig, "GroupBox_1");
  EXPECT_TRUE(tip.contains(QStringLiteral("过时"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("请求 2 · 接受 1 · 无应答 1"))) << tip.toStdString();
  EXPECT_TRUE(tip.contains(QStringLiteral("秒前"))) << tip.toStdString();
  const QString live = OpenTooltip(rig, "GroupBox_3U");
  EXPECT_TRUE(live.contains(QStringLiteral("实时"))) << live.toStdString();
}

// An accessibility client reads the tooltip as the box's description: it gets
// the counters of the last transaction, whether it listened from the start or
// began listening after some cycles.
TEST(StaleMarkingView, AccessibleDescriptionFollowsEveryTransaction) {
  Rig rig(BuildKind::Serial);
  Cycle(rig);
  rig.Answer(Transaction::UDC, false);
  Cycle(rig);
  // Accessibility is switched on only after two cycles, so the description has to include counts
  // from before anyone listened: 2 requests, 1 accepted, 1 unanswered. The third cycle, run while
  // listening, must bring them to 3, 2 and 1.
  QAccessible::setActive(true);
  EXPECT_TRUE(AccessibleDescription(rig, "GroupBox4")
                  .contains(QStringLiteral("请求 2 · 接受 1 · 无应答 1")))
      << AccessibleDescription(rig, "GroupBox4").toStdString();
  rig.Answer(Transaction::UDC, true);
  Cycle(rig);
  const QString now = AccessibleDescription(rig, "GroupBox4");
  // The active flag is process-wide. It is cleared once the description has been read, so that
  // later tests do not run as if a client were still listening.
  QAccessible::setActive(false);
  EXPECT_TRUE(now.contains(QStringLiteral("状态：实时"))) << now.toStdString();
  EXPECT_TRUE(now.contains(QStringLiteral("请求 3 · 接受 2 · 无应答 1"))) << now.toStdString();
}

TEST(StaleMarkingView, ContextMenuOpensOneDiagnosticsWindowWithCountersTraceAndSave) {
  Rig rig(BuildKind::Serial);
  rig.Answer(Transaction::UDC, false);
  Cycle(rig);
  QAction* item = nullptr;
  for (QAction* a : rig.form.actions())
    if (a->text() == QStringLiteral("通讯诊断…")) item = a;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(rig.form.contextMenuPolicy(), Qt::ActionsContextMenu);
  item->trigger();
  // The second trigger must reuse the window opened by the first; the count of children with that
  // object name checks it.
  item->trigger();
  EXPECT_EQ(rig.form.findChildren<QWidget*>("DiagnosticsWindow").size(), 1);
  DiagnosticsWindow* w = rig.ui->Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isModal());
  w->Refresh();
  const int requests = w->Counters()->Row(QStringLiteral("请求"));
  const int silent = w->Counters()->Row(QStringLiteral("无应答"));
  // Column 3 is UDC, the columns being counted from 0 in the same order as the marks.
  EXPECT_EQ(w->Counters()->item(requests, 3)->text(), "1");  // requests of UDC
  EXPECT_EQ(w->Counters()->item(silent, 3)->text(), "1");
  const TraceModel& rows = *w->TraceRows();
  // One cycle gives eight rows: a sent and a received frame for each of four transactions. Row 7
  // is thus the reception of UDC, the last one polled and the one kept silent.
  ASSERT_EQ(rows.rowCount(), 8);
  EXPECT_EQ(rows.index(7, TraceModel::kVerdict).data().toString(), QStringLiteral("无应答"));
  EXPECT_EQ(rows.index(7, TraceModel::kSlave).data().toString(), "4");

  // The paused cycle would add eight more rows. Refresh is called explicitly to show that the
  // pause holds even then.
  w->PauseButton()->click();
  Cycle(rig);
  w->Refresh();
  EXPECT_EQ(rows.rowCount(), 8) << "paused";
  w->PauseButton()->click();

  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(w->SaveTo(dir.filePath("d.txt"), &error)) << error.toStdString();
  QFile saved(dir.filePath("d.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains("RX slave 4 fn 03 [0] : nothing arrived"))
      << "the frames as the trace file has them";
  // The directory "missing" does not exist, so the file cannot be created; SaveTo must return
  // false and fill in the error text.
  EXPECT_FALSE(w->SaveTo(dir.filePath("missing/d.txt"), &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("无法写入 "))) << error.toStdString();

  // The zero is read straight after the click, with no Refresh in between, so the button has to
  // update the table itself. The same goes for clearing the trace below.
  w->ResetButton()->click();
  EXPECT_EQ(w->Counters()->item(requests, 3)->text(), "0");
  w->ClearButton()->click();
  EXPECT_EQ(rows.rowCount(), 0);
}

// The category is off unless switched on, and then prints the trace lines.
TEST(FrameCategory, SilentWhenOffTheTraceLinesWhenOn) {
  // A Qt message handler is a plain function pointer, so the lambda cannot capture; the list is
  // static for that reason and is emptied first in case the test runs repeatedly in one process.
  static QStringList printed;
  printed.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext& context, const QString& message) {
        // Wrapping the category in a QByteArray keeps the comparison valid for a null category.
        // Messages of other categories are dropped while this handler is installed.
        if (QByteArray(context.category) == "rm4620.frames") printed << message;
      });
  {
    Rig rig(BuildKind::Monitored);
    Cycle(rig);
    EXPECT_TRUE(printed.isEmpty());
    QLoggingCategory::setFilterRules("rm4620.frames.debug=true");
    Cycle(rig);
    QLoggingCategory::setFilterRules({});
    const FrameRing& ring = rig.ui->Diagnostics().Frames();
    ASSERT_EQ(printed.size(), 8);
    // The ring records frames whether or not the category prints. Entries 0 to 7 come from the
    // silent cycle and 8 to 15 from the printed one, so printed[0] pairs with At(8).
    for (qsizetype i = 0; i < 8; ++i)
      EXPECT_EQ(printed[i].toStdString(), TraceLine(ring.At(std::size_t(8 + i))));
  }
  qInstallMessageHandler(previous);
}

// A line that is a serial port or a device server, as RM4620's may be.
class SwitchingProbe : public LineProbe {
 public:
  std::optional<LineErrorTotals> LineErrors() const override {
    if (network) return std::nullopt;
    // Four different values, so that a count shown in the wrong row of the panel is noticed.
    return LineErrorTotals{1, 2, 3, 4};
  }
  std::optional<std::string> PeerAddress() const override {
    if (!network) return std::nullopt;
    return "192.0.2.7:4001";
  }
  std::optional<std::string> LinkError() const override {
    // On a network line an empty error is still a present value, meaning no failure, and the panel
    // shows it as "无". Only a serial line returns nullopt.
    return network ? std::optional(error) : std::nullopt;
  }
  bool network = true;
  std::string error;
};

std::vector<std::pair<QString, QString>> VisibleLineRows(const DiagnosticsWindow& w) {
  std::vector<std::pair<QString, QString>> rows;
  for (int r = 0; r < w.Line()->rowCount(); ++r) {
    // The table may keep rows that do not apply to the current kind of line; skipping the hidden
    // ones compares just what the operator sees, in display order.
    if (w.Line()->isRowHidden(r)) continue;
    rows.emplace_back(w.Line()->verticalHeaderItem(r)->text(), w.Line()->item(r, 0)->text());
  }
  return rows;
}

// A device server has no serial driver here: the line panel shows the peer
// and the connection's latest failure, and the driver's counts come back
// when the line is a serial port again.
TEST(DiagnosticsWindowLine, ADeviceServerShowsItsPeerAndErrorInsteadOfTheDriversCounts) {
  // The probe is declared first because the diagnostics hold a pointer to it and the window uses
  // the diagnostics; destruction then runs in the reverse order. Changes to its fields show up at
  // the next Refresh.
  SwitchingProbe probe;
  LineDiagnostics diagnostics(&probe);
  DiagnosticsWindow w(diagnostics, nullptr);
  w.Refresh();
  const QString unknown = QStringLiteral("不可知");
  using Rows = std::vector<std::pair<QString, QString>>;
  EXPECT_EQ(VisibleLineRows(w), (Rows{{"请求前清除的字节", unknown},
                                      {"读取之间丢弃的字节", unknown},
                                      {"读取后剩余的字节", unknown},
                                      {"对端地址", "192.0.2.7:4001"},
                                      {"网络错误", "无"}}));
  probe.error = "Connection to tcp://192.0.2.7:4001 lost: Connection reset by peer";
  w.Refresh();
  EXPECT_EQ(VisibleLineRows(w)[4].second, QString::fromStdString(probe.error));
  EXPECT_TRUE(w.Report().contains(QStringLiteral("网络错误: Connection to")));
  EXPECT_FALSE(w.Report().contains(QStringLiteral("帧错误")));

  probe.network = false;
  w.Refresh();
  EXPECT_EQ(VisibleLineRows(w), (Rows{{"请求前清除的字节", unknown},
                                      {"读取之间丢弃的字节", unknown},
                                      {"读取后剩余的字节", unknown},
                                      {"帧错误", "1"},
                                      {"奇偶错误", "2"},
                                      {"溢出", "3"},
                                      {"断线（break）", "4"}}));
}

}  // namespace
