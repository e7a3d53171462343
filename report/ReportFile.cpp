#include "report/ReportFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace report {

namespace {

QString CannotCreate(const QString& path, const QString& reason) {
  return QStringLiteral("无法创建报告文件 %1：%2").arg(path, reason);
}

QString CannotWrite(const QString& path, const QString& reason) {
  return QStringLiteral("报告未能写入 %1：%2（磁盘可能已满）").arg(path, reason);
}

// Why a write fell short: the system's reason, or how much got through
// when the system gave none (a short write is no error to it).
QString ShortWriteReason(const QFileDevice& file, qint64 written, qint64 size) {
  if (written < 0 || file.error() != QFileDevice::NoError) return file.errorString();
  return QStringLiteral("只写入了 %1 字节，共 %2 字节").arg(written).arg(size);
}

QString WriteThrough(const QByteArray& bytes, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return CannotCreate(path, file.errorString());
  const qint64 written = file.write(bytes);
  if (written != bytes.size())
    return CannotWrite(path, ShortWriteReason(file, written, bytes.size()));
  if (!file.flush()) return CannotWrite(path, file.errorString());
  return {};
}

QString WriteWhole(const QByteArray& bytes, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return CannotCreate(path, file.errorString());
  // A short write (a full disk, a file size limit) is no error to the
  // file; it is checked here, and the part written is removed unrenamed.
  const qint64 written = file.write(bytes);
  if (written != bytes.size()) {
    const QString reason = ShortWriteReason(file, written, bytes.size());
    file.cancelWriting();
    return CannotWrite(path, reason);
  }
  if (!file.commit()) return CannotWrite(path, file.errorString());
  return {};
}

}  // namespace

QString SaveReportFile(const QByteArray& bytes, const QString& path) {
  if (path.trimmed().isEmpty()) return QStringLiteral("未指定报告文件");
  const QFileInfo target(path);
  if (target.isDir()) return CannotCreate(path, QStringLiteral("这是一个目录"));
  if (target.exists() && !target.isFile()) return WriteThrough(bytes, path);
  return WriteWhole(bytes, path);
}

}  // namespace report
