// A record put into the words of its test report (report/ReportContent.h),
// and the report written as a PDF. The same record gives the same content
// every time.
#pragma once

#include <QString>

#include "records/Record.h"
#include "report/ReportContent.h"

namespace records {
class RecordStore;
}

// The plan's name and the replaced report's number come from `store`.
report::ReportContent ToReportContent(const records::Record& record, records::RecordStore& store);

// Writes the report of an issued record to `path`; false with `error` set
// (in Chinese, with the path) otherwise.
bool WriteRecordReport(const records::Record& record, records::RecordStore& store,
                       const QString& path, QString* error);
