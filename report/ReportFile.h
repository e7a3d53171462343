// Puts a finished report's bytes at a path: a regular file only ever whole
// (written beside it and renamed over it), a device or a pipe written
// straight through, since renaming over one would replace it with a file.
#pragma once

#include <QByteArray>
#include <QString>

namespace report {

// Empty when the bytes are all at `path`; otherwise why not, in Chinese,
// naming the path. A failure leaves a regular file as it was, or absent.
QString SaveReportFile(const QByteArray& bytes, const QString& path);

}  // namespace report
