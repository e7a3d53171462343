// Trend windows on the real main window: opened by a double-click on a figure
// or a column's box, showing the history fed by the shown readings, with
// units on the axes and gaps as breaks; recordings read back; closing the
// main window closes them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAbstractAxis>
#include <QCategoryAxis>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <set>
#include <vector>

#include "display/Quantities.h"
#include "display/Readings.h"
#include "display/history/RecordingReader.h"
#include "window/TFormMain.h"
#include "window/trend/TrendColours.h"
#include "window/trend/TrendLauncher.h"

namespace {

class TrendTest : public ::testing::Test {
 protected:
  TFormMain form{BuildKind::Serial};
  TrendLauncher trends{form};

  void SetUp() override { form.show(); }

  void ShowU3AC(uint16_t uab) {
    TRecord_3AC r{};
    r.UAB = uab;
    r.Freq = 5000;
    form.ShowU3AC(r, 1, 1);
  }
  TrendWindow* OnlyWindow() {
    const auto windows = trends.Windows();
    return windows.size() == 1 ? windows.front() : nullptr;
  }
  // U_AB's trend with the frequency and Ia ticked too: three units, one line
  // each; null when no single window opened.
  TrendWindow* ThreeUnitTrend();
  // Every strip's lines, top strip first.
  static std::vector<QLineSeries*> Lines(const TrendWindow& w) {
    std::vector<QLineSeries*> out;
    for (QChart* chart : w.Charts())
      for (QAbstractSeries* s : chart->series()) out.push_back(static_cast<QLineSeries*>(s));
    return out;
  }
  // Reads a recording as the window does and waits for its end: the new
  // window, or null with the refusal in `error`.
  TrendWindow* OpenRecording(const QString& path, QString* error) {
    QSignalSpy read(&trends, &TrendLauncher::recordingRead);
    trends.SetRefusalSink([error](QWidget*, const QString& text) { *error = text; });
    trends.OpenRecording(path);
    if (!read.wait(60'000)) return nullptr;
    return qvariant_cast<TrendWindow*>(read.front().at(1));
  }
  // The strips' value label formats: "%.1f V", one per unit.
  static std::set<QString> StripFormats(const TrendWindow& w) {
    std::set<QString> formats;
    for (QChart* chart : w.Charts())
      for (QAbstractAxis* a : chart->axes(Qt::Vertical))
        formats.insert(static_cast<QValueAxis*>(a)->labelFormat().section(' ', 1));
    return formats;
  }
};

TEST_F(TrendTest, DoubleClickOnAFigureOpensItsQuantityWithItsUnit) {
  for (uint16_t v : {3800, 3805, 3810}) ShowU3AC(v);
  QLabel* label = form.ValueLabel("lbl_U_UAB");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->toolTip(), QStringLiteral("双击查看趋势"));
  QTest::mouseDClick(label, Qt::LeftButton);
  TrendWindow* w = OnlyWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(w->Selected().size(), 1u);
  EXPECT_EQ(w->Source().Columns()[w->Selected()[0]].label, "lbl_U_UAB");
  EXPECT_EQ(StripFormats(*w), std::set<QString>{"V"});
  const auto lines = Lines(*w);
  ASSERT_EQ(lines.size(), 1u);
  // Readings a few microseconds apart may be thinned to their extremes.
  double low = 1e9, high = -1e9;
  for (const QPointF& p : lines[0]->points()) {
    low = std::min(low, p.y());
    high = std::max(high, p.y());
  }
  EXPECT_DOUBLE_EQ(low, 380.0);
  EXPECT_DOUBLE_EQ(high, 381.0);

  // Ticking the frequency adds its own strip in Hz.
  std::size_t freq = 0;
  for (std::size_t i = 0; i < w->Source().Columns().size(); ++i)
    if (w->Source().Columns()[i].label == "lbl_U_Freq") freq = i;
  w->SetSelected(freq, true);
  EXPECT_EQ(StripFormats(*w), (std::set<QString>{"V", "Hz"}));
  EXPECT_EQ(w->Charts().size(), 2u);
}

TEST_F(TrendTest, DoubleClickOnAColumnTitleOpensItsLargeFigures) {
  struct Case {
    const char* box;
    std::set<QString> labels;
  };
  for (const Case& c :
       {Case{"GroupBox_3I", {"lbl_I_Ia", "lbl_I_Ib", "lbl_I_Ic"}},
        Case{"GroupBox_1", {"lbl_U", "lbl_I", "lbl_PF"}}, Case{"GroupBox4", {"lbl_UDC"}}}) {
    auto* box = form.findChild<QGroupBox*>(c.box);
    ASSERT_NE(box, nullptr) << c.box;
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(20, 8));
    TrendWindow* w = trends.Windows().back();
    std::set<QString> selected;
    for (std::size_t i : w->Selected()) selected.insert(w->Source().Columns()[i].label);
    EXPECT_EQ(selected, c.labels) << c.box;
  }
  EXPECT_EQ(trends.Windows().size(), 3u);  // several may be open at once
}

// A failed transaction and a closed port break the line; nothing joins them.
TEST_F(TrendTest, GapsAreDrawnAsSeparateLines) {
  ShowU3AC(3800);
  ShowU3AC(3801);
  form.TransactionFailed(Transaction::U3AC);
  ShowU3AC(3802);
  form.TransactionFailed(Transaction::I3AC);  // another instrument: no break here
  ShowU3AC(3803);
  form.SetConnectionButtons(true, false);  // the port closed
  ShowU3AC(3804);
  QTest::mouseDClick(form.ValueLabel("lbl_U_UAB"), Qt::LeftButton);
  TrendWindow* w = OnlyWindow();
  ASSERT_NE(w, nullptr);
  const auto lines = Lines(*w);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->count(), 2);
  EXPECT_EQ(lines[1]->count(), 2);
  EXPECT_EQ(lines[2]->count(), 1);
  EXPECT_TRUE(lines[2]->pointsVisible());  // a lone reading shows as a dot
}

// Samples 10 s apart, straight into the history the window reads.
class TimedTrendTest : public TrendTest {
 protected:
  const int64_t t0 = 1'800'000'000'000;
  history::InstrumentHistory& h() { return trends.History().Of(Instrument::UDC); }
  void AddSeconds(int from, int to) {
    history::InstrumentHistory& h = trends.History().Of(Instrument::UDC);
    for (int s = from; s <= to; s += 10) h.AddSample(t0 + s * 1000, std::vector<double>{1.0 * s});
  }
};

TEST_F(TimedTrendTest, FollowsLiveDataUnlessPaused) {
  AddSeconds(0, 0);
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  w->SetPaused(true);
  AddSeconds(10, 10);
  w->Refresh();
  EXPECT_EQ(Lines(*w)[0]->count(), 1);
  w->SetPaused(false);
  EXPECT_EQ(Lines(*w)[0]->count(), 2);
  AddSeconds(20, 20);
  QTRY_COMPARE_WITH_TIMEOUT(Lines(*w)[0]->count(), 3,
                            TrendWindow::kMaxRedrawGapMs + 2 * TrendWindow::kRedrawIntervalMs);
}

TEST_F(TimedTrendTest, ZoomShowsTheRangeAndResetShowsAll) {
  AddSeconds(0, 100);
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  ASSERT_EQ(Lines(*w)[0]->count(), 11);
  w->ZoomTo(static_cast<double>(t0 + 30'000), static_cast<double>(t0 + 50'000));
  EXPECT_TRUE(w->Zoomed());
  // The range and one reading beyond each end, so the line reaches the edges.
  const QList<QPointF> shown = Lines(*w)[0]->points();
  ASSERT_EQ(shown.size(), 5);
  EXPECT_EQ(shown.front().y(), 20.0);
  EXPECT_EQ(shown.back().y(), 60.0);
  AddSeconds(110, 110);
  w->Redraw();  // new data does not undo the zoom
  EXPECT_EQ(Lines(*w)[0]->count(), 5);
  w->ResetZoom();
  EXPECT_FALSE(w->Zoomed());
  EXPECT_EQ(Lines(*w)[0]->count(), 12);
}

// A point just outside the zoomed range, within one thinning bucket of its
// edge, keeps its own time and value.
TEST_F(TimedTrendTest, ThePointJustBeforeAZoomIsItself) {
  AddSeconds(0, 100);
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  w->ZoomTo(static_cast<double>(t0 + 30'001), static_cast<double>(t0 + 50'000));
  const QList<QPointF> shown = Lines(*w)[0]->points();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.front(), QPointF(static_cast<double>(t0 + 30'000), 30.0));
}

// The wall clock set back two hours (a wrong real-time clock corrected): the
// readings after it are drawn at their times, whole and zoomed into, next to
// the ones before.
TEST_F(TimedTrendTest, AClockSetBackStillShowsTheNewReadings) {
  AddSeconds(0, 100);
  history::InstrumentHistory& h = trends.History().Of(Instrument::UDC);
  const int64_t back = t0 - 2 * 3'600'000;
  for (int s = 0; s <= 30; s += 10) h.AddSample(back + s * 1000, std::vector<double>{1000.0 + s});
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});

  const auto newest = [w] {
    std::vector<QPointF> found;
    for (QLineSeries* line : Lines(*w))
      for (const QPointF& p : line->points())
        if (p.y() >= 1000) found.push_back(p);
    return found;
  };
  // Two hours wide, thinned to the pixels: the first and the last survive.
  const std::vector<QPointF> whole = newest();
  ASSERT_GE(whole.size(), 2u);
  EXPECT_EQ(whole.front(), QPointF(static_cast<double>(back), 1000.0));
  EXPECT_EQ(whole.back(), QPointF(static_cast<double>(back + 30'000), 1030.0));
  double first = 0, last = 0;
  ASSERT_TRUE(w->Source().Span(first, last));
  EXPECT_EQ(first, static_cast<double>(back));
  EXPECT_EQ(last, static_cast<double>(t0 + 100'000));

  w->ZoomTo(static_cast<double>(back + 5'000), static_cast<double>(back + 25'000));
  const std::vector<QPointF> zoomed = newest();
  ASSERT_EQ(zoomed.size(), 4u);  // the range and one beyond each end
  EXPECT_EQ(zoomed.front(), QPointF(static_cast<double>(back), 1000.0));
  EXPECT_EQ(zoomed.back(), QPointF(static_cast<double>(back + 30'000), 1030.0));
}

// An hour of a flaky instrument: gaps that no pixel can show do not make a
// line each (hundreds of lines would make every redraw slower), a gap of ten
// minutes still breaks the line, and zoomed in every gap shows again.
TEST_F(TimedTrendTest, GapsNarrowerThanAPixelDoNotMultiplyTheLines) {
  history::InstrumentHistory& h = trends.History().Of(Instrument::UDC);
  int64_t t = t0;
  for (int i = 0; i < 4000; ++i) {
    if (i == 2000) t += 600'000;
    h.AddSample(t, std::vector<double>{std::sin(i / 40.0)});
    if (i % 5 == 4) h.AddGap(t + 450);
    t += 900;
  }
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  const auto lines = Lines(*w);
  EXPECT_EQ(lines.size(), 2u);
  // Still the lowest and highest of each pixel column, no more.
  qsizetype points = 0;
  for (const QLineSeries* line : lines) points += line->count();
  EXPECT_LE(points, 2 * static_cast<qsizetype>(w->Chart()->plotArea().width()) + 4);
  w->ZoomTo(static_cast<double>(t0 + 9'000), static_cast<double>(t0 + 27'000));
  EXPECT_EQ(Lines(*w).size(), 5u);
}

TEST_F(TrendTest, SavesAPicture) {
  ShowU3AC(3800);
  TrendWindow* w = trends.OpenLive(Instrument::U3AC, {0});
  const QString path = QDir::temp().filePath("trend_test.png");
  ASSERT_TRUE(w->SavePng(path));
  EXPECT_FALSE(QImage(path).isNull());
  QFile::remove(path);
}

TEST_F(TrendTest, ClosingTheMainWindowClosesTrendWindows) {
  QPointer<TrendWindow> a = trends.OpenLive(Instrument::U3AC, {0});
  QPointer<TrendWindow> b = trends.OpenLive(Instrument::UDC, {0});
  ASSERT_TRUE(a && b && a->isVisible() && b->isVisible());
  form.close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a.isNull() || !a->isVisible());
  EXPECT_TRUE(b.isNull() || !b->isVisible());
  EXPECT_TRUE(trends.Windows().empty() || !trends.Windows().front()->isVisible());
}

// The units of the trend axes are the window's own unit captions.
TEST_F(TrendTest, UnitsAreTheWindowsUnitCaptions) {
  for (const QuantityInfo& q : AllQuantityInfos()) {
    const QString key =
        QString::fromLatin1(q.label.data(), static_cast<qsizetype>(q.label.size())).mid(4);
    const auto* unit = form.findChild<QLabel*>("unit_" + key);
    const QString shown = unit != nullptr ? unit->text() : QString();
    EXPECT_EQ(shown.toStdString(), std::string(q.unit)) << key.toStdString();
  }
}

TEST_F(TrendTest, OpensARecordingAndRefusesAMalformedOne) {
  const QString good = QDir::temp().filePath("trend_test_good.csv");
  {
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "time,lbl_U_UAB,lbl_UDC\r\n"
        "2026-12-15T09:40:59.123+08:00,\"380,4\",1\r\n"
        "2026-12-15T09:41:00.023+08:00,381.0,x\r\n"
        "2026-12-15T09:41:00.923+08:00,382.0,2\r\n");
  }
  QString error;
  TrendWindow* w = OpenRecording(good, &error);
  ASSERT_NE(w, nullptr) << error.toStdString();
  EXPECT_EQ(w->Source().Columns().size(), 2u);
  EXPECT_EQ(Lines(*w).at(0)->count(), 2);
  EXPECT_TRUE(w->Status()->text().contains("3")) << w->Status()->text().toStdString();
  w->SetSelected(1, true);            // the DC voltage shares the strip in V
  EXPECT_EQ(w->Charts().size(), 1u);  // one strip for both
  EXPECT_EQ(StripFormats(*w), std::set<QString>{"V"});
  QFile::remove(good);

  const QString bad = QDir::temp().filePath("trend_test_bad.csv");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("U,I\n1,2\n");
  }
  EXPECT_EQ(OpenRecording(bad, &error), nullptr);
  EXPECT_TRUE(error.startsWith(QStringLiteral("第 1 行："))) << error.toStdString();
  QFile::remove(bad);
}

std::size_t ColumnOf(const TrendWindow& w, const QString& label) {
  const auto& columns = w.Source().Columns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].label == label) return i;
  ADD_FAILURE() << label.toStdString();
  return 0;
}

TrendWindow* TrendTest::ThreeUnitTrend() {
  ShowU3AC(3800);
  QTest::mouseDClick(form.ValueLabel("lbl_U_UAB"), Qt::LeftButton);
  TrendWindow* w = OnlyWindow();
  if (w == nullptr) return nullptr;
  w->SetSelected(ColumnOf(*w, "lbl_U_Freq"), true);
  w->SetSelected(ColumnOf(*w, "lbl_U_Ia"), true);
  return w;
}

QColor LabelColour(TFormMain& form, const char* label) {
  return form.ValueLabel(label)->palette().color(QPalette::WindowText);
}

QValueAxis* VerticalAxisOf(QLineSeries* line) {
  for (QAbstractAxis* a : line->attachedAxes())
    if (a->orientation() == Qt::Vertical) return static_cast<QValueAxis*>(a);
  return nullptr;
}

// Three units, one strip each: every axis is drawn in its line's colour, the
// colours differ and the big figures keep their main-window hues (the yellow
// darkened to read on the plot). Once two lines share the volts' strip, its
// axis takes neither's colour.
TEST_F(TrendTest, EachAxisIsInTheColourOfItsOnlyLine) {
  TrendWindow* w = ThreeUnitTrend();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Charts().size(), 3u);
  std::set<QRgb> colours;
  for (QLineSeries* line : Lines(*w)) {
    QValueAxis* axis = VerticalAxisOf(line);
    ASSERT_NE(axis, nullptr);
    const QColor colour = line->pen().color();
    EXPECT_EQ(axis->labelsBrush().color(), colour) << axis->labelFormat().toStdString();
    colours.insert(colour.rgb());
  }
  EXPECT_EQ(colours.size(), 3u);
  // The first drawn take their figures' colours: UAB's yellow, the frequency's blue.
  EXPECT_EQ(w->ColourOf(ColumnOf(*w, "lbl_U_UAB")).hsvHue(),
            LabelColour(form, "lbl_U_UAB").hsvHue());
  EXPECT_EQ(w->ColourOf(ColumnOf(*w, "lbl_U_Freq")), LabelColour(form, "lbl_U_Freq"));

  w->SetSelected(ColumnOf(*w, "lbl_U_UCA"), true);
  for (QLineSeries* line : Lines(*w)) {
    if (VerticalAxisOf(line)->labelFormat().endsWith(" V")) {
      EXPECT_NE(VerticalAxisOf(line)->labelsBrush().color(), line->pen().color());
    }
  }
}

// The main window's colour where it has one still free in the window (the big
// figures' yellow, green, red), and distinct otherwise, even for every figure.
TEST_F(TrendTest, ColoursAreTheMainWindowsAndDistinct) {
  ShowU3AC(3800);  // live: its figures in the design's colours
  std::vector<TrendColumn> all;
  for (std::string_view name : ValueLabelNames()) {
    const QString label = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    all.push_back({label, label, {}});
  }
  const std::vector<QColor> colours = ColumnColours(all);  // all drawn, in column order
  std::set<QRgb> distinct;
  for (const QColor& c : colours) distinct.insert(c.rgb());
  EXPECT_EQ(distinct.size(), all.size());
  for (const char* big : {"lbl_U_UAB", "lbl_U_UCA", "lbl_U_UBC"}) {
    const auto at = std::find_if(all.begin(), all.end(),
                                 [big](const TrendColumn& c) { return c.label == big; });
    ASSERT_NE(at, all.end());
    EXPECT_EQ(colours[static_cast<std::size_t>(at - all.begin())],
              ReadableOn(LabelColour(form, big), PlotBackground()))
        << big;
  }
}

// A line broken by gaps is several series: the list, which is the legend,
// still names each quantity once, with a sample of its line's pen.
TEST_F(TrendTest, TheLegendNamesEachQuantityOnce) {
  ShowU3AC(3800);
  form.TransactionFailed(Transaction::U3AC);
  ShowU3AC(3801);
  TrendWindow* w = trends.OpenLive(Instrument::U3AC, {0, 1});
  ASSERT_GT(Lines(*w).size(), 2u);
  auto* list = w->findChild<QListWidget*>("quantities");
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    if (item->icon().isNull()) continue;
    shown << item->text();
    EXPECT_EQ(item->foreground().color(), w->ColourOf(static_cast<std::size_t>(i)));
  }
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"Ua (V)", "Ub (V)"}));
}

bool IsNiceStep(double step) {
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  return std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
         std::fabs(mantissa - 5) < 1e-9;
}

// The axes of the window use the tick arithmetic: value ticks on whole 1-2-5
// steps, time ticks on whole seconds.
TEST_F(TimedTrendTest, TicksAreRound) {
  history::InstrumentHistory& h = trends.History().Of(Instrument::UDC);
  for (int s = 0; s < 40; ++s)
    h.AddSample(t0 + 1234 + s * 900, std::vector<double>{219.03 + 0.07 * s});
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  auto* axis = static_cast<QValueAxis*>(w->Chart()->axes(Qt::Vertical).front());
  EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
  EXPECT_TRUE(IsNiceStep(axis->tickInterval())) << axis->tickInterval();
  EXPECT_NEAR(std::remainder(axis->min(), axis->tickInterval()), 0, 1e-9);
  EXPECT_LE(axis->min(), 219.03);
  auto* time = static_cast<QCategoryAxis*>(w->Chart()->axes(Qt::Horizontal).front());
  ASSERT_GE(time->count(), 2);
  for (const QString& label : time->categoriesLabels())
    EXPECT_EQ(std::fmod(time->endValue(label), 1000.0), 0) << label.toStdString();
}

// Zoomed by a dragged rectangle or paused, the window says it no longer
// follows; one click brings it back to live, showing the newest readings.
TEST_F(TimedTrendTest, ZoomedOrPausedSaysSoAndOneClickReturnsToLive) {
  AddSeconds(0, 100);
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  QPushButton* state = w->LiveState();
  EXPECT_TRUE(w->Following());
  EXPECT_FALSE(state->isEnabled());
  EXPECT_TRUE(state->text().contains(QStringLiteral("跟随实时")));
  int next = 110;
  for (const auto& leave : std::vector<std::function<void()>>{
           [w] { w->Chart()->zoomIn(w->Chart()->plotArea().adjusted(40, 10, -40, -10)); },
           [w] { w->SetPaused(true); }}) {
    leave();
    EXPECT_FALSE(w->Following());
    EXPECT_TRUE(state->isEnabled());
    EXPECT_TRUE(state->text().contains(QStringLiteral("回到实时")));
    AddSeconds(next, next);
    QTest::mouseClick(state, Qt::LeftButton);
    EXPECT_TRUE(w->Following());
    EXPECT_FALSE(w->Zoomed());
    EXPECT_FALSE(w->Paused());
    EXPECT_FALSE(state->isEnabled());
    EXPECT_EQ(Lines(*w)[0]->points().back().y(), next);
    next += 10;
  }
}

// The same figure asked for again raises its open window; another figure, or
// the same one after its window closed, gets a window of its own.
TEST_F(TrendTest, TheSameFiguresWindowIsRaisedNotDuplicated) {
  QLabel* uab = form.ValueLabel("lbl_U_UAB");
  QTest::mouseDClick(uab, Qt::LeftButton);
  TrendWindow* first = OnlyWindow();
  ASSERT_NE(first, nullptr);
  first->SetSelected(1, true);  // the operator's ticks do not make it another figure
  QTest::mouseDClick(uab, Qt::LeftButton);
  EXPECT_EQ(trends.Windows().size(), 1u);
  EXPECT_EQ(trends.OpenLive(Instrument::U3AC, {ColumnOf(*first, "lbl_U_UAB")}), first);

  auto* box = form.findChild<QGroupBox*>("GroupBox_3U");
  QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(20, 8));
  ASSERT_EQ(trends.Windows().size(), 2u);
  TrendWindow* group = trends.Windows().back();
  // The menu's item for the column is the same figure as its title.
  std::unique_ptr<QMenu> menu = trends.BuildMenu();
  menu->actions().front()->trigger();
  EXPECT_EQ(trends.Windows().size(), 2u);

  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::mouseDClick(uab, Qt::LeftButton);
  const auto windows = trends.Windows();
  EXPECT_EQ(windows.size(), 2u);
  EXPECT_TRUE(std::find(windows.begin(), windows.end(), group) != windows.end());
}

// The read-out names the time and each ticked quantity's value under the
// cursor; in a gap it shows none rather than a neighbour's value.
TEST_F(TimedTrendTest, TheCursorReadsTheValuesAndNothingInAGap) {
  AddSeconds(0, 30);
  h().AddGap(t0 + 35'000);
  AddSeconds(100, 130);
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  // Not today: the date and the offset go with the time.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(t0 + 20'000);
  const int minutes = at.offsetFromUtc() / 60;
  const QString offset = QString::asprintf("%c%02d:%02d", minutes < 0 ? '-' : '+',
                                           std::abs(minutes) / 60, std::abs(minutes) % 60);
  const QString time = at.toString("yyyy-MM-dd HH:mm:ss") + " UTC" + offset;
  const QString name = w->Source().Columns()[0].name;
  EXPECT_EQ(w->ReadoutAt(static_cast<double>(t0 + 20'000)), time + "  " + name + " 20 V");
  EXPECT_EQ(w->ReadoutAt(static_cast<double>(t0 + 60'000)).section("  ", 1),
            name + QStringLiteral(" —"));
  EXPECT_TRUE(w->Readout()->text().contains(w->ColourOf(0).name()));
}

// The shown range of the ticked quantities, written whole, opens again as a
// recording with the same times and values; gaps are no rows.
TEST_F(TimedTrendTest, ExportsTheShownDataAsARecording) {
  AddSeconds(0, 30);
  h().AddGap(t0 + 35'000);
  AddSeconds(40, 50);
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  w->ZoomTo(static_cast<double>(t0 + 10'000), static_cast<double>(t0 + 45'000));
  QTemporaryDir dir;
  const QString path = dir.filePath("export.csv");
  QString error;
  ASSERT_TRUE(w->SaveCsv(path, &error)) << error.toStdString();
  const history::ReadResult read = history::ReadRecordingFile(path.toStdString(), {});
  ASSERT_TRUE(read.recording) << read.error;
  EXPECT_EQ(read.recording->columns, std::vector<std::string>{"lbl_UDC"});
  std::vector<double> values = read.recording->values.at(0);
  EXPECT_EQ(values, (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(read.recording->timesMs.front(), t0 + 10'000);
  EXPECT_EQ(read.recording->skippedRows, 0u);
  EXPECT_EQ(QString::fromStdString(read.recording->bench), w->Bench());
}

// A save that fails says why, in Chinese with the system's reason, and leaves
// no file behind; the old file at the place stays as it was.
TEST_F(TimedTrendTest, AFailedSaveLeavesNothingHalfAndSaysWhy) {
  AddSeconds(0, 30);
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));  // a directory where the file should go
  const QString missing = dir.filePath("no/such/dir/trend.csv");
  for (const QString& path : {dir.filePath("taken"), missing}) {
    for (bool png : {false, true}) {
      QString error;
      EXPECT_FALSE(png ? w->SavePng(path, &error) : w->SaveCsv(path, &error));
      EXPECT_TRUE(error.startsWith(QStringLiteral("无法保存 ") + path + QStringLiteral("：")))
          << error.toStdString();
      EXPECT_GT(error.size(), (QStringLiteral("无法保存 ") + path + QStringLiteral("：")).size());
    }
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList{"taken"});
  EXPECT_TRUE(QFileInfo(dir.filePath("taken")).isDir());
}

// A disk that fills in the middle of an export (a file size limit here): the
// earlier export at the place stays whole, nothing else is left behind and
// the message has the system's reason.
TEST_F(TimedTrendTest, AnExportCutShortKeepsTheOldFile) {
  history::InstrumentHistory& udc = h();
  for (int s = 0; s < 2000; ++s) udc.AddSample(t0 + s * 900, std::vector<double>{220.0 + s});
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  QTemporaryDir dir;
  const QString path = dir.filePath("trend.csv");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("time,lbl_UDC\r\n");
  }
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = before;
  limit.rlim_cur = 4096;  // far less than the 2000 rows
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  QString error;
  const bool saved = w->SaveCsv(path, &error);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(error.startsWith(QStringLiteral("无法保存 ") + path)) << error.toStdString();
  EXPECT_TRUE(error.contains("large")) << error.toStdString();  // "File too large"
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "time,lbl_UDC\r\n");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"trend.csv"});
}

// The saved picture carries a heading above the chart, and both save dialogs
// propose a name with the trend and the date and time.
TEST_F(TrendTest, ThePictureHasAHeadingAndADatedName) {
  ShowU3AC(3800);
  TrendWindow* w = trends.OpenLive(Instrument::U3AC, {0});
  w->SetBench("bench-7");
  const QImage picture = w->Picture();
  const QImage chart = w->findChild<QWidget*>("chart")->grab().toImage();
  EXPECT_GT(picture.height(), chart.height() + 40);
  EXPECT_EQ(picture.width(), chart.width());
  EXPECT_TRUE(w->Heading().contains(QStringLiteral("试验台：bench-7")))
      << w->Heading().toStdString();
  const QRegularExpression name(QStringLiteral("^趋势-三相调压输出-bench-7-\\d{8}-\\d{6}\\.png$"));
  EXPECT_TRUE(name.match(w->DefaultFileName("png")).hasMatch())
      << w->DefaultFileName("png").toStdString();
}

// The context menu in the window's font, stale instruments marked with the age.
TEST_F(TrendTest, TheMenuIsInTheWindowsFontAndMarksStaleInstruments) {
  ShowU3AC(3800);
  form.SetConnectionButtons(true, false);  // the port closed: the figures go stale
  form.CheckFreshness();
  ASSERT_EQ(form.Freshness().State(Instrument::U3AC), Freshness::Stale);
  std::unique_ptr<QMenu> menu = trends.BuildMenu();
  EXPECT_EQ(menu->font(), form.font());
  const QList<QAction*> items = menu->actions();
  EXPECT_TRUE(items[0]->text().startsWith(QStringLiteral("趋势：三相调压输出（已过时")))
      << items[0]->text().toStdString();
  EXPECT_EQ(items[1]->text(), QStringLiteral("趋势：三相调流输出（尚无读数）"));
}

// At 600 x 350 with three units the chart keeps the room its three axes need:
// the list gives up its spare width and the chart has no frame around it.
TEST_F(TrendTest, ASmallWindowLeavesThePlotItsRoom) {
  TrendWindow* w = ThreeUnitTrend();
  ASSERT_NE(w, nullptr);
  w->resize(600, 350);
  QCoreApplication::processEvents();
  const auto* view = w->findChild<QWidget*>("chart");
  EXPECT_GE(view->width(), 380);
  EXPECT_GE(w->Chart()->plotArea().width(), 0.5 * view->width());
}
}  // namespace
