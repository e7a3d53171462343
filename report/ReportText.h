// The words and figures of a report as they are printed: dates, readings,
// empty fields.
#pragma once

#include <QDateTime>
#include <QString>

#include "report/ReportContent.h"

namespace report {

inline const QString kNotMeasured = QStringLiteral("未测得");
inline const QString kEndMark = QStringLiteral("— 报告结束 —");

// The face every text of a report is set in: a CJK face with Latin figures,
// embedded into the PDF.
inline const QString kReportFace = QStringLiteral("WenQuanYi Zen Hei");

// "2026-03-05 14:07:09 UTC+08:00": the time as it was kept, with its offset,
// so that a report printed elsewhere says the same; "—" when unknown.
QString DateTimeText(const QDateTime& time);

// The text itself, or "—" for an empty field, so that a blank is seen as one.
QString OrDash(const QString& text);

// A reading is measured only when it has a figure and no state.
bool IsMeasured(const ReportReading& reading);

// The figure, or "未测得（<state>）" for a reading that was not measured:
// never a figure beside a state.
QString ReadingText(const ReportReading& reading);

}  // namespace report
