/*
 * Paints table cells directly instead of through the style's item drawing. paint fills a copy of
 * the option from the model, hands unusual cells to the base class, and otherwise draws
 * background, text and focus frame in that order. DrawText takes the position from TextRect and
 * Origin and the text width from a cache kept per font.
 */
#include "diagnostics/ui/CounterDelegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace {

const QStyle* StyleOf(const QStyleOptionViewItem& option) {
  return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

QPalette::ColorGroup GroupOf(const QStyleOptionViewItem& option) {
  if (!option.state.testFlag(QStyle::State_Enabled)) return QPalette::Disabled;
  return option.state.testFlag(QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
}

// Where a cell's text stands: the cell less the style's text margin on
// either side, the space its size hint makes room for.
QRectF TextRect(const QStyleOptionViewItem& option) {
  const int margin =
      StyleOf(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
  return QRectF(option.rect.adjusted(margin, 0, -margin, 0));
}

// The start of a text's baseline in `room`: placed by `alignment`, centred
// vertically.
QPointF Origin(const QRectF& room, Qt::Alignment alignment, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  double x = room.left();
  // Left is the default. In a room from 10 to 110, a text 30 wide starts at 80 when right-aligned
  // and at 45 when centred.
  if (alignment.testFlag(Qt::AlignRight)) x = room.right() - width;
  if (alignment.testFlag(Qt::AlignHCenter)) x = room.left() + (room.width() - width) / 2;
  const double top = room.top() + (room.height() - metrics.height()) / 2;
  return {x, top + metrics.ascent()};
}

void DrawFocus(QPainter& painter, const QStyleOptionViewItem& cell) {
  QStyleOptionFocusRect focus;
  // Copies just the base part that both option types share; the rectangle is replaced next.
  focus.QStyleOption::operator=(cell);
  focus.rect = StyleOf(cell)->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, cell.widget);
  // Some styles leave the frame out unless the keyboard flag is set.
  focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
  const QPalette::ColorGroup group =
      cell.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  focus.backgroundColor = cell.palette.color(
      group, cell.state.testFlag(QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
  StyleOf(cell)->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, cell.widget);
}

}  // namespace

void CounterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  // Brings in the text, font, alignment and background from the model, which the checks below and
  // the drawing rely on.
  initStyleOption(&cell, index);
  const auto other = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
  if ((cell.features & other) != 0 || cell.state.testFlag(QStyle::State_Editing) ||
      cell.direction != Qt::LeftToRight) {
    // Gets the untouched option, since the base class initialises its own copy.
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  painter->setClipRect(cell.rect);
  const bool selected = cell.state.testFlag(QStyle::State_Selected);
  if (selected) {
    painter->fillRect(cell.rect, cell.palette.brush(GroupOf(cell), QPalette::Highlight));
  } else if (cell.backgroundBrush.style() != Qt::NoBrush) {
    // Anchors a patterned brush to the cell's corner.
    painter->setBrushOrigin(cell.rect.topLeft());
    painter->fillRect(cell.rect, cell.backgroundBrush);
  }
  painter->setPen(
      cell.palette.color(GroupOf(cell), selected ? QPalette::HighlightedText : QPalette::Text));
  // Pen and font must be set before DrawText, whose fallback draws with the painter's own.
  painter->setFont(cell.font);
  DrawText(*painter, cell);
  if (cell.state.testFlag(QStyle::State_HasFocus)) DrawFocus(*painter, cell);
  painter->restore();
}

void CounterDelegate::DrawText(QPainter& painter, const QStyleOptionViewItem& cell) const {
  if (cell.text.isEmpty()) return;
  // Looked up while painting, which is const; hence the mutable member.
  TextWidths& widths = widths_.Of(cell.font);
  const QPointF origin =
      Origin(TextRect(cell), cell.displayAlignment, cell.font, widths.Of(cell.text));
  // Draw returning false sends the text to the painter at the same origin.
  if (!widths.Draw(painter, origin, cell.text)) painter.drawText(origin, cell.text);
}
