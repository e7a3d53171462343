// The texts in which the counters are shown: the tooltip's one line, the
// diagnostics window's cells and its saved report.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "diagnostics/Statistics.h"

QString SlaveTitle(Instrument i);
QString LastAcceptedText(const InstrumentStats& s, WallTime now);
// The same with the age as the window's freshness model counts it, so the
// tooltip and the age beside the title never disagree.
QString LastAcceptedText(const InstrumentStats& s, std::optional<std::chrono::milliseconds> age);
QString ResponseText(const ResponseTimes& r);  // "last/min/mean/max ms" or "未测量"
QString CountersLine(const InstrumentStats& s);
QString TimeWithMs(WallTime t);
