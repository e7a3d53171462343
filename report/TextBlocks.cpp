/*
 * Places text and tables on a PageFlow. Paragraphs are wrapped first and then placed line by line,
 * so they may break across pages, while a table row is measured whole and kept in one piece.
 * Heights come from font metrics taken on the writer's device, so they are in page units and the
 * same whether or not anything is drawn.
 */
#include "report/TextBlocks.h"

#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

#include "report/ReportText.h"

namespace report {

namespace {

constexpr double kRulePoints = 0.5;
constexpr double kCellPaddingPoints = 2;
constexpr double kUnlimited = 1e9;
constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

void PlaceLine(PageFlow& flow, const QString& text, const QFont& font, Qt::Alignment alignment) {
  QTextLayout layout(text, font, &flow.Device());
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(flow.Width());
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    flow.Ensure(line.height());
    const QRectF place = flow.Take(line.height());
    // A line draws at the given point plus its own position in the layout, so that position is
    // subtracted: a line at y 240 whose place begins at 500 gets the origin 260.
    if (flow.Painter()) line.draw(flow.Painter(), QPointF(place.left(), place.top() - line.y()));
  }
}

}  // namespace

QFont ReportFont(double points, bool bold) {
  QFont font(kReportFace);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

double LineHeight(const PageFlow& flow, const QFont& font) {
  return QFontMetricsF(font, &flow.Device()).height();
}

void PlaceParagraph(PageFlow& flow, const QString& text, const QFont& font,
                    Qt::Alignment alignment) {
  // QTextLayout does not break at a newline character, so each line is laid out by itself.
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    PlaceLine(flow, line, font, alignment);
  }
}

Table::Table(PageFlow& flow, QVector<double> columnParts, QVector<Cell> header, double points)
    : flow_(flow),
      header_(std::move(header)),
      plain_(ReportFont(points)),
      bold_(ReportFont(points, true)),
      plainMetrics_(plain_, &flow.Device()),
      boldMetrics_(bold_, &flow.Device()),
      padding_(PageFlow::Pt(kCellPaddingPoints)) {
  for (double part : columnParts) widths_ << part * flow.Width();
}

double Table::StartHeight() const {
  const double header = header_.isEmpty() ? 0 : RowHeight(header_);
  // Room for the column heads and one row of a single line.
  return header + boldMetrics_.height() + 2 * padding_;
}

void Table::Begin() {
  if (header_.isEmpty()) return;
  const double height = RowHeight(header_);
  flow_.Ensure(height);
  DrawRow(header_, flow_.Take(height));
}

void Table::Row(const QVector<Cell>& cells) {
  const double height = RowHeight(cells);
  // Ensure is not enough here, since the continuation line and the column heads go in before the
  // row. On a fresh page the row is placed however tall it is.
  if (!flow_.Fits(height) && !flow_.AtPageTop()) {
    flow_.NewPage();
    if (!continuation_.isEmpty()) PlaceParagraph(flow_, continuation_, bold_);
    Begin();
  }
  DrawRow(cells, flow_.Take(height));
}

double Table::TextHeight(const Cell& cell, double width) const {
  const QFontMetricsF& metrics = Metrics(cell.bold);
  if (metrics.horizontalAdvance(cell.text) <= width) return metrics.height();
  return metrics.boundingRect(QRectF(0, 0, width, kUnlimited), kWrapFlags, cell.text).height();
}

double Table::RowHeight(const QVector<Cell>& cells) const {
  // Starting from one plain line gives a row of empty cells its normal height. Cells beyond the
  // last column are ignored.
  double text = plainMetrics_.height();
  for (int column = 0; column < cells.size() && column < widths_.size(); ++column) {
    text = std::max(text, TextHeight(cells[column], widths_[column] - 2 * padding_));
  }
  return text + 2 * padding_;
}

void Table::DrawRow(const QVector<Cell>& cells, const QRectF& row) {
  QPainter* painter = flow_.Painter();
  // Callers have already taken the row's rectangle, so the place moves even when nothing is drawn.
  if (!painter) return;
  painter->setPen(QPen(Qt::black, PageFlow::Pt(kRulePoints)));
  double x = row.left();
  for (int column = 0; column < widths_.size(); ++column) {
    const QRectF box(x, row.top(), widths_[column], row.height());
    painter->drawRect(box);
    if (column < cells.size()) DrawCell(*painter, cells[column], box);
    x += widths_[column];
  }
}

void Table::DrawCell(QPainter& painter, const Cell& cell, const QRectF& box) {
  if (cell.text.isEmpty()) return;
  const QFont& font = cell.bold ? bold_ : plain_;
  if (painter.font() != font) painter.setFont(font);
  const QRectF text = box.adjusted(padding_, padding_, -padding_, -padding_);
  const QFontMetricsF& metrics = Metrics(cell.bold);
  // The same test on the same width as in TextHeight; if the two differed, text could be drawn
  // taller than the row measured for it. Drawing at a point sets the baseline, hence the ascent.
  if (metrics.horizontalAdvance(cell.text) <= text.width()) {
    painter.drawText(QPointF(text.left(), text.top() + metrics.ascent()), cell.text);
  } else {
    painter.drawText(text, kWrapFlags, cell.text);
  }
}

}  // namespace report
