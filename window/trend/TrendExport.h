// What a trend window saves: its picture under a heading (title, bench,
// instruments, time range) and the shown range of its quantities as CSV,
// readable as a recording. Both saves go through a temporary file beside the
// target that replaces it only when whole; on failure `error` says why (in
// Chinese, with the system's reason).
#pragma once

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

#include "window/trend/TrendSource.h"

namespace trend_export {

// The instruments the heading names: the live source's own, or those of the
// ticked columns of a recording, each once.
QStringList InstrumentsShown(const TrendSource& source, const std::vector<std::size_t>& columns);

QString Heading(const QString& title, const QString& bench, const QStringList& instruments,
                double fromMs, double toMs);

// `chart` below `heading`, in `font`, on white.
QImage PictureWithHeading(const QPixmap& chart, const QString& heading, const QFont& font);

bool SavePng(const QImage& picture, const QString& path, QString* error);

// The rows of `columns` within [fromMs, toMs], unthinned, as a recording.
bool SaveCsv(const TrendSource& source, const std::vector<std::size_t>& columns, double fromMs,
             double toMs, const QString& path, QString* error);

// A file name with the trend and the date and time, for the save dialogs.
QString DefaultFileName(const QString& title, const QString& suffix);

}  // namespace trend_export
