// Checks a picture of the main window as it opens, before any instrument has
// answered: its size, the initial figures in grey inside their white rows
// (no colour of a measurement), each group's 尚无读数 in dark ink, and ink in
// the group box captions.
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

using PixelTest = std::function<bool(const QColor&)>;

bool Any(const QImage& image, QRect area, const PixelTest& test) {
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (test(image.pixelColor(x, y))) return true;
    }
  }
  return false;
}

bool Yellow(const QColor& c) {
  return c.red() > 200 && c.green() > 200 && c.blue() < 80;
}
bool Green(const QColor& c) {
  return c.red() < 60 && c.green() > 90 && c.blue() < 60;
}
bool Red(const QColor& c) {
  return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool Grey(const QColor& c) {
  return c.saturation() < 20 && c.lightness() > 100 && c.lightness() < 200;
}
bool Dark(const QColor& c) {
  return c.lightness() < 80;
}

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// A figure's colour shows in its value label and nowhere in the gaps just
// above and below its row.
void ExpectFigureInRow(const QImage& image, QRect row, QRect value, const PixelTest& colour,
                       const char* name) {
  Expect(Any(image, value, colour), name);
  Expect(!Any(image, {row.left(), row.top() - 8, row.width(), 8}, colour), name);
  Expect(!Any(image, {row.left(), row.bottom() + 1, row.width(), 8}, colour), name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <window.png>\n", argv[0]);
    return 2;
  }
  const QImage image(argv[1]);
  Expect(!image.isNull(), "picture readable");
  Expect(image.size() == QSize(1018, 689), "client area 1018x689");
  if (image.isNull()) return 1;
  ExpectFigureInRow(image, {27, 112, 288, 60}, {126, 112, 144, 60}, Grey, "lbl_U_UAB grey");
  ExpectFigureInRow(image, {29, 184, 284, 60}, {128, 184, 140, 60}, Grey, "lbl_U_UCA grey");
  ExpectFigureInRow(image, {27, 256, 288, 60}, {126, 256, 144, 60}, Grey, "lbl_U_UBC grey");
  ExpectFigureInRow(image, {363, 112, 290, 60}, {462, 112, 146, 60}, Grey, "lbl_I_Ia grey");
  for (const auto& [area, name] : std::initializer_list<std::pair<QRect, const char*>>{
           {{20, 65, 320, 60}, "figures of column 1"},
           {{360, 65, 320, 400}, "figures of column 2"}})
    Expect(!Any(image, area, [](const QColor& c) { return Yellow(c) || Green(c) || Red(c); }),
           name);
  Expect(Any(image, {200, 75, 120, 35}, Dark), "尚无读数 of GroupBox_3U");
  Expect(Any(image, {870, 454, 130, 35}, Dark), "尚无读数 of GroupBox4");
  Expect(image.pixelColor(28, 113) == QColor(Qt::white), "white row behind the figures");
  Expect(Any(image, {55, 376, 58, 24}, Grey), "lbl_U_Ua grey");
  Expect(Any(image, {17, 75, 150, 25}, Dark), "caption of GroupBox_3U");
  Expect(Any(image, {693, 454, 150, 25}, Dark), "caption of GroupBox4");
  Expect(Any(image, {12, 5, 100, 49}, Dark), "caption of btnOpenComPort");
  return failures == 0 ? 0 : 1;
}
