// The diagnostics window's counters on the real program over a scripted
// line: the state row follows the window's freshness, the figures of a
// silent instrument (success rate, run of failures, since when) on the fake
// clock, the ratio reads, and cells drawn as the style draws them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/CounterTable.h"
#include "diagnostics/ui/CounterText.h"
#include "diagnostics/ui/DiagnosticsWindow.h"
#include "tests/diagnostics/DiagnosticsRig.h"

using namespace bench_fakes;
using namespace std::chrono_literals;

namespace {

constexpr std::array<Instrument, kInstrumentCount> kInstruments{Instrument::U3AC, Instrument::I3AC,
                                                                Instrument::OneAC, Instrument::UDC};

// The real program, with the counters on statistics whose wall clock is the
// rig's fake clock, so ages are exact.
class TableRig {
 public:
  explicit TableRig(BuildKind kind = BuildKind::Monitored)
      : rig(kind),
        diagnostics(nullptr, [this] { return Wall(); }),
        table(diagnostics, nullptr),
        line(diagnostics, nullptr) {
    rig.program.acq->SetTransactionObserver(&diagnostics);
  }
  WallTime Wall() const {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        kEpoch + rig.clock.Now().time_since_epoch()));
  }
  void Refresh() {
    table.Fill([this](Instrument i) { return rig.ui->Marker().State(i); });
    line.Fill();
  }
  // Each table on its own: the counters as wide as the window opens and as
  // high as all their rows, the line's counts as large as their texts.
  void Show() {
    table.resize(DiagnosticsWindow::DefaultSize().width(), table.FullHeight());
    table.show();
    line.show();
    line.adjustSize();
  }
  void Cycle() {
    rig.program.acq->btnRefreshClick();
    rig.clock.Advance(std::chrono::milliseconds(Timing::kRefreshInterval));
    Refresh();
  }
  QString Cell(const char* row, Instrument i) const {
    const int r = table.Row(QString::fromUtf8(row));
    EXPECT_GE(r, 0) << row;
    const QTableWidgetItem* item = table.item(r, int(i));
    return item != nullptr ? item->text() : QString();
  }
  QColor Background(const char* row, Instrument i) const {
    const QTableWidgetItem* item = table.item(table.Row(QString::fromUtf8(row)), int(i));
    return item->background().style() == Qt::NoBrush ? QColor() : item->background().color();
  }

  static constexpr std::chrono::hours kEpoch{24 * 365 * 56};
  Rig rig;
  LineDiagnostics diagnostics;
  CounterTable table;
  LineCountTable line;
};

// --- The state row -------------------------------------------------------

struct StateCase {
  const char* name;
  std::function<void(TableRig&)> act;
  std::array<Freshness, kInstrumentCount> states;
};

const std::vector<StateCase>& StateCases() {
  using enum Freshness;
  static const std::vector<StateCase> cases{
      {"NeverRead", [](TableRig&) {}, {Placeholder, Placeholder, Placeholder, Placeholder}},
      {"Live", [](TableRig& w) { w.Cycle(); }, {Live, Live, Live, Live}},
      {"OneSilentBeforeItsFirstReading",
       [](TableRig& w) {
         w.rig.Answer(Transaction::UDC, false);
         w.Cycle();
       },
       {Live, Live, Live, Placeholder}},
      {"OneSilent",
       [](TableRig& w) {
         w.Cycle();
         w.rig.Answer(Transaction::OneAC, false);
         w.Cycle();
       },
       {Live, Live, Stale, Live}},
      {"AllAgedWithoutPolling",
       [](TableRig& w) {
         w.Cycle();
         w.rig.clock.Advance(10s);
         w.rig.form.CheckFreshness();
       },
       {Stale, Stale, Stale, Stale}},
  };
  return cases;
}

class StateRow : public testing::TestWithParam<std::size_t> {};

TEST_P(StateRow, ShowsTheWindowsFreshnessInWordsAndColour) {
  const StateCase& c = StateCases()[GetParam()];
  TableRig w;
  c.act(w);
  w.Refresh();
  const std::map<Freshness, std::pair<QString, QColor>> look{
      {Freshness::Live, {"实时", DiagnosticsColours::kLive}},
      {Freshness::Stale, {"过时", DiagnosticsColours::kStale}},
      {Freshness::Placeholder, {"尚无读数", DiagnosticsColours::kNeverRead}}};
  for (Instrument i : kInstruments) {
    SCOPED_TRACE(SlaveTitle(i).toStdString());
    const Freshness expected = c.states[std::size_t(i)];
    EXPECT_EQ(w.rig.ui->Marker().State(i), expected) << "the window's own judgement";
    EXPECT_EQ(w.Cell("状态", i), look.at(expected).first);
    EXPECT_EQ(w.Background("状态", i), look.at(expected).second);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StateRow, testing::Range(std::size_t(0), StateCases().size()),
                         [](const auto& info) { return StateCases()[info.param].name; });

// --- A silent instrument -------------------------------------------------

// Three accepted cycles, then instrument 3 silent for four: its rate, its run
// of failures and since when, and its column marked; then it answers again.
TEST(SilentInstrument, RateRunAndSinceWhenOnTheFakeClockAndItsColumnMarked) {
  TableRig w;
  w.Refresh();
  EXPECT_EQ(w.Cell("成功率", Instrument::OneAC), "—") << "no reply read yet is no rate";
  for (int i = 0; i < 3; ++i) w.Cycle();
  w.rig.Answer(Transaction::OneAC, false);
  std::optional<WallTime> firstFailure;
  for (int i = 0; i < 4; ++i) {
    w.rig.program.acq->btnRefreshClick();
    if (!firstFailure) firstFailure = w.diagnostics.Stats().Of(Instrument::OneAC).failingSince;
    w.rig.clock.Advance(3s);
  }
  w.Refresh();
  ASSERT_TRUE(firstFailure);
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(w.Wall() - *firstFailure);
  ASSERT_GE(age, 12s);

  EXPECT_EQ(w.Cell("成功率", Instrument::OneAC), "42.9 %");  // 3 of 7
  EXPECT_EQ(w.Cell("连续失败", Instrument::OneAC), "4");
  EXPECT_EQ(w.Cell("失败开始", Instrument::OneAC),
            QStringLiteral("%1（%2 秒前）").arg(TimeOfDay(*firstFailure).left(8)).arg(age.count()));
  for (Instrument i : {Instrument::U3AC, Instrument::I3AC, Instrument::UDC}) {
    EXPECT_EQ(w.Cell("成功率", i), "100.0 %");
    EXPECT_EQ(w.Cell("连续失败", i), "0");
    EXPECT_EQ(w.Cell("失败开始", i), "—");
  }
  auto marked = [&w](Instrument i) {
    for (const char* row : {"成功率", "连续失败", "失败开始", "请求", "无应答"})
      if (w.Background(row, i) != DiagnosticsColours::kFaulty) return false;
    return w.table.horizontalHeaderItem(int(i))->font().bold();
  };
  EXPECT_TRUE(marked(Instrument::OneAC));
  EXPECT_FALSE(marked(Instrument::U3AC));
  EXPECT_EQ(w.Background("请求", Instrument::U3AC), QColor());

  // A request whose reply is still awaited, as when the window refreshes in
  // the middle of a cycle, moves no figure.
  const auto request = replies::RequestOf(Transaction::OneAC);
  w.diagnostics.OnRequest({.id = Transaction::OneAC,
                           .frame = request,
                           .time = w.rig.clock.Now(),
                           .flushedBytes = std::nullopt,
                           .droppedBytes = std::nullopt});
  w.Refresh();
  EXPECT_EQ(w.Cell("成功率", Instrument::OneAC), "42.9 %");
  EXPECT_EQ(w.Cell("连续失败", Instrument::OneAC), "4");

  w.rig.Answer(Transaction::OneAC, true);
  w.Cycle();
  EXPECT_EQ(w.Cell("连续失败", Instrument::OneAC), "0");
  EXPECT_EQ(w.Cell("失败开始", Instrument::OneAC), "—");
  EXPECT_EQ(w.Cell("成功率", Instrument::OneAC), "50.0 %");
  EXPECT_FALSE(marked(Instrument::OneAC)) << "the mark ends with the next accepted reply";
  EXPECT_EQ(w.Background("请求", Instrument::OneAC), QColor());
}

// The ratio reads at connecting: attempts first, then the failures among
// them, in the table and the tooltip alike.
TEST(RatioReads, ReadAsAttemptsThenFailuresInTheTableAndTheTooltip) {
  TableRig w;
  w.rig.link.AnswerAlways(replies::RequestOf(Transaction::U3ACRatios),
                          ScriptedLink::Whole(replies::Ratios(1, 10, 5)));
  w.rig.program.acq->btnOpenComPortClick();  // the I3AC ratios stay unanswered
  w.Refresh();
  const uint64_t tries = w.diagnostics.Stats().Of(Instrument::I3AC).ratioAttempts;
  ASSERT_GE(tries, 2U) << "more than one attempt tells attempts from failures";
  EXPECT_EQ(w.Cell("变比读取", Instrument::U3AC), "1 次，失败 0 次");
  EXPECT_EQ(w.Cell("变比读取", Instrument::I3AC), QStringLiteral("%1 次，失败 %1 次").arg(tries));
  EXPECT_EQ(w.Cell("变比读取", Instrument::OneAC), "0 次，失败 0 次");
  EXPECT_TRUE(CountersLine(w.diagnostics.Stats().Of(Instrument::U3AC))
                  .contains(QStringLiteral("变比读取：1 次，失败 0 次")));
}

}  // namespace
