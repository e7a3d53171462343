/*
 * Writes times as text by two routes: QDateTime values through Qt, and system clock points through
 * the C library. The latter share LocalText, which splits off the milliseconds, refreshes the zone
 * and falls back on QDateTime if the conversion fails.
 */
#include "window/LocalTime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

// The sign is taken off first, so that hours and minutes both divide as positive numbers: -12600 s
// is -210 minutes, giving 3 and 30, hence "-03:30".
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

namespace {

// localtime_r need not reread the zone itself. The exchange lets the first caller in a new second
// do it, while others in that second skip it.
void RereadZoneNowAndThen() {
  static std::atomic<long long> checkedAt{std::numeric_limits<long long>::min()};
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  if (checkedAt.exchange(now) != now) ::tzset();
}

QString LocalText(std::chrono::system_clock::time_point t, bool withDate) {
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Rounds down before 1970 too, keeping the milliseconds within 0 to 999: -1 ms becomes second -1
  // and 999 ms.
  const long long seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  const auto millis = static_cast<int>(ms - seconds * 1000);
  const auto whole = static_cast<std::time_t>(seconds);
  RereadZoneNowAndThen();
  std::tm local{};
  if (::localtime_r(&whole, &local) == nullptr) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(withDate ? "yyyy-MM-dd HH:mm:ss.zzz"
                                                                : "HH:mm:ss.zzz");
  }
  char text[40];
  if (withDate) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
  }
  return QString::fromLatin1(text);
}

}  // namespace

QString LocalDateTimeText(std::chrono::system_clock::time_point t) {
  return LocalText(t, true);
}

QString LocalTimeOfDayText(std::chrono::system_clock::time_point t) {
  return LocalText(t, false);
}
