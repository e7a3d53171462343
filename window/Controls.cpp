#include "window/Controls.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include "window/Fonts.h"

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

double BenchLabel::Advance() {
  // QString and QFont compare cheaply when unchanged (shared data).
  if (text() != measuredText_ || font() != measuredFont_) {
    measuredText_ = text();
    measuredFont_ = font();
    advance_ = QFontMetricsF(measuredFont_).horizontalAdvance(measuredText_);
  }
  return advance_;
}

// Walks up to the first ancestor that fills its background. On the way the
// label's area must stay clear of every frame (inside each panel's contents)
// and of every widget stacked beneath it; any other kind of ancestor (a group
// box draws its caption and frame itself) leaves the answer open.
std::optional<QBrush> BenchLabel::Backdrop() const {
  if (autoFillBackground()) return std::nullopt;  // Qt paints it then
  QRect area = geometry();
  const QWidget* widget = this;
  while (const QWidget* parent = widget->parentWidget()) {
    for (const QObject* child : parent->children()) {
      if (child == widget) break;
      const auto* below = qobject_cast<const QWidget*>(child);
      if (below != nullptr && !below->isWindow() && !below->isHidden() &&
          below->geometry().intersects(area))
        return std::nullopt;
    }
    const bool plain = qobject_cast<const QFrame*>(parent) != nullptr || parent->isWindow();
    if (!plain || !parent->contentsRect().contains(area)) return std::nullopt;
    if (parent->autoFillBackground()) {
      const QBrush brush = parent->palette().brush(parent->backgroundRole());
      if (brush.style() != Qt::SolidPattern || !brush.isOpaque()) return std::nullopt;
      return brush;
    }
    if (parent->isWindow()) return std::nullopt;
    area.translate(parent->pos());
    widget = parent;
  }
  return std::nullopt;
}

void BenchLabel::paintEvent(QPaintEvent* /*event*/) {
  const double advance = Advance();
  double x = 0;
  if (alignment() & Qt::AlignRight) x = width() - advance;
  if (alignment() & Qt::AlignHCenter) x = (width() - advance) / 2;
  QPainter painter(this);
  const std::optional<QBrush> backdrop = Backdrop();
  if (backdrop) painter.fillRect(rect(), *backdrop);
  if (backdrop.has_value() != testAttribute(Qt::WA_OpaquePaintEvent)) {
    // From the next repaint on, what is beneath is painted only when needed.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop.has_value());
    if (!backdrop) update();
  }
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setClipRect(rect());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(QPointF(x, Fonts::WindowsAscent(font())), text());
}
