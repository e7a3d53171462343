// Writes a test report as an A4 PDF in Chinese, with its fonts embedded so
// that its text can be searched and extracted.
#pragma once

#include <QString>

#include "report/ReportContent.h"

namespace report {

struct WriteResult {
  bool ok = false;
  QString error;  // in Chinese, names the path; empty when ok
  int pages = 0;
};

// Needs a QGuiApplication (fonts and layout); without one it returns an
// error and writes nothing. The file at `path` is replaced only by a
// complete report: a failed write leaves what was there before, or nothing.
// The same content gives the same text every time.
WriteResult WritePdfReport(const ReportContent& content, const QString& path);

}  // namespace report
