/*
 * Turns times, blank fields and readings into the words printed in the report. A field of spaces
 * alone counts as blank throughout.
 */
#include "report/ReportText.h"

#include <cstdlib>

namespace report {

namespace {

QString OffsetText(int offsetSeconds) {
  // The sign is printed separately, so hours and minutes come from the absolute value: -12600
  // seconds are 210 minutes, giving "UTC-03:30". Zero gives "UTC+00:00".
  const int minutes = std::abs(offsetSeconds) / 60;
  return QStringLiteral("UTC%1%2:%3")
      .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString DateTimeText(const QDateTime& time) {
  if (!time.isValid()) return OrDash({});
  return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + OffsetText(time.offsetFromUtc());
}

QString OrDash(const QString& text) {
  return text.trimmed().isEmpty() ? QStringLiteral("—") : text;
}

bool IsMeasured(const ReportReading& reading) {
  return reading.state.trimmed().isEmpty() && !reading.value.trimmed().isEmpty();
}

QString ReadingText(const ReportReading& reading) {
  if (IsMeasured(reading)) return reading.value;
  const QString state = reading.state.trimmed();
  // Neither figure nor state: there is no reason to put in brackets.
  if (state.isEmpty()) return kNotMeasured;
  return kNotMeasured + QStringLiteral("（%1）").arg(state);
}

}  // namespace report
