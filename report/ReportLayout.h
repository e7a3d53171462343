// The parts of a report in their order on the pages: the title, the device
// and the test, the decision rule, the remarks, the trend picture, each step
// with its snapshots, the signature line and the end mark.
#pragma once

#include "report/PageFlow.h"
#include "report/ReportContent.h"

namespace report {

void PlaceReport(const ReportContent& content, PageFlow& flow);

}  // namespace report
