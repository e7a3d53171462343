// Records the window's readings: one CSV row per completed poll cycle, the
// local time and then the 52 displayed texts, in columns named after their
// labels. The texts are the captions the window is given for each accepted
// reply (the design's placeholders until the first). Each row is flushed as
// it is written, so a killed program loses nothing it recorded.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <array>

#include "display/ReadingEvents.h"

class TFormMain;

class ReadingRecorder : public QObject, public ReadingObserver {
 public:
  explicit ReadingRecorder(TFormMain& form);
  ~ReadingRecorder() override;

  // ReadingObserver: keeps the captions for the next row.
  void ReadingsShown(const ShownReadings& shown) override;

  // Opens `path` for appending (a header row goes first when the file is new
  // or empty) and records every poll cycle the window reports from now on.
  bool Start(const QString& path, QString* error);

  static QStringList HeaderFields();
  QStringList RowFields() const;

 private:
  void RecordRow();
  void WriteLine(const QStringList& fields);

  TFormMain& form_;
  std::array<QString, 52> captions_;  // in header order
  QFile file_;
};
