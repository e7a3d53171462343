// The trend window as strips, read as an operator reads it: every label whole
// at every size from 600 x 350, a steady reading drawn as a steady line,
// every colour readable on the plot, a recording shown at its own time and
// offset with its own bench, and a spreadsheet export that another
// language's CSV reader takes as numbers.
#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <vector>

#include "display/Readings.h"
#include "display/history/RecordingReader.h"
#include "window/TFormMain.h"
#include "window/trend/TrendLauncher.h"
#include "window/trend/TrendWindow.h"

namespace {

// WCAG 2.1's contrast ratio, written out here from its definition.
double Channel(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(const QColor& c) {
  return 0.2126 * Channel(c.redF()) + 0.7152 * Channel(c.greenF()) + 0.0722 * Channel(c.blueF());
}
double Contrast(const QColor& a, const QColor& b) {
  const double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

struct ShownText {
  QString text;
  QRectF rect;  // in the scene
};

// The texts a chart shows, as its scene holds them: Qt Charts' labels and
// any the window writes itself.
std::vector<ShownText> ShownTexts(QChart* chart) {
  std::vector<ShownText> out;
  for (QGraphicsItem* item : chart->scene()->items()) {
    if (!item->isVisible()) continue;
    QString text;
    if (auto* rich = dynamic_cast<QGraphicsTextItem*>(item); rich != nullptr)
      text = rich->toPlainText();
    if (auto* simple = dynamic_cast<QGraphicsSimpleTextItem*>(item); simple != nullptr)
      text = simple->text();
    if (!text.isEmpty()) out.push_back({text, item->sceneBoundingRect()});
  }
  return out;
}

bool Elided(const QString& text) {
  return text.contains("...") || text.contains(QChar(0x2026)) || text.contains(QChar(0x22EE));
}

class TrendStripsTest : public ::testing::Test {
 protected:
  TFormMain form{BuildKind::Serial};
  TrendLauncher trends{form};
  const int64_t t0 = QDateTime::currentMSecsSinceEpoch() - 600'000;

  // Ten minutes of readings, every quantity of the instrument at `scale`
  // times a slow wave.
  void Fill(Instrument instrument, double scale) {
    history::InstrumentHistory& h = trends.History().Of(instrument);
    std::vector<double> values(h.Width());
    for (int s = 0; s < 600; ++s) {
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = scale * (1 + 0.3 * std::sin(s / 50.0 + static_cast<double>(i)));
      h.AddSample(t0 + s * 1000, values);
    }
  }

  static std::vector<std::size_t> All(const TrendWindow& w) {
    std::vector<std::size_t> all(w.Source().Columns().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }

  QString WriteFile(QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }

  TrendWindow* OpenRecording(const QString& path) {
    QSignalSpy read(&trends, &TrendLauncher::recordingRead);
    trends.OpenRecording(path);
    if (!read.wait(60'000)) return nullptr;
    return qvariant_cast<TrendWindow*>(read.front().at(1));
  }
};

struct Size {
  int width, height;
};

// Every quantity of the three-phase instrument ticked, readings small, large
// and negative, at 600 x 350 and larger: each strip writes at least two
// whole value labels that do not overlap, the lowest strip at least three
// whole time labels, and nothing stands outside its strip.
class EveryLabelTest : public TrendStripsTest, public ::testing::WithParamInterface<double> {};

TEST_P(EveryLabelTest, IsWholeAtEverySize) {
  {
    const double scale = GetParam();
    Fill(Instrument::U3AC, scale);
    TrendWindow* w = trends.OpenLive(Instrument::U3AC, {0});
    for (std::size_t c : All(*w)) w->SetSelected(c, true);
    w->show();
    for (const Size size : {Size{600, 350}, Size{800, 500}, Size{1024, 768}, Size{1366, 768}}) {
      SCOPED_TRACE(
          QString("%1 at %2x%3").arg(scale).arg(size.width).arg(size.height).toStdString());
      w->resize(size.width, size.height);
      QCoreApplication::processEvents();
      w->Redraw();
      QCoreApplication::processEvents();
      const std::vector<QChart*> charts = w->Charts();
      ASSERT_GE(charts.size(), 6u);  // V, A, kw, kVAR, kVA, PF, Hz
      for (QChart* chart : charts) {
        const QRectF area = chart->rect();
        int values = 0, times = 0;
        std::vector<QRectF> valueRects;
        for (const ShownText& text : ShownTexts(chart)) {
          const QString& label = text.text;
          const QRectF& rect = text.rect;
          EXPECT_FALSE(Elided(label)) << label.toStdString();
          EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(rect))
              << label.toStdString() << " outside its strip";
          // Time labels stand below the plot, the first of them may reach left
          // of it; value labels stand beside it.
          if (rect.top() > chart->plotArea().bottom()) {
            ++times;
          } else if (rect.center().x() < chart->plotArea().left()) {
            ++values;
            for (const QRectF& other : valueRects)
              EXPECT_FALSE(other.adjusted(0, 1, 0, -1).intersects(rect.adjusted(0, 1, 0, -1)))
                  << label.toStdString();
            valueRects.push_back(rect);
          }
        }
        EXPECT_GE(values, 2);
        if (chart == w->Chart()) {
          EXPECT_GE(times, 3) << "plot " << chart->plotArea().width();
        }
      }
    }
    w->close();
    QCoreApplication::processEvents();
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, EveryLabelTest, ::testing::Values(0.004, 380.0, 12345.6, -75.0));

// A steady reading whose last digit flickers (220.0, 220.1) is drawn on a
// scale of at least ten of those digits, not across the whole strip.
TEST_F(TrendStripsTest, ASteadyReadingDrawsAsASteadyLine) {
  history::InstrumentHistory& h = trends.History().Of(Instrument::UDC);
  for (int s = 0; s < 100; ++s)
    h.AddSample(t0 + s * 900, std::vector<double>{s % 2 == 0 ? 220.0 : 220.1});
  TrendWindow* w = trends.OpenLive(Instrument::UDC, {0});
  auto* axis = static_cast<QValueAxis*>(w->Chart()->axes(Qt::Vertical).front());
  EXPECT_GE(axis->max() - axis->min(), 10 * 0.1 - 1e-9);
  EXPECT_LE(axis->min(), 220.0);
  EXPECT_GE(axis->max(), 220.1);
}

// Every colour a line can get, on every instrument's window and on a
// recording of all 52 figures: contrast of 3:1 or more against the plot's
// own background, in the line, its axis and its entry in the list; lines of
// one strip differ in colour and, beyond three, in dash too.
TEST_F(TrendStripsTest, EveryColourReadsOnThePlot) {
  std::vector<TrendWindow*> windows;
  for (Instrument i : {Instrument::U3AC, Instrument::I3AC, Instrument::OneAC, Instrument::UDC}) {
    Fill(i, 10);
    windows.push_back(trends.OpenLive(i, {0}));
  }
  QTemporaryDir dir;
  QByteArray text = "time";
  for (std::string_view name : ValueLabelNames())
    text += ',' + QByteArray(name.data(), qsizetype(name.size()));
  text += "\n2026-12-16T10:00:00.000+08:00";
  for (std::size_t i = 0; i < ValueLabelNames().size(); ++i) text += ",1." + QByteArray::number(i);
  text += "\n";
  TrendWindow* recording = OpenRecording(WriteFile(dir, "all.csv", text));
  ASSERT_NE(recording, nullptr);
  windows.push_back(recording);
  for (TrendWindow* w : windows) {
    for (std::size_t c : All(*w)) w->SetSelected(c, true);
    auto* list = w->findChild<QListWidget*>("quantities");
    for (QChart* chart : w->Charts()) {
      const QColor background = chart->backgroundBrush().color();
      std::vector<QPen> pens;
      for (QAbstractSeries* s : chart->series()) {
        const QPen pen = static_cast<QLineSeries*>(s)->pen();
        EXPECT_GE(Contrast(pen.color(), background), 3.0) << pen.color().name().toStdString();
        if (std::find(pens.begin(), pens.end(), pen) == pens.end()) pens.push_back(pen);
      }
      for (QAbstractAxis* a : chart->axes(Qt::Vertical))
        EXPECT_GE(Contrast(a->labelsBrush().color(), background), 3.0);
      std::set<QRgb> colours;
      std::set<int> dashes;
      for (const QPen& pen : pens) {
        colours.insert(pen.color().rgb());
        dashes.insert(pen.style());
      }
      EXPECT_EQ(colours.size(), pens.size());
      if (pens.size() > 3) {
        EXPECT_EQ(dashes.size(), std::min<std::size_t>(pens.size(), 5));
      }
    }
    for (int i = 0; i < list->count(); ++i)
      EXPECT_GE(
          Contrast(list->item(i)->foreground().color(), w->Chart()->backgroundBrush().color()), 3.0)
          << list->item(i)->text().toStdString();
  }
}

// A recording made at +08:00 across midnight, reviewed on a PC at -05:00:
// the read-out and the axis give the recorded time, date and offset, the
// axis names both offsets once, and the picture and file names carry the
// recording's bench. One that names no bench reads 试验台未知.
TEST_F(TrendStripsTest, ARecordingShowsItsOwnTimeOffsetAndBench) {
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "EST5");
  tzset();
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "night.csv",
                                 "time,lbl_UDC\r\n"
                                 "#source,bench=试验台-3,program=RM4620 1.0\r\n"
                                 "2026-12-16T23:59:20.000+08:00,220.0\r\n"
                                 "2026-12-16T23:59:50.000+08:00,221.0\r\n"
                                 "2026-12-17T00:00:20.000+08:00,222.0\r\n"
                                 "2026-12-17T00:00:40.000+08:00,223.0\r\n");
  TrendWindow* w = OpenRecording(path);
  ASSERT_NE(w, nullptr);
  w->resize(600, 350);
  w->show();
  QCoreApplication::processEvents();
  w->Redraw();
  int64_t first = 0;
  ASSERT_TRUE(history::ParseIsoTime("2026-12-16T23:59:20.000+08:00", first));
  EXPECT_TRUE(w->ReadoutAt(static_cast<double>(first))
                  .startsWith(QStringLiteral("2026-12-16 23:59:20 UTC+08:00  ")))
      << w->ReadoutAt(static_cast<double>(first)).toStdString();
  auto* time = static_cast<QCategoryAxis*>(w->Chart()->axes(Qt::Horizontal).front());
  const QStringList labels = time->categoriesLabels();
  ASSERT_GE(labels.size(), 3);
  // The date below the time on the first label and where the day changes.
  EXPECT_TRUE(QRegularExpression("^23:5\\d:\\d0<br>12-16$").match(labels.front()).hasMatch())
      << labels.front().toStdString();
  EXPECT_EQ(labels.filter(QRegularExpression("^00:0\\d:\\d0<br>12-17$")).size(), 1)
      << labels.join('|').toStdString();
  auto* title = w->findChild<QLabel*>("timeTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("时间（记录时 UTC+08:00，本机 UTC-05:00）"));
  EXPECT_EQ(w->Bench(), QStringLiteral("试验台-3"));
  EXPECT_TRUE(w->Heading().contains(QStringLiteral("试验台：试验台-3")));
  EXPECT_TRUE(w->Heading().contains(QStringLiteral("2026-12-16 23:59:20 UTC+08:00")))
      << w->Heading().toStdString();
  EXPECT_TRUE(w->DefaultFileName("png").contains(QStringLiteral("-试验台-3-")));

  TrendWindow* unnamed =
      OpenRecording(WriteFile(dir, "old.csv", "time,lbl_UDC\r\n2026-12-16T10:00:00+08:00,1\r\n"));
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->Bench(), QStringLiteral("试验台未知"));
  EXPECT_TRUE(unnamed->Heading().contains(QStringLiteral("试验台：试验台未知")));
  if (oldTz.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", oldTz);
  }
  tzset();
}

// The spreadsheet form, read back by Python's csv module: a header of names
// with SI units, then every cell a number (or empty for a gap) and every
// time ISO 8601 with its offset.
TEST_F(TrendStripsTest, TheSpreadsheetFormIsNumbersForAnotherReader) {
  Fill(Instrument::U3AC, 380);
  trends.History().Of(Instrument::U3AC).AddGap(t0 + 600'500);
  TrendWindow* w = trends.OpenLive(Instrument::U3AC, {0});
  for (std::size_t c : All(*w)) w->SetSelected(c, true);
  QTemporaryDir dir;
  const QString path = dir.filePath("sheet.csv");
  QString error;
  ASSERT_TRUE(w->SaveCsv(path, &error, trend_export::CsvForm::Spreadsheet)) << error.toStdString();
  const char* script = R"(
import csv, sys, datetime
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
header, body = rows[0], rows[1:]
assert header[0] == 'time', header
units = {h[h.rfind('(') + 1:-1] for h in header[1:] if h.endswith(')')}
assert {'V', 'A', 'kW', 'kvar', 'kVA', 'Hz'} <= units, units
cells = 0
for row in body:
    assert len(row) == len(header), row
    t = datetime.datetime.fromisoformat(row[0])
    assert t.utcoffset() is not None, row[0]
    for cell in row[1:]:
        if cell != '':
            float(cell)
            assert cell.strip() == cell and cell[0] not in '~=' and ',' not in cell, cell
            cells += 1
print('ok', len(body), cells)
)";
  QProcess python;
  python.start("/usr/bin/python3", {"-c", script, path});
  ASSERT_TRUE(python.waitForFinished(60'000));
  const QString out = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QStringList words = out.split(' ');
  ASSERT_EQ(words.size(), 3) << out.toStdString();
  EXPECT_EQ(words[1].toInt(), 600);
  EXPECT_EQ(words[2].toInt(), 600 * 22);
}

}  // namespace
