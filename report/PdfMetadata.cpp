/*
 * Fills in the PDF's title and creator before printing, and afterwards overwrites the creation
 * date inside the finished bytes. The date is the first valid one of issue, end and start of
 * testing.
 */
#include "report/PdfMetadata.h"

#include <QRegularExpression>

namespace report {

namespace {

QDateTime RecordTime(const ReportContent& content) {
  for (const QDateTime& time : {content.issued, content.testEnded, content.testStarted}) {
    if (time.isValid()) return time;
  }
  return {};
}

}  // namespace

void SetReportMetadata(QPdfWriter& writer, const ReportContent& content) {
  writer.setTitle((content.title + QLatin1Char(' ') + content.reportNumber).trimmed());
  writer.setCreator((content.program + QLatin1Char(' ') + content.programVersion).trimmed());
}

QByteArray WithRecordCreationDate(const QByteArray& pdf, const ReportContent& content) {
  const QDateTime time = RecordTime(content);
  if (!time.isValid()) return pdf;
  static const QRegularExpression stamp(QStringLiteral("/CreationDate \\(D:(\\d{14})Z\\)"));
  // The stamp lies in the information dictionary at the head of the file.
  const QString head = QString::fromLatin1(pdf.left(4096));
  const QRegularExpressionMatch match = stamp.match(head);
  if (!match.hasMatch()) return pdf;
  // 2026-03-05 14:07:09 at UTC+08:00 becomes 20260305060709, 14 digits like the stamp it replaces.
  const QByteArray date = time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
  if (date.size() != match.capturedLength(1)) return pdf;
  QByteArray fixed = pdf;
  fixed.replace(match.capturedStart(1), date.size(), date);
  return fixed;
}

}  // namespace report
