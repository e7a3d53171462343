#include "window/trend/TrendColours.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <map>
#include <string>

#include "window/Controls.h"
#include "window/MainLayout.h"

namespace {

// The colours are read from the main window's own layout, built once off
// screen, so that they follow its design wherever that changes.
const std::map<QString, QColor>& DesignColours() {
  static const std::map<QString, QColor> kColours = [] {
    std::map<QString, QColor> colours;
    QWidget scratch;
    const MainLayout::Controls controls = MainLayout::Build(scratch, BuildKind::Serial);
    for (const auto& [name, label] : controls.valueLabels)
      colours[QString::fromStdString(name)] = label->palette().color(QPalette::WindowText);
    return colours;
  }();
  return kColours;
}

// Dark enough to read on white, far from each other and from the main
// window's yellow, green, red, blue and the stale grey.
const std::vector<QColor>& SpareColours() {
  static const std::vector<QColor> kSpare{
      QColor(0x80, 0x30, 0xa0), QColor(0x00, 0x90, 0xa0), QColor(0xe0, 0x70, 0x00),
      QColor(0x70, 0x50, 0x20), QColor(0xc0, 0x00, 0x80), QColor(0x60, 0x90, 0x00),
      QColor(0x00, 0x40, 0x70), QColor(0x90, 0x00, 0x20), QColor(0x20, 0x20, 0x20)};
  return kSpare;
}

// Beyond the spare colours (a recording of every figure): hues around the
// circle by the golden angle, never repeating.
QColor GeneratedColour(std::size_t n) {
  const int hue = static_cast<int>((n * 137 + 20) % 360);
  return QColor::fromHsv(hue, 255, 150 + static_cast<int>(n % 3) * 30);
}

}  // namespace

QColor DesignColourOf(const QString& label) {
  const auto& colours = DesignColours();
  const auto it = colours.find(label);
  return it == colours.end() ? QColor() : it->second;
}

std::vector<QColor> ColumnColours(const std::vector<TrendColumn>& columns) {
  std::vector<QColor> out;
  std::size_t spare = 0;
  const auto taken = [&out](const QColor& c) {
    return std::find(out.begin(), out.end(), c) != out.end();
  };
  for (const TrendColumn& column : columns) {
    QColor colour = DesignColourOf(column.label);
    while (!colour.isValid() || taken(colour)) {
      colour = spare < SpareColours().size() ? SpareColours()[spare]
                                             : GeneratedColour(spare - SpareColours().size());
      ++spare;
    }
    out.push_back(colour);
  }
  return out;
}
