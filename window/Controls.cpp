#include "window/Controls.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include "window/Fonts.h"
#include "window/OutlineBold.h"

QColor ColourOf(NamedColour colour) {
  const QPalette palette = QApplication::palette();
  switch (colour) {
    case NamedColour::Yellow:
      return {255, 255, 0};
    case NamedColour::Green:
      return {0, 128, 0};
    case NamedColour::Red:
      return {255, 0, 0};
    case NamedColour::Blue:
      return {0, 0, 255};
    case NamedColour::White:
      return {255, 255, 255};
    case NamedColour::Highlight:
      return palette.color(QPalette::Active, QPalette::Highlight);
    case NamedColour::BtnFace:
      return palette.color(QPalette::Active, QPalette::Window);
    case NamedColour::WindowText:
      return palette.color(QPalette::Active, QPalette::WindowText);
  }
  return {};
}

namespace {

void ApplyBevel(QFrame& frame, Bevel bevel) {
  switch (bevel) {
    case Bevel::None:
      frame.setFrameStyle(QFrame::NoFrame);
      break;
    case Bevel::Raised:
      frame.setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
    case Bevel::Lowered:
      frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case Bevel::RaisedLowered:
      // A raised box of one line draws exactly the raised outer and the
      // lowered inner bevel, two pixels in all.
      frame.setFrameStyle(QFrame::Box | QFrame::Raised);
      frame.setMidLineWidth(0);
      break;
  }
  frame.setLineWidth(1);
}

}  // namespace

BenchPanel::BenchPanel(QWidget* parent, const QString& name, QRect geometry, Bevel bevel)
    : QFrame(parent) {
  setObjectName(name);
  setGeometry(geometry);
  ApplyBevel(*this, bevel);
}

void BenchPanel::FillWith(const QColor& colour) {
  QPalette p = palette();
  p.setColor(QPalette::Window, colour);
  setPalette(p);
  setAutoFillBackground(true);
}

BenchLabel::BenchLabel(QWidget* parent, const QString& name, QRect geometry, const QString& text,
                       Qt::Alignment horizontal)
    : QLabel(text, parent) {
  setObjectName(name);
  setGeometry(geometry);
  setFixedSize(geometry.size());
  setAlignment(horizontal | Qt::AlignTop);
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
}

void BenchLabel::SetTextColour(const QColor& colour) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
}

void BenchLabel::MakeOpaque() {
  opaque_ = true;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The labels stand on panels and group boxes of one plain colour each: the
// nearest ancestor that fills its background decides what shows through.
QBrush BenchLabel::Beneath() const {
  for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (w->autoFillBackground() || w->isWindow()) return w->palette().brush(w->backgroundRole());
  }
  return palette().brush(QPalette::Window);
}

// QLabel would put the top of the text's ascent as Qt measures it at the
// top edge; the bench's desktop puts the face's Windows ascent there, which
// for Tahoma is ten pixels more at the figures' size. The text itself is
// drawn by Qt, shaped at each paint.
void BenchLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (opaque_) painter.fillRect(rect(), Beneath());
  const QFont f = font();
  const double advance = QFontMetricsF(f).horizontalAdvance(text());
  double x = 0;
  if (alignment() & Qt::AlignRight) x = width() - advance;
  if (alignment() & Qt::AlignHCenter) x = (width() - advance) / 2;
  const QPointF origin(x, Fonts::WindowsAscent(f));
  const QColor colour = palette().color(QPalette::WindowText);
  // A text wider than the label is cut at its edges by the painter's own
  // clip, the label's rectangle.
  if (OutlineBold::Needed(painter, f)) {
    OutlineBold::Draw(painter, origin, text(), f, colour);
    return;
  }
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(colour);
  painter.setFont(f);
  painter.drawText(origin, text());
}
