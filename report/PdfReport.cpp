#include "report/PdfReport.h"

#include <QFile>

#include "report/PdfPages.h"

namespace report {

WriteResult WritePdfReport(const ReportContent& content, const QString& path) {
  const PdfPages pdf = PrintPdfPages(content);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(pdf.bytes);
  return {true, {}, pdf.pages};
}

}  // namespace report
