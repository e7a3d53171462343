// The window's typeface: Tahoma for Latin text, a CJK face for the captions.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "QtTestApp.h"
#include "window/Fonts.h"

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

}  // namespace
