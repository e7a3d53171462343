// What a test report says, as plain text and times: the record of one device
// under test, already put into words. The writer (PdfReport.h) only lays it
// out; whoever fills this decides what each field says.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVector>

namespace report {

// One quantity of one snapshot.
struct ReportReading {
  QString instrument;  // e.g. "三相调压输出"
  QString quantity;    // e.g. "Ua"
  QString unit;        // e.g. "V"
  QString value;       // the figure as shown, or empty when not measured
  // Empty when the instrument was live; otherwise why it was not measured,
  // e.g. "无应答 14 秒". A reading with a state is printed as 未测得 with
  // that state and never with a figure, whatever `value` holds.
  QString state;
  QString lower, upper;  // limits as text, empty when none
  QString verdict;       // "合格", "不合格", "未测得" or empty (no limit)
};

struct ReportSnapshot {
  QDateTime taken;
  QString note;
  QVector<ReportReading> readings;
};

struct ReportStep {
  QString name;
  QString verdict;
  QVector<ReportSnapshot> snapshots;
};

struct ReportContent {
  QString title;         // e.g. "试验报告"
  QString reportNumber;  // printed on every page
  QString revisionOf;    // the report number this one replaces, empty if none
  QString benchId, benchLocation, program, programVersion, port;
  QString productModel, serialNumber, customer, remarks, operatorName;
  QDateTime testStarted, testEnded, issued;
  QString planName, decisionRule, overallVerdict;
  QVector<ReportStep> steps;
  QImage trend;  // an optional trend picture; null when none
};

}  // namespace report
