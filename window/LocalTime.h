// Local times as the program writes them: with the offset from UTC, so that
// the hour when clocks go back never reads twice alike and a file read in
// another zone still means the same instant. UTC itself is "+00:00", not "Z".
#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>

// "+08:00", "-03:30".
QString UtcOffsetText(const QDateTime& t);
// A recording's time column: "2026-12-15T16:08:33.529+08:00". The recorder
// and the trend window's export both write it, so an export reads back as a
// recording.
QString RecordingTimeText(const QDateTime& t);

// "2026-12-15 16:08:33.529" and "16:08:33.529": the texts the diagnostics
// show at every transaction and every painted trace row, so they come from
// the C library's conversion, which does not read the zone's file each time
// as QDateTime's does. The zone is looked at again once a second, so a zone
// changed while the program runs reaches these texts as soon as QDateTime's.
QString LocalDateTimeText(std::chrono::system_clock::time_point t);
QString LocalTimeOfDayText(std::chrono::system_clock::time_point t);
