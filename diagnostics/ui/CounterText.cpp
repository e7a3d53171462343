#include "diagnostics/ui/CounterText.h"

#include <QDateTime>

namespace {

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
  return {};
}

QString TimeWithMs(WallTime t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count()).toString("yyyy-MM-dd HH:mm:ss.zzz");
}

QString LastAcceptedText(const InstrumentStats& s, WallTime now) {
  if (!s.lastAccepted) return QStringLiteral("最后有效应答：无");
  const double age = std::chrono::duration<double>(now - *s.lastAccepted).count();
  return QStringLiteral("最后有效应答：%1（%2 秒前）")
      .arg(TimeWithMs(*s.lastAccepted), QString::number(std::max(age, 0.0), 'f', 1));
}

QString LastAcceptedText(const InstrumentStats& s, std::optional<std::chrono::milliseconds> age) {
  if (!s.lastAccepted || !age) return QStringLiteral("最后有效应答：无");
  const double seconds = std::chrono::duration<double>(*age).count();
  return QStringLiteral("最后有效应答：%1（%2 秒前）")
      .arg(TimeWithMs(*s.lastAccepted), QString::number(std::max(seconds, 0.0), 'f', 1));
}

QString ResponseText(const ResponseTimes& r) {
  if (r.samples == 0) return QStringLiteral("未测量");
  return QStringLiteral("%1/%2/%3/%4 ms").arg(Ms(r.last), Ms(r.min), Ms(r.Mean()), Ms(r.max));
}

QString CountersLine(const InstrumentStats& s) {
  QString exception = QString::number(s.exceptions);
  if (s.lastExceptionCode)
    exception += QStringLiteral("(%1)").arg(*s.lastExceptionCode, 2, 16, QChar('0')).toUpper();
  return QStringLiteral(
             "请求 %1 · 接受 %2 · 无应答 %3 · 短帧 %4 · CRC错 %5 · 地址错 %6 · 功能码错 %7 · "
             "字节数错 %8 · 异常 %9 · 变比 %10/%11 失败 · 响应 %12")
      .arg(s.requests)
      .arg(s.accepted)
      .arg(s.nothingArrived)
      .arg(s.shortReplies)
      .arg(s.badCrc)
      .arg(s.wrongAddress)
      .arg(s.wrongFunction)
      .arg(s.wrongByteCount)
      .arg(exception)
      .arg(s.ratioFailures)
      .arg(s.ratioAttempts)
      .arg(ResponseText(s.response));
}
