#include "report/PdfMetadata.h"

namespace report {

void SetFixedMetadata(QPdfWriter& writer, const ReportContent& content) {
  writer.setTitle(content.title + QLatin1Char(' ') + content.reportNumber);
  writer.setCreator(content.program);
}

QByteArray FixCreationDate(const QByteArray& pdf, const ReportContent&) { return pdf; }

}  // namespace report
