// What a trend window saves: its picture under a heading (title, bench,
// instruments, time range) and the shown range of its quantities as CSV,
// readable as a recording. Both saves go through a temporary file beside the
// target that replaces it only when whole; on failure `error` says why (in
// Chinese, with the system's reason).
#pragma once

#include <QFont>
#include <QImage>
#include <QPen>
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

// `from` and `to` as shown, with their UTC offset.
QString Heading(const QString& title, const QString& bench, const QStringList& instruments,
                const QString& from, const QString& to);

struct LegendEntry {
  QString name;
  QPen pen;
};

// `chart` below `heading` and a legend (a sample of each line and its
// name), in `font`, on white.
QImage PictureWithHeading(const QPixmap& chart, const QString& heading,
                          const std::vector<LegendEntry>& legend, const QFont& font);

bool SavePng(const QImage& picture, const QString& path, QString* error);

enum class CsvForm {
  // As --record writes it, with the bench's source line: opens again as a recording.
  Recording,
  // For spreadsheets: a header of names with SI units ("Pa (kW)"), the time
  // in ISO 8601 with its offset, plain numbers with a dot, empty cells for
  // gaps, nothing else.
  Spreadsheet,
};

// The rows of `columns` within [fromMs, toMs], unthinned, each at the time
// and offset the source shows it with; the source line names `bench`.
bool SaveCsv(const TrendSource& source, const QString& bench,
             const std::vector<std::size_t>& columns, double fromMs, double toMs, CsvForm form,
             const QString& path, QString* error);

// A file name with the trend, the bench and the date and time, for the save
// dialogs; characters no file name can hold become "_".
QString DefaultFileName(const QString& title, const QString& bench, const QString& suffix);

}  // namespace trend_export
