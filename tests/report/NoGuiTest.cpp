// A program without a graphical application (a command-line tool that made
// only a QCoreApplication) gets an error instead of a crash in Qt's fonts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "report/PdfReport.h"

TEST(ReportWithoutGui, IsRefusedWithAMessageAndWritesNothing) {
  int argc = 1;
  char name[] = "report_core_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("报告.pdf"));
  report::ReportContent content;
  content.title = QStringLiteral("试验报告");
  const report::WriteResult result = report::WritePdfReport(content, path);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.error.contains(path)) << result.error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(path));
}
