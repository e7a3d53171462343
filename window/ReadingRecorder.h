// Records the window's readings: one CSV row per completed poll cycle, the
// local time and then the 52 displayed texts, in columns named after their
// labels. Each row is flushed as it is written, so a killed program loses
// nothing it recorded.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <array>

class QLabel;
class TFormMain;

class ReadingRecorder : public QObject {
 public:
  explicit ReadingRecorder(TFormMain& form);

  // Opens `path` for appending (a header row goes first when the file is new
  // or empty) and records every poll cycle the window reports from now on.
  bool Start(const QString& path, QString* error);

  static QStringList HeaderFields();
  QStringList RowFields() const;

 private:
  void RecordRow();
  void WriteLine(const QStringList& fields);

  TFormMain& form_;
  std::array<const QLabel*, 52> labels_{};  // in header order; looked up once
  QFile file_;
};
