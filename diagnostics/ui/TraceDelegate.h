// Draws the trace's cells. A trace row never changes once taken in, yet
// every refresh repaints the rows in sight; laying their text out again each
// time (shaping, eliding, the style's item layout) would be most of what an
// open diagnostics window costs a poll cycle. Each cell's text is kept per frame
// and column (the bytes per width). A text of figures (a time, a frame's
// bytes, a number) is drawn from the font's width tables, with no layout at
// all; the direction and verdict columns repeat a few texts, prepared once as
// static texts and shared by every row.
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
    QString figures;     // a text drawn from the width tables, or empty
    double advance = 0;  // the figures' width
    QStaticText text;    // any other text, laid out once
    int width = -1;      // the room it was elided to; -1: never elided
  };
  const Prepared& TextOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  QStaticText Shared(const QString& text, const QFont& font) const;
  // A static text of one line in `font`: its height (which centres it in
  // the cell) and its baseline below its top.
  struct Line {
    double height = -1;  // -1: not yet known
    double ascent = 0;
  };
  const Line& LineOf(const QFont& font) const;

  mutable FontWidths widths_;  // of the font the texts below were prepared in
  mutable QHash<uint64_t, Prepared> cells_;
  mutable QHash<QString, QStaticText> texts_;
  mutable Line line_;  // in the font of the texts above
};
