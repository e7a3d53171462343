// Draws the counters' cells. The style's item drawing lays every new text
// out as a small document (a text layout, its line, eliding): two thirds of
// what repainting a changed counter costs, once a second for a dozen cells.
// A counter is a short line in a cell made wide enough for it, so it is
// drawn as one line of text: figures from the font's tables, anything else
// by the painter, both on the same baseline. Background, selection, text
// colour and focus frame are drawn from the style option as the style
// draws them. A cell with an icon, a check box or an editor open is left to
// the style, and so is a right-to-left layout, where the order of a line's
// parts is the text engine's business.
#pragma once

#include <QStyledItemDelegate>

#include "window/TextWidths.h"

class CounterDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  void DrawText(QPainter& painter, const QStyleOptionViewItem& cell) const;

  mutable FontWidths widths_;
};
