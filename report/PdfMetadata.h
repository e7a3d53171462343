// What a report's PDF says about itself beside its pages: its title, the
// program that made it, and a creation date taken from the record, so that
// the same record gives the same file every time it is printed.
#pragma once

#include <QByteArray>
#include <QPdfWriter>

#include "report/ReportContent.h"

namespace report {

void SetReportMetadata(QPdfWriter& writer, const ReportContent& content);

// Qt stamps the PDF with the moment of writing; this puts the time the
// record was issued in its place (or when testing ended or began, for a
// record not issued). The date has the same length, so no offset moves.
// Without any of these times the PDF is returned as it is.
QByteArray WithRecordCreationDate(const QByteArray& pdf, const ReportContent& content);

}  // namespace report
