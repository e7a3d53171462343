// The diagnostics window on the real program over a scripted line: the state
// row follows the window's freshness, the figures of a silent instrument
// (success rate, run of failures, since when) on the fake clock, the trace's
// filters and its model's keeping of every frame, and a size and layout that
// keep every figure and verdict whole.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTreeView>
#include <QtMath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/ui/CounterText.h"
#include "diagnostics/ui/DiagnosticsWindow.h"
#include "diagnostics/ui/TraceModel.h"
#include "tests/diagnostics/DiagnosticsRig.h"

using namespace bench_fakes;
using namespace std::chrono_literals;

namespace {

// The times of the tooltips and the trace are the times QDateTime gives for
// the same instant and zone: either side of a change of clocks, before 1970,
// at the last millisecond of a second.
TEST(LocalTimeTexts, AreWhatQDateTimeSaysInAnyZone) {
  const QByteArray savedZone = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  const long long instants[] = {
      0,                  // the epoch
      -1,                 // the last millisecond before it
      -86'399'001,        // a day before, one millisecond past a whole second
      1'711'846'799'999,  // 2024-03-31 00:59:59.999 UTC: the last moment of winter time in Berlin
      1'711'846'800'000,  // the first of summer time
      1'729'990'800'500,  // 2024-10-27 01:00:00.500 UTC: clocks went back an hour before
      1'765'900'800'123,  // an ordinary day
  };
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30", "<-03>3"}) {
    SCOPED_TRACE(zone);
    qputenv("TZ", zone);
    ::tzset();
    for (long long ms : instants) {
      SCOPED_TRACE(ms);
      const WallTime t{std::chrono::milliseconds(ms)};
      const QDateTime expected = QDateTime::fromMSecsSinceEpoch(ms);
      EXPECT_EQ(TimeWithMs(t), expected.toString("yyyy-MM-dd HH:mm:ss.zzz"));
      EXPECT_EQ(TimeOfDay(t), expected.toString("HH:mm:ss.zzz"));
    }
  }
  if (hadZone) {
    qputenv("TZ", savedZone);
  } else {
    qunsetenv("TZ");
  }
  ::tzset();
}

constexpr std::array<Instrument, kInstrumentCount> kInstruments{Instrument::U3AC, Instrument::I3AC,
                                                                Instrument::OneAC, Instrument::UDC};

// The real program, with the diagnostics window on statistics whose wall
// clock is the rig's fake clock, so ages are exact.
class WindowRig {
 public:
  explicit WindowRig(BuildKind kind = BuildKind::Monitored)
      : rig(kind), diagnostics(nullptr, [this] { return Wall(); }), window(diagnostics, nullptr) {
    rig.program.acq->SetTransactionObserver(&diagnostics);
    window.SetFreshness([this](Instrument i) { return rig.ui->Marker().State(i); });
  }
  WallTime Wall() const {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        kEpoch + rig.clock.Now().time_since_epoch()));
  }
  void Cycle() {
    rig.program.acq->btnRefreshClick();
    rig.clock.Advance(std::chrono::milliseconds(Timing::kRefreshInterval));
    window.Refresh();
  }

  static constexpr std::chrono::hours kEpoch{24 * 365 * 56};
  Rig rig;
  LineDiagnostics diagnostics;
  DiagnosticsWindow window;
};

// --- The trace -----------------------------------------------------------

struct Row {
  int slave;
  std::string direction;
  std::string verdict;
  bool operator==(const Row&) const = default;
};

std::vector<Row> Rows(const TraceModel& m) {
  std::vector<Row> rows;
  for (int r = 0; r < m.rowCount(); ++r) {
    rows.push_back({m.index(r, TraceModel::kSlave).data().toString().toInt(),
                    m.index(r, TraceModel::kDirection).data().toString().toStdString(),
                    m.index(r, TraceModel::kVerdict).data().toString().toStdString()});
  }
  return rows;
}

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.slave << ' ' << r.direction << ' ' << r.verdict;
}

struct FilterCase {
  const char* name;
  int slaveChoice;  // 0: every slave, n: slave n
  bool errorsOnly;
  std::vector<Row> rows;
};

const std::vector<FilterCase>& FilterCases() {
  static const std::vector<FilterCase> cases{
      {"Everything",
       0,
       false,
       {{1, "TX", "请求"},
        {1, "RX", "接受，100.0 ms"},
        {2, "TX", "请求"},
        {2, "RX", "接受，100.0 ms"},
        {3, "TX", "请求"},
        {3, "RX", "无应答"},
        {4, "TX", "请求"},
        {4, "RX", "异常应答 02"}}},
      {"OneSlave", 3, false, {{3, "TX", "请求"}, {3, "RX", "无应答"}}},
      {"ErrorsOnly", 0, true, {{3, "RX", "无应答"}, {4, "RX", "异常应答 02"}}},
      {"OneSlaveErrorsOnly", 4, true, {{4, "RX", "异常应答 02"}}},
      {"AHealthySlaveErrorsOnly", 1, true, {}},
  };
  return cases;
}

class TraceFilterTable : public testing::TestWithParam<std::size_t> {};

// Instrument 3 silent, instrument 4 answering with an exception; each filter
// shows its rows of the last cycle, again for frames that come while it is
// on, and taking it off brings every frame back.
TEST_P(TraceFilterTable, ShowsItsRowsAndLosesNoneWhenTakenOff) {
  const FilterCase& c = FilterCases()[GetParam()];
  WindowRig w(BuildKind::Serial);
  QAbstractItemModelTester tester(w.window.TraceRows(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  w.rig.Answer(Transaction::OneAC, false);
  w.rig.link.AnswerAlways(replies::RequestOf(Transaction::UDC),
                          ScriptedLink::Whole(replies::ExceptionReply(4, 3, 2)));
  w.Cycle();
  w.window.SlaveFilter()->setCurrentIndex(c.slaveChoice);
  w.window.ErrorsOnly()->setChecked(c.errorsOnly);
  EXPECT_EQ(Rows(*w.window.TraceRows()), c.rows) << "frames taken in before the filter";

  w.window.ClearButton()->click();
  w.Cycle();
  EXPECT_EQ(Rows(*w.window.TraceRows()), c.rows) << "frames taken in under the filter";

  w.window.SlaveFilter()->setCurrentIndex(0);
  w.window.ErrorsOnly()->setChecked(false);
  EXPECT_EQ(Rows(*w.window.TraceRows()), FilterCases()[0].rows);
}

INSTANTIATE_TEST_SUITE_P(Table, TraceFilterTable,
                         testing::Range(std::size_t(0), FilterCases().size()),
                         [](const auto& info) { return FilterCases()[info.param].name; });

TEST(TraceRows, RefusedRepliesAreColouredAcceptedOnesAndRequestsAreNot) {
  WindowRig w;
  w.rig.Answer(Transaction::I3AC, false);
  w.Cycle();
  const TraceModel& m = *w.window.TraceRows();
  ASSERT_EQ(m.rowCount(), 8);
  for (int r = 0; r < m.rowCount(); ++r) {
    const bool refused = r == 3;  // slave 2's reply
    SCOPED_TRACE(r);
    EXPECT_EQ(m.index(r, TraceModel::kVerdict).data(Qt::ForegroundRole).isValid(), refused);
    EXPECT_EQ(m.index(r, TraceModel::kBytes).data(Qt::BackgroundRole).isValid(), refused);
  }
}

// --- Drawing the trace ---------------------------------------------------

// Counts the paint events a widget gets while it lives.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintCount() override { widget_->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
  int count = 0;

 private:
  QWidget* widget_;
};

// The trace's header as a view that has drawn nothing before shows it: the
// same titles, font, style and column widths.
QImage FreshHeader(const QTreeView& shown) {
  QTreeView fresh;
  fresh.setModel(shown.model());
  fresh.setFont(shown.font());
  fresh.setRootIsDecorated(false);
  fresh.setUniformRowHeights(true);
  fresh.resize(shown.size());
  fresh.show();
  QApplication::processEvents();
  fresh.header()->setStretchLastSection(false);
  for (int c = 0; c < shown.header()->count(); ++c)
    fresh.header()->resizeSection(c, shown.header()->sectionSize(c));
  fresh.header()->resize(shown.header()->size());
  return fresh.header()->grab().toImage();
}

// The column titles stand in full above the rows, as a fresh header draws
// them, whatever changed since the header was last measured: rows added at
// refreshes, a larger font, the style, a column dragged wider, a filter.
// Rows added leave the header alone: it is not drawn again for them.
TEST(TraceDrawing, ColumnTitlesLookAsAFreshHeaderDrawsThemAndRowsDoNotRedrawThem) {
  WindowRig w;
  w.window.show();
  for (int i = 0; i < 4; ++i) w.Cycle();  // more rows than the view shows: its scroll bar is up
  QApplication::processEvents();
  QTreeView& view = *w.window.Trace();
  QHeaderView& header = *view.header();
  QFont larger = view.font();
  larger.setPixelSize(QFontInfo(view.font()).pixelSize() * 2);
  ASSERT_TRUE(QStyleFactory::keys().contains("Windows"));
  struct StyleBack {
    QString name = QApplication::style()->name();
    ~StyleBack() { QApplication::setStyle(name); }
  } styleBack;
  const struct {
    const char* step;
    std::function<void()> change;
    bool redrawn;
  } steps[] = {
      {"refreshes adding rows", [&] { w.Cycle(), w.Cycle(); }, false},
      {"a larger font", [&] { view.setFont(larger); }, true},
      {"rows under the larger font", [&] { w.Cycle(); }, false},
      {"a column dragged wider", [&] { header.resizeSection(TraceModel::kTime, 200); }, true},
      {"a narrower window", [&] { w.window.resize(w.window.width() - 90, w.window.height()); },
       true},
      {"one slave's rows", [&] { w.window.SlaveFilter()->setCurrentIndex(2); }, true},
      {"the trace cleared", [&] { w.window.ClearButton()->click(); }, true},
      {"the font of the application", [&] { view.setFont(QFont()); }, true},
      {"another style", [] { QApplication::setStyle("Windows"); }, true},
      {"rows under the other style", [&] { w.Cycle(), w.Cycle(); }, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    PaintCount painted(header.viewport());
    s.change();
    w.window.Refresh();
    QApplication::processEvents();
    if (!s.redrawn) {
      EXPECT_EQ(painted.count, 0);
    }
    QHeaderView fresh(Qt::Horizontal);
    fresh.setModel(view.model());
    fresh.setFont(header.font());
    EXPECT_EQ(header.sizeHint().height(), fresh.sizeHint().height());
    EXPECT_EQ(header.height(), fresh.sizeHint().height()) << "the titles are cut or float";
    EXPECT_TRUE(header.grab().toImage() == FreshHeader(view));
  }
}

TracedFrame Numbered(std::size_t n, bool refused) {
  TracedFrame f;
  f.request = false;
  f.total = n;
  f.verdict = refused ? ReplyVerdict::BadCrc : ReplyVerdict::Accepted;
  return f;
}

std::vector<std::size_t> Numbers(const TraceModel& m) {
  std::vector<std::size_t> numbers;
  for (int r = 0; r < m.rowCount(); ++r) numbers.push_back(m.FrameAt(r).total);
  return numbers;
}

std::vector<std::size_t> Range(std::size_t first, std::size_t end, std::size_t step = 1) {
  std::vector<std::size_t> numbers;
  for (std::size_t n = first; n < end; n += step) numbers.push_back(n);
  return numbers;
}

// However many frames come between two refreshes, each is taken in once, in
// order; the model keeps the last 2000 and drops the oldest first, also the
// rows a filter shows.
TEST(TraceRows, EveryFrameBetweenRefreshesOnceAndTheLast2000Kept) {
  FrameRing ring;
  TraceModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::size_t n = 0;
  auto add = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++n) ring.Add(Numbered(n, n % 3 == 0));
  };
  add(700);
  EXPECT_TRUE(model.Update(ring));
  EXPECT_FALSE(model.Update(ring)) << "nothing new";
  EXPECT_EQ(Numbers(model), Range(0, 700));
  add(1500);
  model.Update(ring);
  ASSERT_EQ(model.Kept(), TraceModel::kCapacity);
  EXPECT_EQ(Numbers(model), Range(200, 2200));

  model.SetFilter({.instrument = std::nullopt, .errorsOnly = true});
  EXPECT_EQ(Numbers(model), Range(201, 2200, 3));
  add(2000);  // a whole ring between two refreshes
  model.Update(ring);
  EXPECT_EQ(Numbers(model), Range(2202, 4200, 3));
  model.SetFilter({});
  EXPECT_EQ(Numbers(model), Range(2200, 4200));

  model.Clear(ring);
  EXPECT_EQ(model.rowCount(), 0);
  add(5);
  model.Update(ring);
  EXPECT_EQ(Numbers(model), Range(4200, 4205));
}

// --- Size and layout -----------------------------------------------------

int NeededWidth(const QAbstractItemView& view, int row, int column) {
  return view.sizeHintForIndex(view.model()->index(row, column)).width();
}

// Every counter cell is as wide as its text needs, whatever the window's size.
void ExpectNoCounterCut(const DiagnosticsWindow& window) {
  const QTableWidget& t = *window.Counters();
  for (int r = 0; r < t.rowCount(); ++r) {
    for (int c = 0; c < t.columnCount(); ++c) {
      EXPECT_GE(t.columnWidth(c), NeededWidth(t, r, c))
          << t.verticalHeaderItem(r)->text().toStdString() << " " << c << ": "
          << t.item(r, c)->text().toStdString();
    }
  }
}

// The window opens no larger than the main window; there, with the 59-byte
// replies of the three-phase instruments and the longest verdicts, every
// verdict is whole and in sight; shrunk, nothing is cut.
TEST(DiagnosticsLayout, DefaultSizeFitsTheMainWindowAndKeepsEveryVerdictWhole) {
  Rig rig(BuildKind::Monitored);
  rig.form.show();
  rig.program.acq->btnRefreshClick();
  // Slave 5 answers for instrument 2 with a whole 59-byte reply: the
  // longest verdict next to the longest bytes.
  Bytes wrong = replies::GoodReply(Transaction::I3AC, 7);
  wrong.resize(wrong.size() - 2);
  wrong[0] = 5;
  AppendCRC16(wrong);
  rig.link.AnswerAlways(replies::RequestOf(Transaction::I3AC), ScriptedLink::Whole(wrong));
  for (int i = 0; i < 30; ++i) rig.program.acq->btnRefreshClick();
  DiagnosticsWindow& window = rig.ui->OpenWindow();
  window.Refresh();
  QApplication::processEvents();

  EXPECT_LE(window.width(), rig.form.width());
  EXPECT_LE(window.height(), rig.form.height());
  const QTreeView& view = *window.Trace();
  const TraceModel& m = *window.TraceRows();
  const QRect viewport = view.viewport()->rect();
  std::set<QString> verdicts;
  int longReplies = 0;
  for (int r = 0; r < m.rowCount(); ++r) {
    longReplies += m.FrameAt(r).total == 59 ? 1 : 0;
    const QModelIndex verdict = m.index(r, TraceModel::kVerdict);
    verdicts.insert(verdict.data().toString());
    const QRect cell = view.visualRect(verdict);
    EXPECT_GE(cell.width(), NeededWidth(view, r, TraceModel::kVerdict))
        << verdict.data().toString().toStdString();
    EXPECT_LE(cell.right(), viewport.right());
    EXPECT_GE(cell.left(), viewport.left());
  }
  EXPECT_GT(longReplies, 30);
  EXPECT_TRUE(verdicts.contains(QStringLiteral("地址错误：从站 5 应答")));
  EXPECT_TRUE(window.TraceTitle()->text().contains(
      QStringLiteral("日期 ") + TimeWithMs(rig.ui->Diagnostics().Now()).left(10)));
  EXPECT_FALSE(m.index(0, TraceModel::kTime).data().toString().contains('-')) << "time of day";
  ExpectNoCounterCut(window);

  window.resize(420, 300);
  QApplication::processEvents();
  ExpectNoCounterCut(window);
  EXPECT_GE(view.columnWidth(TraceModel::kVerdict),
            NeededWidth(view, m.rowCount() - 1, TraceModel::kVerdict));
}

}  // namespace
