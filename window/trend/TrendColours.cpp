#include "window/trend/TrendColours.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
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

// Hues closer than this are hard to tell apart as thin lines.
constexpr int kMinHueDistance = 30;
// After this many candidates a colour is taken even if close in hue: a plot
// of a dozen lines cannot keep them all this far apart.
constexpr std::size_t kHueTries = 24;

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

// Greys (and white) carry no hue worth telling lines apart by.
bool HasHue(const QColor& c) {
  return c.hsvSaturation() >= 60 && c.hsvHue() >= 0;
}

bool CloseInHue(const QColor& a, const QColor& b) {
  if (!HasHue(a) || !HasHue(b)) return HasHue(a) == HasHue(b);
  const int d = std::abs(a.hsvHue() - b.hsvHue());
  return std::min(d, 360 - d) < kMinHueDistance;
}

// Beyond the spare colours (a recording of every figure): hues around the
// circle by the golden angle, never repeating.
QColor GeneratedColour(std::size_t n) {
  const int hue = static_cast<int>((n * 137 + 20) % 360);
  return QColor::fromHsv(hue, 255, 150 + static_cast<int>(n % 3) * 30);
}

}  // namespace

QColor PlotBackground() {
  return Qt::white;
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background) {
  QColor shade = colour.toHsl();
  while (ContrastRatio(shade, background) < kMinLineContrast && shade.lightness() > 0)
    shade.setHsl(shade.hslHue(), shade.hslSaturation(), shade.lightness() - 4);
  return shade.toRgb();
}

Qt::PenStyle DashOf(std::size_t index, std::size_t lines) {
  static constexpr Qt::PenStyle kDashes[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                             Qt::DashDotLine, Qt::DashDotDotLine};
  return lines <= 3 ? Qt::SolidLine : kDashes[index % std::size(kDashes)];
}

QColor DesignColourOf(const QString& label) {
  const auto& colours = DesignColours();
  const auto it = colours.find(label);
  return it == colours.end() ? QColor() : it->second;
}

bool ColourAssigner::Taken(const QColor& colour) const {
  return std::find(colours_.begin(), colours_.end(), colour) != colours_.end();
}

QColor ColourAssigner::For(std::size_t column, const TrendColumn& c,
                           const std::vector<QColor>& sharing) {
  QColor& colour = colours_.at(column);
  if (colour.isValid()) return colour;
  const auto closeToOne = [&sharing](const QColor& candidate) {
    return std::any_of(sharing.begin(), sharing.end(),
                       [&candidate](const QColor& other) { return CloseInHue(candidate, other); });
  };
  // The main window's white (on its black) is no colour on a white plot.
  QColor candidate = DesignColourOf(c.label);
  if (candidate.isValid() && HasHue(candidate))
    candidate = ReadableOn(candidate, PlotBackground());
  else
    candidate = QColor();
  for (std::size_t tries = 0;
       !candidate.isValid() || Taken(candidate) || (tries < kHueTries && closeToOne(candidate));
       ++tries) {
    candidate =
        ReadableOn(spare_ < SpareColours().size() ? SpareColours()[spare_]
                                                  : GeneratedColour(spare_ - SpareColours().size()),
                   PlotBackground());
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
