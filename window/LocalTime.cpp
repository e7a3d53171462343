#include "window/LocalTime.h"

#include <cstdlib>

QString UtcOffsetText(const QDateTime& t) {
  const int offset = t.offsetFromUtc() / 60;
  const int size = std::abs(offset);
  return QStringLiteral("%1%2:%3")
      .arg(offset < 0 ? '-' : '+')
      .arg(size / 60, 2, 10, QChar('0'))
      .arg(size % 60, 2, 10, QChar('0'));
}

QString RecordingTimeText(const QDateTime& t) {
  return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + UtcOffsetText(t);
}
