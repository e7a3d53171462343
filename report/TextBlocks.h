// Text placed on a page flow: paragraphs wrapped to the text's width and
// broken between lines, and ruled tables whose rows never break and whose
// header row is repeated on every page the table reaches.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QVector>

#include "report/PageFlow.h"

namespace report {

QFont ReportFont(double points, bool bold = false);

// The height of one line of `font` on the flow's device.
double LineHeight(const PageFlow& flow, const QFont& font);

// Places `text`, each of its lines ("\n") a paragraph of its own.
void PlaceParagraph(PageFlow& flow, const QString& text, const QFont& font,
                    Qt::Alignment alignment = Qt::AlignLeft);

struct Cell {
  QString text;
  bool bold = false;
};

class Table {
 public:
  // Columns as parts of the text's width (summing to 1); `header` may be
  // empty for a table without a header row.
  Table(PageFlow& flow, QVector<double> columnParts, QVector<Cell> header, double points);

  // The height of the header row and a first row of one line: what must fit
  // below a table's heading for the two to stay together.
  double StartHeight() const;
  // Draws the header row; call once, after its heading.
  void Begin();
  // What a table says above its header when it goes on over a page, e.g.
  // "快照 3（续）"; nothing when empty.
  void SetContinuation(const QString& caption) { continuation_ = caption; }
  // Places one row, on a new page (under the continuation and a repeated
  // header) when it does not fit on this one.
  void Row(const QVector<Cell>& cells);

 private:
  double RowHeight(const QVector<Cell>& cells) const;
  double TextHeight(const Cell& cell, double width) const;
  void DrawRow(const QVector<Cell>& cells, const QRectF& row);
  void DrawCell(QPainter& painter, const Cell& cell, const QRectF& box);
  const QFontMetricsF& Metrics(bool bold) const { return bold ? boldMetrics_ : plainMetrics_; }

  PageFlow& flow_;
  QVector<double> widths_;
  QVector<Cell> header_;
  QString continuation_;
  QFont plain_, bold_;
  QFontMetricsF plainMetrics_, boldMetrics_;
  double padding_;
};

}  // namespace report
