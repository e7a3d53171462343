#include "report/PdfReport.h"

#include <QGuiApplication>

#include "report/PdfPages.h"
#include "report/ReportFile.h"

namespace report {

WriteResult WritePdfReport(const ReportContent& content, const QString& path) {
  // Fonts and text layout exist only in a graphical application (which may
  // run on the offscreen platform).
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    return {false, QStringLiteral("无法生成报告 %1：程序未启动图形界面支持").arg(path), 0};
  }
  const PdfPages pdf = PrintPdfPages(content);
  const QString error = SaveReportFile(pdf.bytes, path);
  if (!error.isEmpty()) return {false, error, 0};
  return {true, {}, pdf.pages};
}

}  // namespace report
