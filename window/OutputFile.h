// Files the program writes as it runs (the readings recording, the frame
// trace), all opened by one rule so that the start-up check, the recorder
// and the trace agree on what can be written.
#pragma once

#include <QFile>
#include <QString>

// Opens `path` for writing at its end: a file is appended to; a device or a
// pipe (--record /dev/stdout, --trace /dev/stderr) cannot be appended to and
// is only written. Unbuffered, so every line reaches the system as it is
// written and a full disk is noticed at that line, not at a later flush.
// On failure `error` (when given) reads "无法写入 <path>：<system reason>".
bool OpenOutputFile(QFile& file, const QString& path, QString* error);
