// The texts in which the counters are shown: the tooltip's one line, the
// diagnostics window's cells and its saved report.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "diagnostics/FrameTrace.h"
#include "diagnostics/Statistics.h"

QString SlaveTitle(Instrument i);
QString LastAcceptedText(const InstrumentStats& s, WallTime now);
// The same with the age as the window's freshness model counts it, so the
// tooltip and the age beside the title never disagree.
QString LastAcceptedText(const InstrumentStats& s, std::optional<std::chrono::milliseconds> age);
// "last/min/mean/max ms"; "≤ N ms" when replies came but none could be
// timed (`atMost`, the wait before their read); "未测量" when none came.
QString ResponseText(const ResponseTimes& r,
                     std::optional<std::chrono::microseconds> atMost = std::nullopt);
// "变比读取：1 次，失败 0 次": attempts first, then how many of them failed.
QString RatioReadsText(const InstrumentStats& s);
QString CountersLine(const InstrumentStats& s);
// "42.9 %" of the replies read, or "—" before the first.
QString SuccessRateText(const InstrumentStats& s);
// Since when the instrument fails and for how long, "10:45:01（12 秒前）":
// the time of day, the date as well once the failing has lasted a day; "—"
// while it does not fail.
QString FailingSinceText(const InstrumentStats& s, WallTime now);
QString TimeWithMs(WallTime t);
// Local time of day, "10:45:01.123"; the date is shown once, apart.
QString TimeOfDay(WallTime t);
// A frame's verdict in the words of the counters: "接受，41.0 ms", "无应答",
// "短帧：12/59 字节", "地址错误：从站 2 应答", ...; "请求" for a request.
QString VerdictText(const TracedFrame& frame);
