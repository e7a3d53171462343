/*
 * Opens an output file in a mode chosen from what the path names.
 */
#include "window/OutputFile.h"

#include <QFileInfo>

bool OpenOutputFile(QFile& file, const QString& path, QString* error) {
  file.setFileName(path);
  const QFileInfo info(path);
  // A missing path gets Append too; NotOpen is zero and adds no flag.
  const QIODevice::OpenMode append =
      info.exists() && !info.isFile() ? QIODevice::NotOpen : QIODevice::Append;
  if (file.open(QIODevice::WriteOnly | append | QIODevice::Unbuffered)) return true;
  if (error != nullptr) *error = QStringLiteral("无法写入 %1：%2").arg(path, file.errorString());
  return false;
}
