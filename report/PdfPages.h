// A report laid out on A4 pages and printed into PDF bytes.
#pragma once

#include <QByteArray>

#include "report/ReportContent.h"

namespace report {

struct PdfPages {
  QByteArray bytes;
  int pages = 0;
};

// Lays the report out and prints every page with its header: the title and
// report number on the left, "第 N 页 共 M 页" on the right. Needs a
// QGuiApplication.
PdfPages PrintPdfPages(const ReportContent& content);

}  // namespace report
