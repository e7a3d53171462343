// Where trace lines go besides the diagnostics window: the logging category
// rm4620.frames (off unless QT_LOGGING_RULES switches it on) and a --trace
// file, appended to and flushed per frame.
#pragma once

#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <functional>

#include "diagnostics/LineDiagnostics.h"

Q_DECLARE_LOGGING_CATEGORY(lcFrames)

class CategorySink final : public TraceSink {
 public:
  bool Wanted() const override;
  void Write(const std::string& line) override;
};

class FileSink final : public TraceSink {
 public:
  // Receives, once, the message of a trace that could not be written.
  using FailureSink = std::function<void(const QString& message)>;

  // Opens `path` for appending; false with a message in `error`.
  bool Open(const QString& path, QString* error);
  void SetFailureSink(FailureSink sink) { onFailure_ = std::move(sink); }
  void Write(const std::string& line) override;

 private:
  QFile file_;
  FailureSink onFailure_;
};
