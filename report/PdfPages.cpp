/*
 * Prints a report by placing it twice on the same writer: first without a painter to learn the
 * page count, then with one, so that each header can show the total. The bytes gather in a memory
 * buffer and get their creation date once the painter has finished.
 */
#include "report/PdfPages.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>

#include "report/PageFlow.h"
#include "report/PdfMetadata.h"
#include "report/ReportLayout.h"
#include "report/ReportText.h"
#include "report/TextBlocks.h"

namespace report {

namespace {

constexpr double kMarginMm = 18;
constexpr double kHeaderPoints = 8;

void DrawPageHeader(QPainter& painter, const ReportContent& content, const QRectF& band, int page,
                    int pages) {
  // In a band 300 units high the text ends at 200 and the rule lies at 240, which leaves 4 points
  // between them.
  const QRectF text = band.adjusted(0, 0, 0, -PageFlow::Pt(10));
  painter.setFont(ReportFont(kHeaderPoints));
  painter.setPen(QPen(Qt::black, PageFlow::Pt(0.5)));
  painter.drawText(
      text, Qt::AlignLeft | Qt::AlignBottom,
      QStringLiteral("%1　报告编号：%2").arg(OrDash(content.title), OrDash(content.reportNumber)));
  painter.drawText(text, Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("第 %1 页 共 %2 页").arg(page).arg(pages));
  const double rule = band.bottom() - PageFlow::Pt(6);
  painter.drawLine(QPointF(band.left(), rule), QPointF(band.right(), rule));
}

// Places the whole report once; draws it when `painter` is given. Returns
// the number of pages.
int PlaceAll(const ReportContent& content, QPdfWriter& writer, QPainter* painter, int pages) {
  PageFlow flow(writer, painter, [&](QPainter& p, const QRectF& band, int page) {
    DrawPageHeader(p, content, band, page, pages);
  });
  PlaceReport(content, flow);
  return flow.Pages();
}

}  // namespace

PdfPages PrintPdfPages(const ReportContent& content) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // 720 dots per inch make one unit a tenth of a point, as PageFlow::Pt assumes. Resolution and
  // page layout must be set before PlaceAll, since PageFlow takes its page size from them.
  writer.setResolution(static_cast<int>(72 * PageFlow::kUnitsPerPoint));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                   QPageLayout::Millimeter));
  SetReportMetadata(writer, content);

  // The total of 0 is never printed, because no header is drawn without a painter.
  const int pages = PlaceAll(content, writer, nullptr, 0);
  QPainter painter(&writer);
  PlaceAll(content, writer, &painter, pages);
  // Ending the painter completes the PDF in the buffer, so it must come before the bytes are read.
  painter.end();
  return {WithRecordCreationDate(buffer.data(), content), pages};
}

}  // namespace report
