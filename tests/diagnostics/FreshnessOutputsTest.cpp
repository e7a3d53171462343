// One truth per reading: every cause of an instrument no longer being polled
// makes every output say the same, on the fake clock and the real window of
// both builds: the colours of its letters, figures and units and its age, the
// recording's cells and state column, the telemetry live flag and the trend's
// gap. And dialogs of our own features never stop polling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ReadingRecorder.h"
#include "diagnostics/ui/DiagnosticsWindow.h"
#include "display/OperatorLog.h"
#include "display/history/ReadingHistory.h"
#include "display/history/RecordingReader.h"
#include "telemetry/OutboundQueue.h"
#include "telemetry/TelemetryPublisher.h"
#include "tests/diagnostics/DiagnosticsRig.h"
#include "window/TopLevel.h"
#include "window/trend/TrendLauncher.h"

using namespace bench_fakes;
using namespace std::chrono_literals;

namespace {

constexpr std::array<Instrument, kInstrumentCount> kAll{Instrument::U3AC, Instrument::I3AC,
                                                        Instrument::OneAC, Instrument::UDC};

// Every caption of an instrument's part of the window, found here by the
// layout's block names: letters (sym_, sub_), figures (lbl_), units (unit_).
std::vector<QLabel*> InstrumentLabels(TFormMain& form, Instrument i) {
  static const std::array<std::vector<const char*>, kInstrumentCount> kBlocks{
      {{"Panel_3U"}, {"Panel_3I"}, {"Panel22", "Panel44"}, {"Panel42"}}};
  std::vector<QLabel*> labels;
  bool letters = false, figures = false, units = false;
  for (const char* block : kBlocks[static_cast<std::size_t>(i)]) {
    for (QLabel* label : form.findChild<QWidget*>(block)->findChildren<QLabel*>()) {
      const QString name = label->objectName();
      if (name.endsWith("_state")) continue;
      letters = letters || name.startsWith("sym_");
      figures = figures || name.startsWith("lbl_");
      units = units || name.startsWith("unit_");
      labels.push_back(label);
    }
  }
  EXPECT_TRUE(letters && figures && units);
  return labels;
}

// The rig with every output the program has: recorder, telemetry, trends.
struct OutputsRig : Rig {
  explicit OutputsRig(BuildKind kind) : Rig(kind) {
    // The design's colours are those of live figures: a window of its own
    // shows them after one cycle.
    Rig live(kind);
    live.program.acq->btnRefreshClick();
    for (Instrument i : kAll) {
      const std::vector<QLabel*> mine = InstrumentLabels(form, i);
      const std::vector<QLabel*> theirs = InstrumentLabels(live.form, i);
      for (std::size_t n = 0; n < mine.size(); ++n)
        design[mine[n]] = theirs[n]->palette().color(QPalette::WindowText);
    }
    form.AddReadingObserver(&publisher);
  }
  ~OutputsRig() { form.RemoveReadingObserver(&publisher); }

  void Cycle() { program.acq->btnRefreshClick(); }
  // Time passes with nothing polled; the age watch looks, as its timer would.
  void Age(std::chrono::milliseconds by) {
    clock.Advance(by);
    form.CheckFreshness();
  }
  std::chrono::milliseconds Limit() const { return form.Freshness().Limit(); }

  // The live flag, or the reason, of the instrument's latest telemetry
  // message; "" when none.
  std::string LastTelemetry(Instrument i) {
    while (auto next = queue.NextToHand()) {
      const QJsonObject m =
          QJsonDocument::fromJson(QByteArray::fromStdString(next->message.payload)).object();
      for (Instrument each : kAll)
        if (next->message.topic == topics.Readings(each))
          lastLive[each] = m["live"].toBool() ? "live" : m["reason"].toString().toStdString();
      queue.Handed(next->key, static_cast<int>(next->key));
      queue.Acknowledged(static_cast<int>(next->key));
    }
    return lastLive.contains(i) ? lastLive[i] : "";
  }

  TrendLauncher trends{form};
  ReadingRecorder* recorder = new ReadingRecorder(form);
  Topics topics{"", "b"};
  OutboundQueue queue;
  TelemetryPublisher publisher{"b", topics, queue};
  std::map<QLabel*, QColor> design;
  std::map<Instrument, std::string> lastLive;
};

// A state in one letter: L live, - never read, N no reply, R not refreshed,
// C port closed; ? anything else.
char StateLetter(const QString& words) {
  if (words.isEmpty() || words == QStringLiteral("实时")) return 'L';
  if (words == QStringLiteral("尚无读数")) return '-';
  if (words == QStringLiteral("端口已关闭")) return 'C';
  static const QRegularExpression lasting(QStringLiteral("^(无应答|未刷新) \\d+ (秒|分钟|小时)$"));
  const QRegularExpressionMatch m = lasting.match(words);
  if (!m.hasMatch()) return '?';
  return m.captured(1) == QStringLiteral("无应答") ? 'N' : 'R';
}

char TelemetryLetter(const std::string& said) {
  if (said.empty()) return '-';
  if (said == "live") return 'L';
  if (said == "no reply") return 'N';
  if (said == "not refreshed") return 'R';
  if (said == "port closed") return 'C';
  return '?';
}

// The words the context menu's trend item adds to the instrument's title.
QString MenuWords(OutputsRig& r, Instrument i) {
  const std::unique_ptr<QMenu> menu = r.trends.BuildMenu();
  const QString item = menu->actions().at(static_cast<qsizetype>(i))->text();
  static const QRegularExpression words(QStringLiteral("（(?:已过时，)?(.*)）$"));
  const QRegularExpressionMatch m = words.match(item);
  return m.hasMatch() ? m.captured(1) : QString();
}

// What each output says of one instrument, as one letter per output:
// colours, state line, frame, recording, telemetry, trend, context menu,
// diagnostics row. Colours: D design, S grey; frame: F amber frame shown;
// recording and trend: L live, S stale, - nothing; the others a state letter.
std::string Outputs(OutputsRig& r, Instrument i) {
  std::string says;
  // Colours of every label of the instrument: letters, figures and units.
  bool allGrey = true, allDesign = true;
  for (QLabel* label : InstrumentLabels(r.form, i)) {
    const QColor c = label->palette().color(QPalette::WindowText);
    allGrey = allGrey && c == StaleMarking::kStaleGrey;
    allDesign = allDesign && c == r.design.at(label);
  }
  says += allGrey ? 'S' : allDesign ? 'D' : '!';
  QLabel* line = r.form.Look().StateLabel(i);
  says += line->isHidden() ? 'L' : StateLetter(line->text());
  says += r.form.Look().NoReplyFrame(i)->isHidden() ? '.' : 'F';
  // The next recorded row: its cells of this instrument and its state column.
  const QStringList header = ReadingRecorder::HeaderFields();
  const QStringList row = r.recorder->RowFields();
  bool empty = true, filled = true;
  for (qsizetype c = 1; c < 53; ++c) {
    Instrument of{};
    std::size_t column = 0;
    if (!history::FindColumn(header[c].toStdString(), of, column) || of != i) continue;
    empty = empty && row[c].isEmpty();
    filled = filled && !row[c].isEmpty();
  }
  const QString state = row[header.indexOf(QString::fromStdString(history::StateColumnName(i)))];
  says += filled && state == "live"   ? 'L'
          : empty && state == "stale" ? 'S'
          : empty && state == "none"  ? '-'
                                      : '!';
  says += TelemetryLetter(r.LastTelemetry(i));
  const history::InstrumentHistory& h = r.trends.History().Of(i);
  says += h.Size() == 0 ? '-' : h.At(h.Size() - 1).gap ? 'S' : 'L';
  says += StateLetter(MenuWords(r, i));
  DiagnosticsWindow& window = r.ui->OpenWindow();
  window.Refresh();
  says += StateLetter(
      window.Counters()->item(window.Counters()->Row(QStringLiteral("状态")), int(i))->text());
  // The diagnostics row and the window's line are the same words.
  if (!line->isHidden()) {
    EXPECT_EQ(r.ui->Marker().Words(i), line->text());
  }
  return says;
}

// Per state letter, what every output says.
std::string Expected(char mark) {
  switch (mark) {
    case 'L':
      return "DL.LLLLL";
    case '-':
      return "S-.---" + std::string("--");
    case 'N':
      return "SNFSNSNN";
    case 'R':
      return "SR.SRSRR";
    case 'C':
      return "SC.SCSCC";
  }
  return "?";
}

struct Cause {
  const char* name;
  std::function<void(OutputsRig&)> act;
  const char* marks;                     // per instrument: a state letter
  const char* monitoredMarks = nullptr;  // RM4620U's, where they differ
};

void AutoRefreshOn(OutputsRig& r) {
  r.program.acq->btnAuotRefreshClick();
  r.Cycle();
}

// Instrument 1 answered first in the cycle: live until its reply is exactly
// as old as the limit, stale from then; the others follow as they age.
void AgeToTheLimit(OutputsRig& r) {
  const auto oldest = *r.form.Freshness().AgeAt(Instrument::U3AC, r.clock.Now());
  r.Age(r.Limit() - 1ms - oldest);
  for (Instrument i : kAll) EXPECT_EQ(r.form.Freshness().State(i), Freshness::Live);
  r.Age(1ms);
  EXPECT_EQ(r.form.Freshness().State(Instrument::U3AC), Freshness::Stale);
  r.Age(r.Limit());
}

// The window's limit is the one the line format gives: at 1200 baud a cycle
// lasts far longer than at 9600 and the limit grows with it. A reply stays
// live until it is exactly as old as the limit of the logic's longest cycle.
TEST(WindowFreshnessLimit, FollowsTheLongestCycleOfTheLine) {
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
    for (int baud : {1200, 9600}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at " + std::to_string(baud));
      OutputsRig r(kind);
      r.link.baudRate = baud;
      r.Cycle();
      const auto limit = FreshnessLimit(r.program.acq->LongestPollCycle());
      ASSERT_GT(limit, FreshnessLimit({}) + 100ms);
      const auto age = *r.form.Freshness().AgeAt(Instrument::U3AC, r.clock.Now());
      r.Age(limit - 1ms - age);
      EXPECT_EQ(r.form.Freshness().State(Instrument::U3AC), Freshness::Live);
      r.Age(1ms);
      EXPECT_EQ(r.form.Freshness().State(Instrument::U3AC), Freshness::Stale);
    }
  }
}

// A real modal file dialog holds the window while the figures age; only
// the age watch's own timer, firing inside the dialog's loop, can grey them.
void AgeUnderAModalFileDialog(OutputsRig& r) {
  r.form.FreshnessTimer()->setInterval(1);
  int polls = 0;
  bool aged = false;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (!aged) {
      r.clock.Advance(r.Limit());
      aged = true;
    }
    if (r.form.Freshness().State(Instrument::U3AC) == Freshness::Stale || ++polls > 5000)
      dialog->reject();
  });
  poll.start();
  QFileDialog dialog(&r.form, QStringLiteral("打开记录文件"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.exec();
  EXPECT_TRUE(aged);
  EXPECT_LE(polls, 5000) << "the figures did not age while the dialog was open";
}

const std::vector<Cause>& Causes() {
  static const std::vector<Cause> causes{
      {"NeverRead", [](OutputsRig&) {}, "----"},
      {"NeverReadPortClosed", [](OutputsRig& r) { r.program.acq->btnCloseComPortClick(); }, "----"},
      {"SilentInstrument",
       [](OutputsRig& r) {
         r.Cycle();
         r.Answer(Transaction::OneAC, false);
         r.Cycle();
       },
       "LLNL"},
      {"FirstPollFails",
       [](OutputsRig& r) {
         r.Answer(Transaction::OneAC, false);
         r.Cycle();
       },
       "LL-L"},
      // RM4620 stops refreshing at a failure: the failed instrument has no
      // reply, the others are not refreshed. RM4620U's refreshing is stopped
      // by its device monitor: none is refreshed.
      {"AutomaticStop",
       [](OutputsRig& r) {
         AutoRefreshOn(r);
         if (r.form.Kind() == BuildKind::Serial) {
           r.Answer(Transaction::I3AC, false);
           r.Cycle();
         } else {
           r.program.acq->MonitorStop();
         }
         EXPECT_FALSE(r.form.IsRefreshTimerEnabled());
         r.Age(r.Limit());
       },
       "RNRR", "RRRR"},
      {"RefreshingSwitchedOff",
       [](OutputsRig& r) {
         AutoRefreshOn(r);
         r.program.acq->btnAuotRefreshClick();
         AgeToTheLimit(r);
       },
       "RRRR"},
      {"OneManualRefreshLeftToAge",
       [](OutputsRig& r) {
         r.Cycle();
         AgeToTheLimit(r);
       },
       "RRRR"},
      {"ModalFileDialogOpen",
       [](OutputsRig& r) {
         r.Cycle();
         AgeUnderAModalFileDialog(r);
       },
       "RRRR"},
      {"PortClosedByTheOperator",
       [](OutputsRig& r) {
         r.Cycle();
         r.program.acq->btnCloseComPortClick();
       },
       "CCCC"},
      {"DeviceLost",
       [](OutputsRig& r) {
         r.Cycle();
         if (r.form.Kind() == BuildKind::Serial) {
           r.program.acq->SerialDeviceLost();  // the link itself stays open
         } else {
           r.link.open = false;  // the port closed by itself, no one told
           r.form.CheckFreshness();
         }
       },
       "CCCC"},
  };
  return causes;
}

class NotPolled : public testing::TestWithParam<std::tuple<std::size_t, BuildKind>> {};

TEST_P(NotPolled, EveryOutputSaysTheSame) {
  const Cause& cause = Causes()[std::get<0>(GetParam())];
  OutputsRig rig(std::get<1>(GetParam()));
  for (Instrument i : kAll) EXPECT_EQ(Outputs(rig, i), Expected('-')) << "before any poll";
  cause.act(rig);
  const char* marks = rig.form.Kind() == BuildKind::Monitored && cause.monitoredMarks != nullptr
                          ? cause.monitoredMarks
                          : cause.marks;
  for (std::size_t n = 0; n < kInstrumentCount; ++n)
    EXPECT_EQ(Outputs(rig, kAll[n]), Expected(marks[n])) << "instrument " << n + 1;
}

INSTANTIATE_TEST_SUITE_P(Causes, NotPolled,
                         testing::Combine(testing::Range(std::size_t(0), Causes().size()),
                                          testing::Values(BuildKind::Serial, BuildKind::Monitored)),
                         [](const auto& info) {
                           return std::string(Causes()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) == BuildKind::Serial ? "_RM4620"
                                                                                : "_RM4620U");
                         });

// The log says once when an instrument turns stale and once when it answers
// again, not at every cycle; RM4620's automatic stop says why refreshing ended.
TEST(FreshnessLog, OneLinePerChange) {
  OutputsRig rig(BuildKind::Serial);
  AutoRefreshOn(rig);
  rig.Answer(Transaction::OneAC, false);
  rig.Cycle();
  rig.Cycle();
  rig.Answer(Transaction::OneAC, true);
  rig.Cycle();
  const QString log = rig.form.Memo()->toPlainText();
  const QString stale = QString::fromStdString(LogText::InstrumentStale("单相调压输出"));
  const QString again = QString::fromStdString(LogText::InstrumentLiveAgain("单相调压输出"));
  EXPECT_EQ(log.count(stale), 1) << log.toStdString();
  EXPECT_EQ(log.count(again), 1) << log.toStdString();
  EXPECT_EQ(log.count(QString::fromUtf8(LogText::kAutoRefreshStop.data(),
                                        qsizetype(LogText::kAutoRefreshStop.size()))),
            1);
  EXPECT_LT(log.indexOf(stale), log.indexOf(again));
}

// The state line in a stale group's title line, its title text untouched.
TEST(FreshnessAge, ShownBesideTheTitleWithoutChangingIt) {
  OutputsRig rig(BuildKind::Monitored);
  rig.Cycle();
  rig.Age(12s);
  QLabel* line = rig.form.Look().StateLabel(Instrument::I3AC);
  ASSERT_FALSE(line->isHidden());
  EXPECT_EQ(line->text(), QStringLiteral("未刷新 12 秒"));
  EXPECT_EQ(rig.ui->Marker().Box(Instrument::I3AC)->title(), QStringLiteral("三相调流输出"));
  rig.Age(3min);
  EXPECT_EQ(line->text(), QStringLiteral("未刷新 3 分钟"));
  rig.Cycle();
  EXPECT_TRUE(line->isHidden());
  // The tooltip tells the same state as the colours.
  EXPECT_TRUE(
      rig.ui->Marker().TooltipText(Instrument::I3AC).startsWith(QStringLiteral("状态：实时")));
}

// Neither the stale grey nor the no-reply amber is near a design colour, on
// the big figures or the small.
TEST(FreshnessColours, TheGreyAndTheAmberAreNoDesignColour) {
  OutputsRig rig(BuildKind::Serial);
  for (const QColor& marking : {StaleMarking::kStaleGrey, FreshnessColours::kNoReplyAmber}) {
    for (const auto& [label, colour] : rig.design) {
      const int distance = std::abs(colour.red() - marking.red()) +
                           std::abs(colour.green() - marking.green()) +
                           std::abs(colour.blue() - marking.blue());
      EXPECT_GE(distance, 120) << label->objectName().toStdString();
    }
  }
}

// Posts a right-click on the window from inside a poll cycle, once: the menu
// is asked for in the middle of the cycle's message pass.
class ContextMenuInACycle final : public ReadingObserver {
 public:
  explicit ContextMenuInACycle(TFormMain& form) : form_(form) {}
  void ReadingsShown(const ShownReadings&) override {
    if (posted_) return;
    posted_ = true;
    QMetaObject::invokeMethod(
        &form_, [this] { emit form_.customContextMenuRequested(QPoint(40, 40)); },
        Qt::QueuedConnection);
  }

 private:
  TFormMain& form_;
  bool posted_ = false;
};

// Notes whether a file dialog comes up inside a poll cycle's message pass.
class DialogShowWatch final : public QObject {
 public:
  bool shown = false;
  bool insideACycle = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QFileDialog*>(watched) != nullptr) {
      shown = true;
      insideACycle = insideACycle || TopLevel::InMessagePass();
    }
    return false;
  }
};

class DialogsKeepPolling : public testing::TestWithParam<BuildKind> {};

TEST_P(DialogsKeepPolling, RequestsGoOutWhileAFileDialogFromTheContextMenuIsOpen) {
  OutputsRig rig(GetParam());
  ContextMenuInACycle trigger(rig.form);
  rig.form.AddReadingObserver(&trigger);
  rig.form.RefreshTimer()->setInterval(1);

  QEventLoop loop;
  DialogShowWatch watch;
  qApp->installEventFilter(&watch);
  int polls = 0;
  bool menuChosen = false;
  bool dialogSeen = false;
  std::size_t writesAtOpen = 0;
  std::size_t writesWhileOpen = 0;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ++polls;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      if (menuChosen) return;
      menuChosen = true;
      // Chosen as a click would be: from the menu's own event loop.
      for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("打开记录文件…"))
          QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
      QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog != nullptr && !dialogSeen) {
      dialogSeen = true;
      writesAtOpen = rig.link.writes.size();
    }
    if (dialog != nullptr) {
      writesWhileOpen = rig.link.writes.size() - writesAtOpen;
      if (writesWhileOpen >= 12 || polls > 5000) dialog->reject();
      return;
    }
    if (dialogSeen || polls > 5000) loop.quit();
  });
  poll.start();
  QTimer::singleShot(0, &rig.form, [&rig] { rig.program.acq->btnAuotRefreshClick(); });
  loop.exec();
  rig.form.RemoveReadingObserver(&trigger);
  rig.program.acq->btnAuotRefreshClick();

  ASSERT_TRUE(dialogSeen) << "no file dialog came up from the context menu";
  qApp->removeEventFilter(&watch);
  EXPECT_TRUE(watch.shown);
  EXPECT_FALSE(watch.insideACycle);
  // Three whole cycles of four requests went out while the dialog was open.
  EXPECT_GE(writesWhileOpen, 12U);
  for (Instrument i : kAll) EXPECT_EQ(rig.form.Freshness().State(i), Freshness::Live);
}

INSTANTIATE_TEST_SUITE_P(Builds, DialogsKeepPolling,
                         testing::Values(BuildKind::Serial, BuildKind::Monitored),
                         [](const auto& info) {
                           return std::string(info.param == BuildKind::Serial ? "RM4620"
                                                                              : "RM4620U");
                         });

}  // namespace
