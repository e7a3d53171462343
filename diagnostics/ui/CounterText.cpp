/*
 * Formats an instrument's statistics, traced frames and wall-clock times as the Chinese text shown
 * to the user. The functions keep no state: each result depends on the arguments and, for times of
 * day, on the local-time helpers. Callers pass in the present time or an age, so nothing here
 * reads the clock. CountersLine builds on the ratio and response texts, and Ms gives measured
 * times the same one-decimal form in verdicts and summaries.
 */
#include "diagnostics/ui/CounterText.h"

#include <algorithm>

#include "window/FreshnessLook.h"
#include "window/LocalTime.h"

namespace {

// Divides as a double to keep the fraction: 41049 µs becomes "41.0".
QString Ms(std::chrono::microseconds t) {
  return QString::number(static_cast<double>(t.count()) / 1000.0, 'f', 1);
}

}  // namespace

QString SlaveTitle(Instrument i) {
  switch (i) {
    case Instrument::U3AC:
      return QStringLiteral("1 三相调压");
    case Instrument::I3AC:
      return QStringLiteral("2 三相调流");
    case Instrument::OneAC:
      return QStringLiteral("3 单相调压");
    case Instrument::UDC:
      return QStringLiteral("4 直流调压");
  }
  // Reached only by a value outside the four cases; the title is then a null string.
  return {};
}

QString TimeWithMs(WallTime t) {
  return LocalDateTimeText(t);
}

QString TimeOfDay(WallTime t) {
  return LocalTimeOfDayText(t);
}

QString VerdictText(const TracedFrame& f) {
  if (f.request) return QStringLiteral("请求");
  const auto hex = [](unsigned byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QChar('0')).toUpper();
  };
  switch (f.verdict) {
    case ReplyVerdict::Accepted:
      // A measured time wins over the upper bound, and with neither the verdict stands alone.
      if (!f.responseTime && f.responseAtMost)
        return QStringLiteral("接受，≤ %1 ms").arg(f.responseAtMost->count() / 1000);
      if (!f.responseTime) return QStringLiteral("接受");
      return QStringLiteral("接受，%1 ms").arg(Ms(*f.responseTime));
    case ReplyVerdict::Short:
      if (f.total == 0) return QStringLiteral("无应答");
      return QStringLiteral("短帧：%1/%2 字节").arg(f.total).arg(f.expected);
    case ReplyVerdict::Exception:
      // Bytes are read only when `count` says they were stored; a frame too short for the one it
      // needs shows 0 instead.
      return QStringLiteral("异常应答 %1").arg(hex(f.count >= 3 ? f.bytes[2] : 0));
    case ReplyVerdict::WrongAddress:
      return QStringLiteral("地址错误：从站 %1 应答").arg(f.count >= 1 ? f.bytes[0] : 0);
    case ReplyVerdict::WrongFunction:
      return QStringLiteral("功能码错误：%1").arg(hex(f.count >= 2 ? f.bytes[1] : 0));
    case ReplyVerdict::WrongByteCount:
      return QStringLiteral("字节数错误：%1").arg(f.count >= 3 ? f.bytes[2] : 0);
    case ReplyVerdict::BadCrc:
      return QStringLiteral("CRC 错误");
  }
  return QStringLiteral("?");
}

QString LastAcceptedText(const InstrumentStats& s, WallTime now) {
  if (!s.lastAccepted) return QStringLiteral("最后有效应答：无");
  const double age = std::chrono::duration<double>(now - *s.lastAccepted).count();
  // A last reply later than `now`, as after the clock is set back, shows an age of 0.0 rather than
  // a negative one.
  return QStringLiteral("最后有效应答：%1（%2 秒前）")
      .arg(TimeWithMs(*s.lastAccepted), QString::number(std::max(age, 0.0), 'f', 1));
}

QString LastAcceptedText(const InstrumentStats& s, std::optional<std::chrono::milliseconds> age) {
  if (!s.lastAccepted || !age) return QStringLiteral("最后有效应答：无");
  const double seconds = std::chrono::duration<double>(*age).count();
  return QStringLiteral("最后有效应答：%1（%2 秒前）")
      .arg(TimeWithMs(*s.lastAccepted), QString::number(std::max(seconds, 0.0), 'f', 1));
}

QString ResponseText(const ResponseTimes& r, std::optional<std::chrono::microseconds> atMost) {
  // The bound is used only while no sample exists; one timed reply switches the text to the four
  // figures.
  if (r.samples == 0 && atMost) return QStringLiteral("≤ %1 ms").arg(atMost->count() / 1000);
  if (r.samples == 0) return QStringLiteral("未测量");
  return QStringLiteral("%1/%2/%3/%4 ms").arg(Ms(r.last), Ms(r.min), Ms(r.Mean()), Ms(r.max));
}

QString RatioReadsText(const InstrumentStats& s) {
  return QStringLiteral("%1 次，失败 %2 次")
      .arg(QString::number(s.ratioAttempts), QString::number(s.ratioFailures));
}

// Refreshed at every transaction (the group boxes' tooltips): one pass over
// the pattern rather than eleven.
QString CountersLine(const InstrumentStats& s) {
  QString exception = QString::number(s.exceptions);
  // Three exceptions, the last with code 0x0B, give "3(0B)".
  if (s.lastExceptionCode)
    exception += QStringLiteral("(%1)").arg(*s.lastExceptionCode, 2, 16, QChar('0')).toUpper();
  // The arguments fill the places by position, so a new figure must be added at the same point in
  // both lists.
  return QStringLiteral(
             "请求 %1 · 接受 %2 · 无应答 %3 · 短帧 %4 · CRC错 %5 · 地址错 %6 · 功能码错 %7 · "
             "字节数错 %8 · 异常 %9 · 变比读取：%10 · 响应 %11")
      .arg(QString::number(s.requests), QString::number(s.accepted),
           QString::number(s.nothingArrived), QString::number(s.shortReplies),
           QString::number(s.badCrc), QString::number(s.wrongAddress),
           QString::number(s.wrongFunction), QString::number(s.wrongByteCount), exception,
           RatioReadsText(s), ResponseText(s.response, s.responseAtMost));
}

QString SuccessRateText(const InstrumentStats& s) {
  const auto rate = s.SuccessRate();
  // Having no rate is kept distinct from a true "0.0 %".
  if (!rate) return QStringLiteral("—");
  return QString::number(*rate * 100.0, 'f', 1) + QStringLiteral(" %");
}

QString FailingSinceText(const InstrumentStats& s, WallTime now) {
  if (!s.failingSince) return QStringLiteral("—");
  const auto age =
      std::max(std::chrono::milliseconds(0),
               std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.failingSince));
  // The cuts drop the milliseconds: "10:45:01.123" becomes "10:45:01". An age of exactly 24 hours
  // already takes the dated form.
  const QString at = age >= std::chrono::hours(24) ? TimeWithMs(*s.failingSince).left(19)
                                                   : TimeOfDay(*s.failingSince).left(8);
  return QStringLiteral("%1（%2）").arg(at, AgeText(age));
}
