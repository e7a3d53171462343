// Draws the trace's cells from prepared text. A trace row never changes once
// taken in, yet every refresh repaints the rows in sight; laying their text
// out again each time (shaping, eliding, the style's item layout) was most of
// what an open diagnostics window cost a poll cycle. The prepared texts are
// kept per frame and column (the bytes per width), and shared by text: the
// direction, slave, function, length and verdict columns repeat a few texts,
// so a new row prepares only its time and its bytes.
#pragma once

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <cstdint>

#include "window/TextWidths.h"

class TraceDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // A frame's bytes as a cell `room` pixels wide shows them: whole when they
  // fit, else cut with "…" exactly where `metrics` would cut them.
  static QString ElidedBytes(const QString& text, const QFontMetrics& metrics, TextWidths& widths,
                             int room);

 private:
  struct Prepared {
    QStaticText text;
    int width = -1;  // the room it was elided to; -1: never elided
  };
  const Prepared& TextOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  QStaticText Shared(const QString& text, const QFont& font) const;

  mutable FontWidths widths_;  // of the font the texts below were prepared in
  mutable QHash<uint64_t, Prepared> cells_;
  mutable QHash<QString, QStaticText> texts_;
};
