#include "app/NamedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "app/CommandLine.h"

namespace {

// Opened as the recorder and the trace open it later (appended to, or only
// written when it is a device or a pipe); a file the check creates is
// removed again, so a start that fails later leaves nothing behind.
QString CheckWritable(const QString& path) {
  const QFileInfo info(path);
  const bool existed = info.exists();
  const QIODevice::OpenMode append =
      existed && !info.isFile() ? QIODevice::NotOpen : QIODevice::Append;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | append)) {
    return "Cannot write " + path + ": " + file.errorString() + "\n";
  }
  file.close();
  if (!existed) file.remove();
  return {};
}

// A directory opens for reading but holds no file to read.
QString CheckReadable(const QString& path, const QString& what) {
  if (QFileInfo(path).isDir())
    return "Cannot read the " + what + " '" + path + "': Is a directory.\n";
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return "Cannot read the " + what + " '" + path + "': " + file.errorString() + ".\n";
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
      {options.mqttPasswordFile, QStringLiteral("MQTT password file")},
      {options.mqttCaFile, QStringLiteral("MQTT CA file")}};
  for (const auto& [path, what] : readable) {
    if (path.isEmpty()) continue;
    if (QString error = CheckReadable(path, what); !error.isEmpty()) return error;
  }
  return {};
}
