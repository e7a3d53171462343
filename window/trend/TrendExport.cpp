/*
 * Turns a trend into something that can be saved: a picture with a heading and a legend painted
 * above the chart, or the rows of a time range as CSV text. InstrumentsShown supplies names for
 * Heading, whose text PictureWithHeading lays out over the chart before SavePng encodes the image.
 * SaveCsv writes a header and then lets the source push its rows through a callback that fills a
 * buffer. Both savers return false on failure and fill `error` only if it is not null; no state is
 * kept between calls.
 */
#include "window/trend/TrendExport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <cmath>
#include <cstdlib>

#include "display/history/RecordingReader.h"
#include "window/trend/TrendColours.h"

namespace trend_export {
namespace {

// ISO 8601 with milliseconds and the offset, as recordings have it, so that
// an exported file opens again as a recording.
QByteArray IsoTime(int64_t ms, int offsetS) {
  // The sign is written apart from the digits, so the split works on the absolute value: -12600 s
  // gives 210 minutes and the text "-03:30".
  const int minutes = std::abs(offsetS) / 60;
  return (QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetS)
              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
          QStringLiteral("%1%2:%3")
              .arg(offsetS < 0 ? '-' : '+')
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0')))
      .toUtf8();
}

// Only a field holding a comma, a quote or a line feed is quoted, with its inner quotes doubled:
// a"b becomes "a""b".
QByteArray CsvField(const QString& text) {
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) return text.toUtf8();
  QString quoted = text;
  quoted.replace("\"", "\"\"");
  return "\"" + quoted.toUtf8() + "\"";
}

// `columns` index source.Columns() unchecked, so each must be valid; their order here must be the
// order of the values in the rows.
QByteArray HeaderOf(const TrendSource& source, const QString& bench,
                    const std::vector<std::size_t>& columns, CsvForm form) {
  QByteArray text = "time";
  for (std::size_t c : columns) {
    const TrendColumn& column = source.Columns()[c];
    const QString unit = SiUnit(column.unit);
    // A recording is headed by labels, since history::FindColumn recognises a column by its label;
    // a spreadsheet gets the name, with the unit in brackets only when there is one.
    text += ',' + CsvField(form == CsvForm::Recording ? column.label
                           : unit.isEmpty()           ? column.name
                                                      : column.name + " (" + unit + ")");
  }
  text += "\r\n";
  if (form == CsvForm::Recording) {
    const QString program =
        QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion();
    // Key and value are quoted together as one field, so a comma in the bench name cannot split
    // it.
    text += QByteArray(history::kSourceMark.data(), history::kSourceMark.size()) + ',' +
            CsvField(QString::fromLatin1(history::kBenchKey.data(), history::kBenchKey.size()) +
                     bench) +
            ',' +
            CsvField(QString::fromLatin1(history::kProgramKey.data(), history::kProgramKey.size()) +
                     program.trimmed()) +
            "\r\n";
  }
  return text;
}

// A short write is retried for the rest, so that a full disk is reported
// with the system's own reason rather than as a count that fell short.
bool WriteAll(QIODevice& file, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const qint64 n = file.write(data.constData() + done, data.size() - done);
    // Zero counts as failure like -1; otherwise a device that accepts nothing would keep this loop
    // turning forever.
    if (n <= 0) return false;
    done += static_cast<qsizetype>(n);
  }
  return true;
}

QString SaveError(const QString& path, const QString& reason) {
  return QStringLiteral("无法保存 %1：%2").arg(path, reason);
}

}  // namespace

// A live source has one instrument whatever the columns; for a recording each column's label is
// looked up, and titles keep the order of first appearance.
QStringList InstrumentsShown(const TrendSource& source, const std::vector<std::size_t>& columns) {
  QStringList instruments;
  const auto* live = dynamic_cast<const LiveSource*>(&source);
  if (live != nullptr) return {InstrumentTitle(live->Of())};
  for (std::size_t column : columns) {
    Instrument instrument{};
    std::size_t index = 0;
    const QString title =
        history::FindColumn(source.Columns()[column].label.toStdString(), instrument, index)
            ? InstrumentTitle(instrument)
            : QString();
    // A label FindColumn does not know leaves the title empty and adds nothing.
    if (!title.isEmpty() && !instruments.contains(title)) instruments << title;
  }
  return instruments;
}

QString Heading(const QString& title, const QString& bench, const QStringList& instruments,
                const QString& from, const QString& to) {
  // One arg() call with all the texts replaces the markers in a single pass, so a "%2" inside a
  // title or bench name stays as it is.
  return QStringLiteral("%1\n试验台：%2    仪表：%3\n时间：%4 至 %5")
      .arg(title, bench, instruments.isEmpty() ? QStringLiteral("—") : instruments.join("、"), from,
           to);
}

namespace {

// The entries side by side, as many rows as they need; the height used.
int PaintLegend(QPainter& painter, const std::vector<LegendEntry>& legend, int top, int width,
                bool paint) {
  constexpr int kSample = 28, kGap = 6, kMargin = 8;
  const QFontMetrics metrics = painter.fontMetrics();
  const int row = metrics.height() + 2;
  int x = kMargin, y = top;
  for (const LegendEntry& entry : legend) {
    const int w = kSample + kGap + metrics.horizontalAdvance(entry.name) + 3 * kGap;
    // The first entry of a row never wraps, so a name wider than the picture leaves no empty row.
    // With width 200 and entries 92 wide, the second ends at 192 and still fits; the third would
    // end at 284 and wraps.
    if (x > kMargin && x + w > width - kMargin) {
      x = kMargin;
      y += row;
    }
    if (paint) {
      painter.setPen(entry.pen);
      painter.drawLine(x, y + row / 2, x + kSample, y + row / 2);
      painter.setPen(entry.pen.color());
      painter.drawText(QRect(x + kSample + kGap, y, w, row), Qt::AlignLeft | Qt::AlignVCenter,
                       entry.name);
    }
    x += w;
  }
  // `y` is the top of the last row, so that row's height is added.
  return legend.empty() ? 0 : y - top + row;
}

}  // namespace

QImage PictureWithHeading(const QPixmap& chart, const QString& heading,
                          const std::vector<LegendEntry>& legend, const QFont& font) {
  const int margin = 8;
  // Measured as painted: the Chinese lines come from a fallback font whose
  // lines are taller than the main font's.
  QImage image(chart.width(), 1, QImage::Format_RGB32);
  int headingHeight = 0;
  int legendHeight = 0;
  {
    // The block ends this painter before `image` is replaced below, as a paint device must outlive
    // the painter working on it.
    QPainter probe(&image);
    probe.setFont(font);
    headingHeight = probe
                        .boundingRect(QRect(margin, 0, chart.width() - 2 * margin, 100'000),
                                      Qt::AlignLeft | Qt::AlignTop, heading)
                        .height();
    // The dry run uses the same font and width as the real painting, so both break rows at the
    // same entries.
    legendHeight = PaintLegend(probe, legend, 0, chart.width(), false);
  }
  // The margins lie above the heading, below it and below the legend: heights of 54 and 18 put the
  // legend at 70 and the chart at 96.
  const int chartTop = headingHeight + legendHeight + 3 * margin;
  image = QImage(chart.width(), chart.height() + chartTop, QImage::Format_RGB32);
  image.fill(PlotBackground());
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(margin, margin, image.width() - 2 * margin, headingHeight),
                   Qt::AlignLeft | Qt::AlignTop, heading);
  PaintLegend(painter, legend, headingHeight + 2 * margin, image.width(), true);
  painter.drawPixmap(0, chartTop, chart);
  return image;
}

bool SavePng(const QImage& picture, const QString& path, QString* error) {
  QSaveFile file(path);
  QString reason;
  if (!file.open(QIODevice::WriteOnly)) {
    reason = file.errorString();
  } else if (!picture.save(&file, "PNG")) {
    // Encoding can fail while the file itself reports no error; the fixed text then stands in for
    // the system's reason.
    reason =
        file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("PNG 编码失败");
    file.cancelWriting();
  } else if (!file.commit()) {
    reason = file.errorString();
  }
  // An empty reason is the mark of success, so each failing branch above has to set one.
  if (reason.isEmpty()) return true;
  if (error != nullptr) *error = SaveError(path, reason);
  return false;
}

// Written in pieces as the rows come: a long recording's text is never held
// whole. A piece that cannot be written ends the save; the temporary file
// goes and the place keeps what it had.
bool SaveCsv(const TrendSource& source, const QString& bench,
             const std::vector<std::size_t>& columns, double fromMs, double toMs, CsvForm form,
             const QString& path, QString* error) {
  // The size is checked after whole rows, so a piece may run somewhat past 1,048,576 bytes.
  constexpr qsizetype kPiece = 1 << 20;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error != nullptr) *error = SaveError(path, file.errorString());
    return false;
  }
  QByteArray text = HeaderOf(source, bench, columns, form);
  bool written = true;
  const auto flush = [&file, &text, &written] {
    // After a failed write nothing more is written, but the text is still cleared, so memory stays
    // bounded while the source goes on delivering rows.
    written = written && WriteAll(file, text);
    text.clear();
  };
  source.Rows(fromMs, toMs, columns, [&](int64_t timeMs, const std::vector<double>& values) {
    // The offset is asked for each row, so a change of offset within the range shows from the row
    // where it happens.
    text += IsoTime(timeMs, source.OffsetAt(static_cast<double>(timeMs)));
    for (double v : values) {
      text += ',';
      // NaN and infinity leave the cell empty but keep its comma, so later values stay in their
      // columns: 1, NaN, 2 gives ",1,,2".
      if (std::isfinite(v)) text += QByteArray::number(v, 'g', 12);
    }
    text += "\r\n";
    if (text.size() >= kPiece) flush();
  });
  // Writes the last partial piece, or the header alone when the range has no rows.
  flush();
  if (!written) {
    // Read before cancelWriting(), which sets an error of its own over the system's reason.
    const QString reason = file.errorString();
    file.cancelWriting();
    file.commit();  // removes the temporary file
    if (error != nullptr) *error = SaveError(path, reason);
    return false;
  }
  if (file.commit()) return true;
  if (error != nullptr) *error = SaveError(path, file.errorString());
  return false;
}

QString DefaultFileName(const QString& title, const QString& bench, const QString& suffix) {
  // Separators in the bench name would otherwise point the path at another folder: "A/B:1" becomes
  // "A_B_1".
  QString safeBench = bench;
  for (QChar& c : safeBench)
    if (c == '/' || c == '\\' || c == ':' || c.category() == QChar::Other_Control) c = '_';
  return QStringLiteral("趋势-%1-%2-%3.%4")
      .arg(QFileInfo(title).completeBaseName(), safeBench,
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
}

}  // namespace trend_export
