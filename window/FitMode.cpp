#include "window/FitMode.h"

#include <QGroupBox>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "window/Controls.h"
#include "window/MainLayout.h"

namespace {

// Panels and group boxes hold controls placed by the design; any other
// control lays out its own inside (a list's line, a log's scroll bar).
bool HoldsPlacedControls(const QWidget& w) {
  return dynamic_cast<const BenchPanel*>(&w) != nullptr ||
         dynamic_cast<const QGroupBox*>(&w) != nullptr;
}

int Scaled(int v, double factor) {
  return static_cast<int>(std::lround(v * factor));
}

// Edges are scaled, not sizes, so neighbours that touch keep touching.
QRect ScaledRect(const QRect& r, double factor) {
  const int left = Scaled(r.left(), factor);
  const int top = Scaled(r.top(), factor);
  return {left, top, Scaled(r.left() + r.width(), factor) - left,
          Scaled(r.top() + r.height(), factor) - top};
}

// Sizes round down: a scaled text never grows past its scaled label.
QFont ScaledFont(QFont font, double factor) {
  if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * factor))));
  } else if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  }
  return font;
}

}  // namespace

FitMode::FitMode(QWidget& form) : form_(form), formFont_(form.font()) {
  Note(form, true);
}

void FitMode::Note(QWidget& parent, bool topLevel) {
  for (QObject* child : parent.children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // The focus ring follows the focused control by itself.
    if (w == nullptr || w->isWindow() || w->objectName() == QLatin1String("FocusRing")) continue;
    designs_.push_back({w, w->geometry(), w->minimumSize() == w->maximumSize(),
                        w->testAttribute(Qt::WA_SetFont), w->font(), topLevel});
    if (HoldsPlacedControls(*w)) Note(*w, false);
  }
}

double FitMode::FactorFor(QSize client) {
  return std::min(double(client.width()) / MainLayout::kClientWidth,
                  double(client.height()) / MainLayout::kClientHeight);
}

void FitMode::Set(bool on, QSize client) {
  on_ = on;
  if (on_) {
    Resize(client);
  } else {
    factor_ = 1.0;
    Apply(1.0, {});
  }
}

void FitMode::Resize(QSize client) {
  if (!on_) return;
  factor_ = FactorFor(client);
  const QSize panel(Scaled(MainLayout::kClientWidth, factor_),
                    Scaled(MainLayout::kClientHeight, factor_));
  Apply(factor_, {(client.width() - panel.width()) / 2, (client.height() - panel.height()) / 2});
}

void FitMode::Apply(double factor, QPoint offset) {
  const bool design = factor == 1.0;
  form_.setFont(design ? formFont_ : ScaledFont(formFont_, factor));
  for (const Design& d : designs_) {
    if (d.ownFont) d.widget->setFont(design ? d.font : ScaledFont(d.font, factor));
    QRect r = design ? d.geometry : ScaledRect(d.geometry, factor);
    if (d.topLevel) r.translate(offset);
    if (d.fixedSize) d.widget->setFixedSize(r.size());
    d.widget->setGeometry(r);
  }
}
