#include "diagnostics/ui/TraceSinks.h"

#include <cstdio>

#include "window/OutputFile.h"

Q_LOGGING_CATEGORY(lcFrames, "rm4620.frames", QtWarningMsg)

bool CategorySink::Wanted() const {
  return lcFrames().isDebugEnabled();
}

void CategorySink::Write(const std::string& line) {
  qCDebug(lcFrames).noquote() << QString::fromStdString(line);
}

bool FileSink::Open(const QString& path, QString* error) {
  return OpenOutputFile(file_, path, error);
}

// Unbuffered: each line reaches the system as it is written, so a trace of
// a program that is killed ends with its last frame.
void FileSink::Write(const std::string& line) {
  if (!file_.isOpen()) return;
  std::string withEnd = line;
  withEnd += '\n';
  if (file_.write(withEnd.data(), qint64(withEnd.size())) == qint64(withEnd.size())) return;
  // A trace that cannot be written (a full disk) ends as a recording does:
  // the operator's work goes on, and the reason is told once, on standard
  // error and to the operator.
  const QString message =
      QStringLiteral("帧记录已停止：无法写入 %1：%2").arg(file_.fileName(), file_.errorString());
  file_.close();
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  if (onFailure_) onFailure_(message);
}
