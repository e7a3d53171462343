#include "app/NamedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "app/CommandLine.h"
#include "window/OutputFile.h"

namespace {

// Opened as the recorder and the trace open it later; a file the check
// creates is removed again, so a start that fails later leaves nothing behind.
QString CheckWritable(const QString& path) {
  const bool existed = QFileInfo::exists(path);
  QFile file;
  QString error;
  if (!OpenOutputFile(file, path, &error)) return error + '\n';
  file.close();
  if (!existed) file.remove();
  return {};
}

// A directory opens for reading but holds no file to read.
QString CheckReadable(const QString& path, const QString& what) {
  if (QFileInfo(path).isDir())
    return QStringLiteral("无法读取%1 '%2'：Is a directory\n").arg(what, path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return QStringLiteral("无法读取%1 '%2'：%3\n").arg(what, path, file.errorString());
  }
  return {};
}

}  // namespace

QString CheckNamedFiles(const ProgramOptions& options) {
  for (const QString& path : {options.recordFile, options.traceFile}) {
    if (path.isEmpty()) continue;
    if (QString error = CheckWritable(path); !error.isEmpty()) return error;
  }
  const std::pair<QString, QString> readable[] = {
      {options.mqttPasswordFile, QStringLiteral(" MQTT 密码文件")},
      {options.mqttCaFile, QStringLiteral(" MQTT CA 文件")}};
  for (const auto& [path, what] : readable) {
    if (path.isEmpty()) continue;
    if (QString error = CheckReadable(path, what); !error.isEmpty()) return error;
  }
  return {};
}
