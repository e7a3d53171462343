// The window as the bench logic sees it: captions, the log box, timers,
// buttons and errors, and the wiring of clicks and ticks to the logic.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/DetachedBinding.h"
#include "app/ProgramStart.h"
#include "display/OperatorLog.h"
#include "tests/acquisition/BenchFakes.h"
#include "window/Controls.h"
#include "window/MemoBox.h"
#include "window/TFormMain.h"

namespace {

std::string Text(const QLabel* label) {
  return label->text().toStdString();
}

std::vector<std::string> MemoLines(const MemoBox* memo) {
  std::vector<std::string> lines;
  for (int i = 0; i < memo->LineCount(); ++i) lines.push_back(memo->Line(i).toStdString());
  return lines;
}

class ViewTest : public ::testing::TestWithParam<BuildKind> {
 protected:
  TFormMain form{GetParam()};
  std::vector<std::string> errors;

  void SetUp() override {
    form.SetErrorSink([this](const QString& text) { errors.push_back(text.toStdString()); });
  }
  MemoBox& Memo() { return *form.Memo(); }
  void Fill(int lines) {
    for (int i = 0; i < lines; ++i) form.AppendLog("line");
  }
};

// ---- operator log -------------------------------------------------------------

TEST_P(ViewTest, AppendsKeepTheirTextsAsLinesInOrder) {
  form.AppendLog("COM3 端口已打开");
  form.AppendLogCapped(LogText::kU3ACRatiosRead);
  form.AppendLog("");
  form.AppendLog("串口没打开！");
  EXPECT_EQ(MemoLines(form.Memo()),
            (std::vector<std::string>{"COM3 端口已打开", "三相调压变比已读", "", "串口没打开！"}));
  EXPECT_EQ(Memo().LineCount(), 4);
}

TEST_P(ViewTest, AnEmptyFirstLineStillCounts) {
  EXPECT_EQ(Memo().LineCount(), 0);
  form.AppendLog("");
  EXPECT_EQ(Memo().LineCount(), 1);
  form.AppendLog("x");
  EXPECT_EQ(MemoLines(form.Memo()), (std::vector<std::string>{"", "x"}));
}

struct CapCase {
  int before;
  bool capped;
  int after;
};

TEST_P(ViewTest, CappedAppendClearsOnlyAboveOneThousandLines) {
  for (const CapCase c : {CapCase{0, true, 1}, CapCase{1000, true, 1001}, CapCase{1001, true, 1},
                          CapCase{1001, false, 1002}, CapCase{1500, false, 1501}}) {
    SCOPED_TRACE(c.before);
    Memo().Clear();
    Fill(c.before);
    ASSERT_EQ(Memo().LineCount(), c.before);
    if (c.capped) {
      form.AppendLogCapped("new");
    } else {
      form.AppendLog("new");
    }
    EXPECT_EQ(Memo().LineCount(), c.after);
    EXPECT_EQ(MemoLines(form.Memo()).back(), "new");
    EXPECT_EQ(static_cast<int>(MemoLines(form.Memo()).size()), c.after);
  }
}

TEST_P(ViewTest, PlainAppendAboveTheCapThenCappedLeavesOneLine) {
  Fill(1001);
  form.AppendLog("plain");
  form.AppendLogCapped("capped");
  EXPECT_EQ(MemoLines(form.Memo()), (std::vector<std::string>{"capped"}));
}

// What the window has on screen (its backing store), against a fresh
// rendering of the same area: a repaint that left stale pixels differs.
void ExpectScreenShowsAFreshRendering(TFormMain& form, QRect area) {
  QApplication::processEvents();
  const QImage onScreen =
      form.screen()
          ->grabWindow(form.winId(), area.x(), area.y(), area.width(), area.height())
          .toImage()
          .convertToFormat(QImage::Format_RGB32);
  const QImage fresh = form.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(onScreen, fresh);
}

// ---- the log box on screen ------------------------------------------------------

// The box as the operator sees it: on a shown window, painted.
class LogBoxTest : public ::testing::Test {
 protected:
  TFormMain form{BuildKind::Serial};
  MemoBox& memo = *form.Memo();

  void SetUp() override {
    form.show();
    QApplication::clipboard()->setText("untouched");
  }
  void Append(int lines, std::string_view text) {
    for (int i = 0; i < lines; ++i) form.AppendLog(text);
  }
  QImage Shown() {
    QApplication::processEvents();
    return memo.viewport()->grab().toImage();
  }
  QString Clipboard() const { return QApplication::clipboard()->text(); }
  void PressCopy() { QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier); }
  bool NewestLineFullyInView() const {
    const int last = memo.LineCount() - 1;
    return memo.FirstVisibleLine() <= last &&
           last < memo.FirstVisibleLine() + memo.FullyVisibleLineCount();
  }
};

TEST_F(LogBoxTest, TheNewestLineStaysFullyInView) {
  const std::string longPort(120, 'x');
  for (int before : {0, 1, 4, 5, 6, 50, 999, 1001}) {
    SCOPED_TRACE(before);
    memo.Clear();
    Append(before, "三相调压输出已更新");
    form.AppendLogCapped("串口没打开！");
    EXPECT_TRUE(NewestLineFullyInView());
    form.AppendLog(LogText::PortOpened(longPort));  // wraps over several rows
    EXPECT_TRUE(NewestLineFullyInView());
  }
}

// A line a transaction appends costs the box its own drawing, not a new
// layout of its frame, bar and view (queued by Qt at every range change).
TEST_F(LogBoxTest, AnAppendedLineLaysNothingOutAnew) {
  Append(100, "三相调压输出已更新");
  QApplication::processEvents();
  struct LayoutSpy : QObject {
    int queued = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      const bool layoutWork =
          event->type() == QEvent::MetaCall || event->type() == QEvent::LayoutRequest;
      if (layoutWork && watched->objectName() == "Memo") ++queued;
      return false;
    }
  } spy;
  QApplication::instance()->installEventFilter(&spy);
  Append(20, "单相交流输出已更新");
  QApplication::processEvents();
  QApplication::instance()->removeEventFilter(&spy);
  EXPECT_EQ(spy.queued, 0);
  EXPECT_TRUE(NewestLineFullyInView());
}

// What is painted, not only where the scroll bar stands: the newest line's
// text reaches the screen, and a box scrolled back by the operator stays put.
TEST_F(LogBoxTest, TheNewestLineIsPaintedUnlessTheOperatorScrolledBack) {
  Append(51, "三相调压输出已更新");
  const QImage allSame = Shown();
  memo.Clear();
  Append(50, "三相调压输出已更新");
  form.AppendLog("串口设备掉线！");
  EXPECT_NE(Shown(), allSame);

  memo.verticalScrollBar()->setValue(10);
  const QImage scrolledBack = Shown();
  form.AppendLog("串口设备掉线！");
  EXPECT_EQ(memo.FirstVisibleLine(), 10);
  EXPECT_EQ(Shown(), scrolledBack);
}

// The log moves by shifting the pixels already on screen and painting only
// what comes into sight: whatever the lines' lengths (one row or several),
// appended, scrolled back and forth and selected, the screen shows exactly
// what a fresh rendering of the box shows.
TEST_F(LogBoxTest, MovedLinesLookOnScreenAsAFreshRenderingShowsThem) {
  const std::string rows3 = LogText::PortOpened(std::string(150, 'y'));
  const std::string rows2 = LogText::PortOpened(std::string(60, 'x'));
  const std::vector<std::string> texts{"三相调压输出已更新", rows2, "串口设备掉线！", rows3};
  auto expectOnScreenAsFresh = [this](const char* step) {
    SCOPED_TRACE(testing::Message() << step << ", first line " << memo.FirstVisibleLine());
    ExpectScreenShowsAFreshRendering(
        form, QRect(memo.viewport()->mapTo(&form, QPoint(0, 0)), memo.viewport()->size()));
  };
  for (int i = 0; i < 23; ++i) {
    form.AppendLog(texts[std::size_t(i) % texts.size()]);
    expectOnScreenAsFresh("appended");
  }
  QScrollBar* bar = memo.verticalScrollBar();
  for (int to : {bar->value() - 1, bar->value() - 5, 0, 3, bar->maximum()}) {
    bar->setValue(to);
    expectOnScreenAsFresh("scrolled");
  }
  memo.Select({memo.LineCount() - 3, 2}, {memo.LineCount() - 1, 4});
  form.AppendLog(rows2);
  expectOnScreenAsFresh("appended with a selection");
  bar->setValue(bar->value() - 2);
  form.AppendLog("三相调压输出已更新");  // below the view
  expectOnScreenAsFresh("appended below a view scrolled back");
  bar->setValue(bar->maximum());
  expectOnScreenAsFresh("back at the end");
  memo.Clear();
  form.AppendLog(rows3);
  expectOnScreenAsFresh("cleared");
}

struct SelectionCase {
  const char* name;
  MemoBox::Position anchor;
  MemoBox::Position cursor;
  const char* copied;
};

TEST_F(LogBoxTest, CopiesExactlyTheSelectedText) {
  form.AppendLog("COM3 端口已打开");
  form.AppendLog("串口没打开！");
  form.AppendLog("");
  form.AppendLog("自动更新  停止");
  for (const SelectionCase& c : {
           SelectionCase{"inside one line", {0, 5}, {0, 7}, "端口"},
           SelectionCase{"across lines", {0, 5}, {1, 2}, "端口已打开\n串口"},
           SelectionCase{"backwards", {1, 2}, {0, 5}, "端口已打开\n串口"},
           SelectionCase{"over an empty line", {1, 5}, {3, 4}, "！\n\n自动更新"},
           SelectionCase{"past the ends",
                         {-3, -1},
                         {9, 99},
                         "COM3 端口已打开\n串口没打开！\n\n自动更新  停止"},
       }) {
    SCOPED_TRACE(c.name);
    memo.Select(c.anchor, c.cursor);
    PressCopy();
    EXPECT_EQ(Clipboard().toStdString(), c.copied);
  }
}

TEST_F(LogBoxTest, NothingSelectedCopiesNothing) {
  form.AppendLog("COM3 端口已打开");
  memo.Select({0, 3}, {0, 3});
  PressCopy();
  EXPECT_EQ(Clipboard(), "untouched");

  Append(1001, "三相调压输出已更新");
  memo.SelectAll();
  form.AppendLogCapped("串口没打开！");  // the cap clears the box and the selection with it
  PressCopy();
  EXPECT_EQ(Clipboard(), "untouched");
}

TEST_F(LogBoxTest, DraggingTheMouseSelectsAndSelectAllTakesEveryLine) {
  form.AppendLog("COM3 端口已打开");
  form.AppendLog("串口没打开！");
  QWidget* area = memo.viewport();
  QTest::mousePress(area, Qt::LeftButton, {}, {0, 5});
  QTest::mouseMove(area, {area->width() - 1, area->height() - 1});
  QTest::mouseRelease(area, Qt::LeftButton, {}, {area->width() - 1, area->height() - 1});
  PressCopy();
  EXPECT_EQ(Clipboard(), "COM3 端口已打开\n串口没打开！");

  form.AppendLog("自动更新  停止");  // a selection keeps its lines while lines are added
  PressCopy();
  EXPECT_EQ(Clipboard(), "COM3 端口已打开\n串口没打开！");
  QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
  PressCopy();
  EXPECT_EQ(Clipboard(), "COM3 端口已打开\n串口没打开！\n自动更新  停止");
}

// ---- captions -------------------------------------------------------------------

TRecord_3AC SampleThreePhase() {
  TRecord_3AC r{};
  r.Ua = 2201;
  r.UAB = 3812;
  r.Ia = 1234;
  r.Pa = 100;
  r.PFa = 999;
  r.Freq = 5002;
  return r;
}

// The captions of SampleThreePhase with PT 10 and CT 5 in the voltage output
// column, worked out by hand: voltages times PT to one decimal, currents
// times CT to three, powers times both to one with "~" for a phase whose sign
// bit is clear, power factors to three, the frequency to two.
const std::map<std::string, std::string>& VoltageColumnCaptions() {
  static const std::map<std::string, std::string> captions{
      {"lbl_U_Ua", "2201.0"},  {"lbl_U_Ub", "0.0"},    {"lbl_U_Uc", "0.0"},
      {"lbl_U_UAB", "3812.0"}, {"lbl_U_UCA", "0.0"},   {"lbl_U_UBC", "0.0"},
      {"lbl_U_Ia", "6.170"},   {"lbl_U_Ib", "0.000"},  {"lbl_U_Ic", "0.000"},
      {"lbl_U_Pa", "~500.0"},  {"lbl_U_Qa", "~0.0"},   {"lbl_U_Sa", "~0.0"},
      {"lbl_U_Pb", "~0.0"},    {"lbl_U_Qb", "~0.0"},   {"lbl_U_Sb", "~0.0"},
      {"lbl_U_Pc", "~0.0"},    {"lbl_U_Qc", "~0.0"},   {"lbl_U_Sc", "~0.0"},
      {"lbl_U_PFa", "0.999"},  {"lbl_U_PFb", "0.000"}, {"lbl_U_PFc", "0.000"},
      {"lbl_U_Freq", "50.02"}};
  return captions;
}

// Sets the default locale for the life of the guard.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~DefaultLocale() { QLocale::setDefault(saved_); }
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;

 private:
  QLocale saved_;
};

TEST_P(ViewTest, ThreePhaseRecordSetsItsOwnColumnOnly) {
  const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
  form.ShowU3AC(SampleThreePhase(), 10, 5);
  for (const auto& [label, caption] : VoltageColumnCaptions()) {
    SCOPED_TRACE(label);
    ASSERT_NE(form.ValueLabel(label), nullptr);
    EXPECT_EQ(Text(form.ValueLabel(label)), caption);
  }
  EXPECT_EQ(Text(form.ValueLabel("lbl_I_Ia")), "5.00");  // the other column keeps its captions
  EXPECT_EQ(Text(form.ValueLabel("lbl_U")), "220.0");
}

// The separator follows a change of the default locale at the next record,
// both ways, whatever the window wrote before.
TEST_P(ViewTest, ReadingsUseTheLocaleDecimalSeparator) {
  TRecord_UDC dc{};
  dc.singleU = 220.5f;
  TRecord_1AC single{};
  single.U = 230126;  // thousandths of a volt
  {
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    form.ShowUDC(dc);
    EXPECT_EQ(Text(form.ValueLabel("lbl_UDC")), "220.5");
  }
  {
    const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    form.ShowUDC(dc);
    form.Show1AC(single);
    form.ShowI3AC(SampleThreePhase(), 1, 1);
  }
  // Captions of SampleThreePhase in the current output column with ratios of
  // 1: currents to two decimals, powers to three of a ten-thousandth.
  const std::map<std::string, std::string> german{
      {"lbl_UDC", "220,5"},   {"lbl_U", "230,13"},    {"lbl_I", "0,000"},
      {"lbl_PF", "0,000"},    {"lbl_Freq", "0,00"},   {"lbl_I_Ua", "220,1"},
      {"lbl_I_Uab", "381,2"}, {"lbl_I_Ia", "1,23"},   {"lbl_I_Ib", "0,00"},
      {"lbl_I_Pa", "~0,010"}, {"lbl_I_Qa", "~0,000"}, {"lbl_I_PFa", "0,999"},
      {"lbl_I_Freq", "50,02"}};
  for (const auto& [label, caption] : german)
    EXPECT_EQ(Text(form.ValueLabel(label)), caption) << label;
  {
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    form.ShowUDC(dc);
  }
  EXPECT_EQ(Text(form.ValueLabel("lbl_UDC")), "220.5");
}

// A value too wide for its label loses its leading characters, never its
// last digits, and never wraps onto a second line.
TEST_P(ViewTest, WideValueIsCutAtTheLeftEdge) {
  form.ShowU3AC(TRecord_3AC{}, 1, 1);  // live: drawn in the design's blue
  QLabel* label = form.ValueLabel("lbl_U_Ua");
  label->setText("88888888.888");
  const QImage image = label->grab().toImage();
  ASSERT_EQ(image.size(), QSize(58, 24));
  const QColor ink = label->palette().color(QPalette::WindowText);
  auto inkInColumns = [&](int from, int to) {
    for (int x = from; x < to; ++x) {
      for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c.blue() > 128 && c.red() < 128) return true;
      }
    }
    return false;
  };
  EXPECT_EQ(ink, QColor(0, 0, 255));
  EXPECT_TRUE(inkInColumns(0, 4)) << "the text should run past the left edge";
  EXPECT_TRUE(inkInColumns(50, 58)) << "the last digit should stay at the right edge";
  EXPECT_EQ(label->size(), QSize(58, 24));

  label->setText("1");
  const QImage shortText = label->grab().toImage();
  bool leftInk = false;
  for (int x = 0; x < 40 && !leftInk; ++x) {
    for (int y = 0; y < shortText.height(); ++y) {
      if (shortText.pixelColor(x, y).blue() > 128 && shortText.pixelColor(x, y).red() < 128) {
        leftInk = true;
      }
    }
  }
  EXPECT_FALSE(leftInk) << "a short value stands at the right";
}

// A caption's place depends on its text's width, which a label keeps per
// text and font: whatever it showed before, it stands where a label that
// never showed anything else would.
TEST_P(ViewTest, ACaptionStandsWhereAFreshOneWouldWhateverItShowedBefore) {
  form.show();
  QLabel* label = form.ValueLabel("lbl_U_Ua");
  const QFont small = label->font();
  QFont large = small;
  large.setPixelSize(small.pixelSize() + 6);
  auto freshGrab = [&](const QString& text) {
    BenchLabel fresh(label->parentWidget(), "fresh", label->geometry(), text,
                     label->alignment() & Qt::AlignHorizontal_Mask);
    fresh.setFont(label->font());
    fresh.setPalette(label->palette());
    if (label->testAttribute(Qt::WA_OpaquePaintEvent)) fresh.MakeOpaque();
    return fresh.grab().toImage();
  };
  const struct {
    QString text;
    const QFont& font;
  } steps[] = {{"1", small}, {"230.5", small}, {"1", small},
               {"1", large}, {"230.5", large}, {"230.5", small}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text.toStdString() + " at " + std::to_string(step.font.pixelSize()) + " px");
    label->setFont(step.font);
    label->setText(step.text);
    EXPECT_EQ(label->grab().toImage(), freshGrab(step.text));
  }
}

// ---- what a new caption or log line repaints ---------------------------------------

// Names the widgets that get paint events while it lives.
class PaintSpy : public QObject {
 public:
  PaintSpy() { QApplication::instance()->installEventFilter(this); }
  ~PaintSpy() override { QApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.insert(watched->objectName().toStdString());
    return false;
  }
  std::set<std::string> painted;
};

std::map<std::string, std::string> ValueTexts(const TFormMain& form) {
  std::map<std::string, std::string> texts;
  for (const QLabel* label : form.findChildren<QLabel*>(QRegularExpression("^lbl_")))
    texts[label->objectName().toStdString()] = Text(label);
  return texts;
}

TRecord_3AC LaterThreePhase() {
  TRecord_3AC r = SampleThreePhase();
  r.Ua = 2305;
  r.Ia = 1300;
  r.Pb = 250;
  r.Freq = 4990;
  return r;
}

TEST_P(ViewTest, ANewCaptionRepaintsItsOwnLabelAlone) {
  form.show();
  // Settled: the focus (and its ring) has come to the first control.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QApplication::processEvents();
  form.ShowU3AC(SampleThreePhase(), 1, 1);
  form.ShowI3AC(SampleThreePhase(), 1, 1);
  QApplication::processEvents();
  const std::map<std::string, std::string> before = ValueTexts(form);
  PaintSpy spy;
  form.ShowU3AC(LaterThreePhase(), 1, 1);
  form.ShowI3AC(LaterThreePhase(), 1, 1);
  QApplication::processEvents();
  std::set<std::string> changed;
  for (const auto& [name, text] : ValueTexts(form)) {
    if (before.at(name) != text) changed.insert(name);
  }
  ASSERT_GE(changed.size(), 8u);
  EXPECT_EQ(spy.painted, changed);
  ExpectScreenShowsAFreshRendering(form, form.rect());
}

// A caption that paints its own background must paint exactly what lies
// beneath it: the white rows of the big figures, the grey of the grids.
TEST_P(ViewTest, AnEmptyCaptionLooksLikeNoLabelAtAll) {
  form.show();
  for (QLabel* label : form.findChildren<QLabel*>(QRegularExpression("^lbl_"))) {
    SCOPED_TRACE(label->objectName().toStdString());
    const QRect area(label->mapTo(&form, QPoint(0, 0)), label->size());
    label->setText("");
    const QImage empty = form.grab(area).toImage();
    label->hide();
    const QImage beneath = form.grab(area).toImage();
    label->show();
    EXPECT_EQ(empty, beneath);
  }
}

TEST_P(ViewTest, ALogLineRepaintsTheLogAlone) {
  form.show();
  // Settled: the focus (and its ring) has come to the first control.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QApplication::processEvents();
  for (int i = 0; i < 900; ++i) form.AppendLogCapped(LogText::kU3ACUpdated);
  QApplication::processEvents();
  const QRect memoArea(form.Memo()->mapTo(&form, QPoint(0, 0)), form.Memo()->size());
  PaintSpy spy;
  for (int i = 0; i < 120; ++i) {  // the bar's handle moves a pixel every few dozen lines
    form.AppendLogCapped(i % 2 == 0 ? LogText::kI3ACUpdated : LogText::kUDCUpdated);
    QApplication::processEvents();
  }
  EXPECT_EQ(spy.painted, (std::set<std::string>{"qt_scrollarea_viewport", "MemoScrollBar"}));
  ExpectScreenShowsAFreshRendering(form, memoArea);
}

// ---- timers, buttons, errors ------------------------------------------------------

TEST_P(ViewTest, RefreshTimerEnableDoesNotRestartARunningTimer) {
  QTimer* timer = form.RefreshTimer();
  EXPECT_FALSE(form.IsRefreshTimerEnabled());
  form.SetRefreshTimerEnabled(true);
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(form.IsRefreshTimerEnabled());
  const int remaining = timer->remainingTime();
  ASSERT_TRUE(QTest::qWaitFor([&] { return timer->remainingTime() < remaining; }, 5000));
  form.SetRefreshTimerEnabled(true);
  EXPECT_LT(timer->remainingTime(), remaining);
  form.SetRefreshTimerEnabled(false);
  EXPECT_FALSE(form.IsRefreshTimerEnabled());
}

TEST_P(ViewTest, MonitorTimerExistsOnlyInTheMonitoredBuild) {
  form.SetMonitorTimerEnabled(true);
  if (GetParam() == BuildKind::Monitored) {
    EXPECT_TRUE(form.TimerMonitor()->isActive());
    form.SetMonitorTimerEnabled(false);
    EXPECT_FALSE(form.TimerMonitor()->isActive());
  } else {
    EXPECT_EQ(form.TimerMonitor(), nullptr);
  }
}

TEST_P(ViewTest, ButtonsAndCaption) {
  form.SetConnectionButtons(false, true);
  EXPECT_FALSE(form.btnOpenComPort()->isEnabled());
  EXPECT_TRUE(form.btnCloseComPort()->isEnabled());
  form.SetConnectionButtons(true, false);
  EXPECT_TRUE(form.btnOpenComPort()->isEnabled());
  EXPECT_FALSE(form.btnCloseComPort()->isEnabled());
  form.SetAutoRefreshCaption(Caption::kAutoRefreshOn);
  EXPECT_EQ(form.btnAuotRefresh()->text(), "停止  自动更新");
}

TEST_P(ViewTest, ErrorsGoToTheSinkAndCyclesAreSignalled) {
  form.ShowError("COM9: 没有这个端口");
  EXPECT_EQ(errors, std::vector<std::string>{"COM9: 没有这个端口"});
  QSignalSpy spy(&form, &TFormMain::pollCycleFinished);
  form.PollCycleFinished();
  EXPECT_EQ(spy.count(), 1);
}

// ---- wiring to the logic -----------------------------------------------------------

class AttachedTest : public ViewTest {
 protected:
  bench_fakes::FakeClock clock;
  bench_fakes::ScriptedLink link{clock};
  Acquisition acq{GetParam(), link, form, clock};
  void SetUp() override {
    ViewTest::SetUp();
    form.Attach(acq, clock);
    acq.FormCreate();
  }
};

TEST_P(AttachedTest, ButtonsReachTheirCommands) {
  form.btnRefresh()->click();
  EXPECT_EQ(MemoLines(form.Memo()), std::vector<std::string>{"串口没打开！"});

  form.btnCloseComPort()->click();
  EXPECT_EQ(MemoLines(form.Memo()).back(), "COM1 端口已关闭");
  EXPECT_TRUE(form.btnOpenComPort()->isEnabled());
  EXPECT_FALSE(form.btnCloseComPort()->isEnabled());

  link.openError = "cannot open COM1";
  form.btnOpenComPort()->click();
  EXPECT_EQ(errors, std::vector<std::string>{"cannot open COM1"});

  form.btnAuotRefresh()->click();
  EXPECT_TRUE(form.IsRefreshTimerEnabled());
  EXPECT_EQ(form.btnAuotRefresh()->text(), "停止  自动更新");
  form.btnAuotRefresh()->click();
  EXPECT_FALSE(form.IsRefreshTimerEnabled());
}

TEST_P(AttachedTest, RefreshTimerTickRunsARefresh) {
  form.RefreshTimer()->setInterval(1);
  form.btnAuotRefresh()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return MemoLines(form.Memo()).size() > 1; }, 2000));
  EXPECT_EQ(MemoLines(form.Memo())[0], "开始  自动更新");
  EXPECT_EQ(MemoLines(form.Memo())[1], "串口没打开！");
}

TEST_P(ViewTest, DetachedBindingReportsThatThereIsNoLink) {
  bench_fakes::FakeClock clock;
  const AssembledProgram program = AssembleProgram(form, clock, MakeDetachedBinding(form, clock));
  form.btnOpenComPort()->click();
  EXPECT_EQ(errors, std::vector<std::string>{"No port link in this build"});
  EXPECT_TRUE(MemoLines(form.Memo()).empty());
  form.btnComPortOption()->click();  // its command runs from the event loop
  for (int i = 0; i < 1000 && errors.size() < 2; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(errors.size(), 2u);
}

TEST_P(ViewTest, CentredOnThePrimaryScreen) {
  CentreOnPrimaryScreen(form);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_LE((form.geometry().center() - screen.center()).manhattanLength(), 2);
  EXPECT_EQ(form.size(), QSize(1018, 689));
}

auto BuildName = [](const auto& info) {
  return info.param == BuildKind::Serial ? "RM4620" : "RM4620U";
};
INSTANTIATE_TEST_SUITE_P(Builds, ViewTest,
                         ::testing::Values(BuildKind::Serial, BuildKind::Monitored), BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, AttachedTest,
                         ::testing::Values(BuildKind::Serial, BuildKind::Monitored), BuildName);

}  // namespace
