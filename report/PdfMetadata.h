// What a report's PDF says about itself beside its pages.
#pragma once

#include <QByteArray>
#include <QPdfWriter>

#include "report/ReportContent.h"

namespace report {

void SetFixedMetadata(QPdfWriter& writer, const ReportContent& content);
QByteArray FixCreationDate(const QByteArray& pdf, const ReportContent& content);

}  // namespace report
