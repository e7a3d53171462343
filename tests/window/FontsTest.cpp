// The window's typeface: Tahoma for Latin text, a CJK face for the captions.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <functional>
#include <random>

#include "window/Controls.h"
#include "window/Fonts.h"
#include "window/TextWidths.h"

namespace {

TEST(FontsTest, TahomaIsUsedWhereverItCanBeFound) {
  Fonts::SetUp();
  const bool available = QFontDatabase::families().contains("Tahoma") ||
                         QFileInfo::exists("/usr/share/wine/fonts/tahoma.ttf");
  if (!available) GTEST_SKIP() << "no Tahoma on this machine";
  EXPECT_EQ(Fonts::ResolvedFace(), "Tahoma");
}

TEST(FontsTest, WindowsHeights) {
  EXPECT_EQ(Fonts::WindowsFont(-43, true).pixelSize(), 43);
  EXPECT_TRUE(Fonts::WindowsFont(-43, true).bold());
  EXPECT_EQ(Fonts::WindowsFont(-11).pixelSize(), 11);
  // A positive height is a cell height: the em is smaller than the cell.
  const QFont cell = Fonts::WindowsFont(24);
  EXPECT_GE(cell.pixelSize(), 18);
  EXPECT_LE(cell.pixelSize(), 24);
  // The Windows ascent of Tahoma is about one em, below Qt's typographic one.
  EXPECT_NEAR(Fonts::WindowsAscent(Fonts::WindowsFont(-43)), 43, 10);
}

// Every glyph of a Chinese caption comes from a face that has it: no boxes.
TEST(FontsTest, ChineseCaptionsHaveRealGlyphs) {
  const QString caption = "三相调压输出 端口设置 高低压开关通电模拟台";
  QTextLayout layout(caption, Fonts::WindowsFont(-21));
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    SCOPED_TRACE(run.rawFont().familyName().toStdString());
    for (const quint32 index : run.glyphIndexes()) {
      EXPECT_NE(index, 0u);  // glyph 0 is the "missing" box
      ++glyphs;
    }
  }
  EXPECT_EQ(glyphs, caption.size());
}

// The window's three figure fonts and faces that kern figures (the sum of
// advances alone would be off), at 23 px.
std::vector<QFont> FigureFonts(std::initializer_list<const char*> kerningFaces) {
  Fonts::SetUp();
  std::vector<QFont> fonts{Fonts::WindowsFont(-20, true), Fonts::WindowsFont(-17),
                           Fonts::WindowsFont(-43, true)};
  for (const char* family : kerningFaces) {
    QFont font(family);
    font.setPixelSize(23);
    fonts.push_back(font);
  }
  return fonts;
}

// `count` texts of 1 to 10 characters drawn from `alphabet`.
std::vector<QString> RandomTexts(const QString& alphabet, int count, std::mt19937& random) {
  std::vector<QString> texts;
  for (int i = 0; i < count; ++i) {
    QString text;
    const int length = 1 + int(random() % 10);
    for (int c = 0; c < length; ++c) text += alphabet[int(random() % alphabet.size())];
    texts.push_back(text);
  }
  return texts;
}

// A figure's width from the table of character advances and neighbour
// kernings is the width the font metrics give for the whole text, to the
// last fraction of a pixel, or captions would stand a pixel off (and a
// trace row's bytes would be cut or spill over). Long hex texts are a
// whole 59-byte reply.
TEST(TextWidthsTest, FiguresAreAsWideAsTheFontMetricsSay) {
  std::vector<QFont> fonts = FigureFonts({"DejaVu Sans", "DejaVu Serif", "Liberation Sans"});
  fonts.push_back(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const QString alphabet = "0123456789.,-+ ABCDEF=~:/%…";
  std::mt19937 random(7);
  std::vector<QString> texts{"",        "0",    "-0.05",   "1 234,5",  "11",  "7.7",
                             "-",       "+1.0", "  42",    "220.5 V",  "—",   "50.08 Hz",
                             "ＡＢ1",   "1/1",  "99.5 %",  "12:34:56", "0:0", "12:00:00.125",
                             "1.0/2.5", "%",    "01 03 …", "…",        "1…",  "…1"};
  for (const QString& text : RandomTexts(alphabet, 400, random)) texts.push_back(text);
  for (int i = 0; i < 20; ++i) {
    QString bytes;
    for (int b = 0; b < 59; ++b)
      bytes += QString("%1 ").arg(random() % 256, 2, 16, QChar('0')).toUpper();
    texts.push_back(bytes.trimmed());
  }
  bool someFontKerns = false;
  for (const QFont& font : fonts) {
    TextWidths widths(font);
    const QFontMetricsF metrics(font);
    for (QChar left : alphabet) {
      for (QChar right : alphabet) {
        const QChar pair[] = {left, right};
        someFontKerns =
            someFontKerns || metrics.horizontalAdvance(QString(pair, 2)) !=
                                 metrics.horizontalAdvance(left) + metrics.horizontalAdvance(right);
      }
    }
    for (int round = 0; round < 2; ++round) {  // measured, then from the tables
      for (const QString& text : texts) {
        ASSERT_EQ(widths.Of(text), metrics.horizontalAdvance(text))
            << font.family().toStdString() << " " << font.pixelSize() << " px: \""
            << text.toStdString() << "\"";
      }
    }
  }
  EXPECT_TRUE(someFontKerns) << "no face here kerns figures: the kerning goes untested";
}

// How much a picture is inked: the sum over its pixels of how far each is
// from white, in whole black pixels.
double Ink(const QImage& image) {
  double ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += 255 - qGray(image.pixel(x, y));
  return ink / 255;
}

// A figure caption painted at `pixels` per em on a device `scale` times the
// logical size (a scaled screen), as the window paints it.
QImage Caption(int pixels, bool bold, double scale) {
  BenchLabel label(nullptr, "figure", QRect(0, 0, pixels * 4, pixels * 2), "0.08", Qt::AlignRight);
  label.setFont(Fonts::WindowsFont(-pixels, bold));
  QImage image(label.size() * scale, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  label.render(&painter);
  return image;
}

// A bold figure stays bold at every size the panel is drawn at: the design's
// 43 px, fit mode's sizes (Qt draws glyphs of 64 device pixels and more from
// outlines) and the design size on a screen scaled by 1.5. Regular and bold
// Tahoma differ by about half again in ink.
TEST(BenchLabelTest, BoldFiguresStayBoldAtEverySize) {
  Fonts::SetUp();
  struct Case {
    int pixels;
    double scale;
  };
  for (const Case c : {Case{43, 1}, Case{60, 1}, Case{64, 1}, Case{67, 1}, Case{100, 1},
                       Case{43, 1.5}, Case{80, 1.5}}) {
    const double regular = Ink(Caption(c.pixels, false, c.scale));
    const double bold = Ink(Caption(c.pixels, true, c.scale));
    EXPECT_GT(regular, 0);
    EXPECT_GE(bold / regular, 1.12) << c.pixels << " px at scale " << c.scale;
    EXPECT_LE(bold / regular, 1.35) << c.pixels << " px at scale " << c.scale;
  }
}

}  // namespace
