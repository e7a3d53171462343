// Poppler's command-line readers, run on a written report: what an
// independent program finds in the file.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace report_test {

inline QString RunReader(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString()
                  << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of the whole report, or of one page (from 1), in reading order.
inline QString PdfText(const QString& path, int page = 0, bool layout = false) {
  QStringList arguments;
  if (layout) arguments << QStringLiteral("-layout");
  if (page > 0)
    arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
              << QString::number(page);
  arguments << path << QStringLiteral("-");
  return RunReader(QStringLiteral("pdftotext"), arguments);
}

// Text without any white space: wrapped lines and table gaps taken out.
inline QString Squeezed(QString text) {
  static const QRegularExpression space(QStringLiteral("\\s+"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  return text.remove(space);
}

// One "Name: value" line of pdfinfo.
inline QString PdfInfo(const QString& path, const QString& name) {
  const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(name),
                                QRegularExpression::MultilineOption);
  return line.match(RunReader(QStringLiteral("pdfinfo"), {path})).captured(1).trimmed();
}

}  // namespace report_test
