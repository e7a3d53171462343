// Local times as the program writes them: with the offset from UTC, so that
// the hour when clocks go back never reads twice alike and a file read in
// another zone still means the same instant. UTC itself is "+00:00", not "Z".
#pragma once

#include <QDateTime>
#include <QString>

// "+08:00", "-03:30".
QString UtcOffsetText(const QDateTime& t);
// A recording's time column: "2026-12-15T16:08:33.529+08:00". The recorder
// and the trend window's export both write it, so an export reads back as a
// recording.
QString RecordingTimeText(const QDateTime& t);
