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

bool ColourAssigner::Taken(const QColor& colour) const {
  return std::find(colours_.begin(), colours_.end(), colour) != colours_.end();
}

QColor ColourAssigner::For(std::size_t column, const TrendColumn& c) {
  QColor& colour = colours_.at(column);
  if (colour.isValid()) return colour;
  QColor candidate = DesignColourOf(c.label);
  while (!candidate.isValid() || Taken(candidate)) {
    candidate = spare_ < SpareColours().size() ? SpareColours()[spare_]
                                               : GeneratedColour(spare_ - SpareColours().size());
    ++spare_;
  }
  colour = candidate;
  return colour;
}

std::vector<QColor> ColumnColours(const std::vector<TrendColumn>& columns) {
  ColourAssigner assigner(columns.size());
  std::vector<QColor> out;
  for (std::size_t i = 0; i < columns.size(); ++i) out.push_back(assigner.For(i, columns[i]));
  return out;
}
