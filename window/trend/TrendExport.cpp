#include "window/trend/TrendExport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <cmath>

#include "window/LocalTime.h"

namespace trend_export {
namespace {

QString LocalTime(double ms, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toString(format);
}

// As recordings have it, so that an exported file opens again as a recording.
QString RecordingTime(int64_t ms) {
  return RecordingTimeText(QDateTime::fromMSecsSinceEpoch(ms));
}

// A short write is retried for the rest, so that a full disk is reported
// with the system's own reason rather than as a count that fell short.
bool WriteAll(QIODevice& file, const QByteArray& data) {
  qsizetype done = 0;
  while (done < data.size()) {
    const qint64 n = file.write(data.constData() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<qsizetype>(n);
  }
  return true;
}

QString SaveError(const QString& path, const QString& reason) {
  return QStringLiteral("无法保存 %1：%2").arg(path, reason);
}

}  // namespace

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
    if (!title.isEmpty() && !instruments.contains(title)) instruments << title;
  }
  return instruments;
}

QString Heading(const QString& title, const QString& bench, const QStringList& instruments,
                double fromMs, double toMs) {
  const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
  return QStringLiteral("%1\n试验台：%2    仪表：%3\n时间：%4 至 %5")
      .arg(title, bench, instruments.isEmpty() ? QStringLiteral("—") : instruments.join("、"),
           LocalTime(fromMs, format), LocalTime(toMs, format));
}

QImage PictureWithHeading(const QPixmap& chart, const QString& heading, const QFont& font) {
  const int margin = 8;
  // Measured as painted: the Chinese lines come from a fallback font whose
  // lines are taller than the main font's.
  QImage image(chart.width(), 1, QImage::Format_RGB32);
  int headingHeight = 0;
  {
    QPainter probe(&image);
    probe.setFont(font);
    headingHeight = probe
                        .boundingRect(QRect(margin, 0, chart.width() - 2 * margin, 100'000),
                                      Qt::AlignLeft | Qt::AlignTop, heading)
                        .height();
  }
  image = QImage(chart.width(), chart.height() + headingHeight + 2 * margin, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(margin, margin, image.width() - 2 * margin, headingHeight),
                   Qt::AlignLeft | Qt::AlignTop, heading);
  painter.drawPixmap(0, headingHeight + 2 * margin, chart);
  return image;
}

bool SavePng(const QImage& picture, const QString& path, QString* error) {
  QSaveFile file(path);
  QString reason;
  if (!file.open(QIODevice::WriteOnly)) {
    reason = file.errorString();
  } else if (!picture.save(&file, "PNG")) {
    reason =
        file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("PNG 编码失败");
    file.cancelWriting();
  } else if (!file.commit()) {
    reason = file.errorString();
  }
  if (reason.isEmpty()) return true;
  if (error != nullptr) *error = SaveError(path, reason);
  return false;
}

// Written in pieces as the rows come: a long recording's text is never held
// whole. A piece that cannot be written ends the save; the temporary file
// goes and the place keeps what it had.
bool SaveCsv(const TrendSource& source, const std::vector<std::size_t>& columns, double fromMs,
             double toMs, const QString& path, QString* error) {
  constexpr qsizetype kPiece = 1 << 20;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error != nullptr) *error = SaveError(path, file.errorString());
    return false;
  }
  QByteArray text = "time";
  for (std::size_t c : columns) text += ',' + source.Columns()[c].label.toUtf8();
  text += "\r\n";
  bool written = true;
  const auto flush = [&file, &text, &written] {
    written = written && WriteAll(file, text);
    text.clear();
  };
  source.Rows(fromMs, toMs, columns, [&](int64_t timeMs, const std::vector<double>& values) {
    text += RecordingTime(timeMs).toUtf8();
    for (double v : values) {
      text += ',';
      if (std::isfinite(v)) text += QByteArray::number(v, 'g', 12);
    }
    text += "\r\n";
    if (text.size() >= kPiece) flush();
  });
  flush();
  if (!written) {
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

QString DefaultFileName(const QString& title, const QString& suffix) {
  return QStringLiteral("趋势-%1-%2.%3")
      .arg(QFileInfo(title).completeBaseName(),
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
}

}  // namespace trend_export
