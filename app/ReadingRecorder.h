// Records the window's readings: one CSV row per completed poll cycle, the
// local time, the 52 displayed texts in columns named after their labels, and
// one state column per instrument ("live", "stale", "none": the window's
// freshness model). Only live figures are written; a stale or never-read
// instrument's cells are empty, so a row never repeats an old reading or
// passes the design's placeholders off as one. A file begun before the state
// columns existed is continued in its own shape, with the same empty cells.
// Each row is flushed as
// it is written, so a killed program loses nothing it recorded. A row that
// cannot be written (a full disk, a failing device) ends the recording: what
// part of that row reached the file is cut off again and the operator is told
// once, in a message box and on standard error. The cut is measured on the
// file as it is at that moment, not on what the recorder wrote earlier: log
// rotation may have emptied the file (copytruncate) or another program may
// append to it, and nothing but the recorder's own broken row is taken back.
// A new file names what made it on the line after its header: the bench and
// the program with its version (history::kSourceMark); a file begun without
// that line is continued without it.
// A file rotated away (emptied in place, or moved and perhaps made anew)
// starts again with its header before the next row.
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

  // The bench and program the source line names; set before Start.
  void SetSource(const QString& bench, const QString& program);

  // Opens `path` for appending (a header row and the source line go first
  // when the file is new or empty) and records every poll cycle the window
  // reports from now on.
  bool Start(const QString& path, QString* error);

  static QStringList HeaderFields();
  QStringList SourceFields() const;
  // Whether the rows carry the state columns (a file begun without them does not).
  bool WritesStates() const { return writesStates_; }
  QStringList RowFields() const;
  bool IsRecording() const { return file_.isOpen(); }

 private:
  void RecordRow();
  // Before a row: a rotated file is started again (false: the recording stopped).
  bool FollowRotation();
  bool StartAgain();
  // Whether the file's name still leads to the open file.
  bool StillAtItsPath() const;
  // The header of the rows this recording writes.
  QStringList CurrentHeader() const;
  bool WriteLine(const QStringList& fields);
  // The file's size as the system has it now; -1 when it has none (a pipe).
  qint64 RealSize() const;
  void StopOnWriteFailure(const QString& reason, qint64 rowStart, qint64 written);

  TFormMain& form_;
  std::array<QString, 52> captions_;  // in header order
  std::array<Instrument, 52> instrumentOf_{};
  bool writesStates_ = true;
  QString bench_, program_;
  QFile file_;
};
