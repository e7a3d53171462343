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

QString WriteThrough(const QByteArray& bytes, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return CannotCreate(path, file.errorString());
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    return CannotWrite(path, file.errorString());
  }
  return {};
}

QString WriteWhole(const QByteArray& bytes, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return CannotCreate(path, file.errorString());
  file.write(bytes);
  // A failed write is kept by the file and makes commit() fail; the part
  // written so far is removed with it.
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
