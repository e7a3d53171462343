// Draws the trace's cells from prepared text. A trace row never changes once
// taken in, yet every refresh repaints the rows in sight; laying their text
// out again each time (shaping, eliding, the style's item layout) was most of
// what an open diagnostics window cost a poll cycle. The prepared texts are
// kept per frame and column, the bytes per width.
#pragma once

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <cstdint>

class TraceDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  struct Prepared {
    QStaticText text;
    int width = -1;  // the room it was elided to; -1: never elided
  };
  const Prepared& TextOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  mutable QHash<uint64_t, Prepared> prepared_;
};
