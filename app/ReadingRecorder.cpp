#include "app/ReadingRecorder.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "display/Freshness.h"
#include "display/Readings.h"
#include "display/history/ReadingHistory.h"
#include "display/history/RecordingReader.h"
#include "window/LocalTime.h"
#include "window/OutputFile.h"
#include "window/TFormMain.h"

namespace {

QString CsvField(const QString& text) {
  // A decimal comma (from the user's locale) must not split a reading.
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) return text;
  QString quoted = text;
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}

// What the operator's clock showed, with its offset from UTC.
QString LocalTimeNow() {
  return RecordingTimeText(QDateTime::currentDateTime());
}

// The header of an existing file: whether it already has the state columns.
bool HeaderHasStates(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;
  const QString header = QString::fromUtf8(file.readLine()).trimmed();
  return header.split(',').contains(QString::fromStdString(history::StateColumnName({})));
}

}  // namespace

ReadingRecorder::ReadingRecorder(TFormMain& form) : QObject(&form), form_(form) {
  const auto& names = ValueLabelNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t column = 0;
    history::FindColumn(names[i], instrumentOf_[i], column);
  }
  form_.AddReadingObserver(this);
}

ReadingRecorder::~ReadingRecorder() {
  form_.RemoveReadingObserver(this);
}

void ReadingRecorder::ReadingsShown(const ShownReadings& shown) {
  const auto& names = ValueLabelNames();
  for (const LabelText& caption : shown.captions) {
    const auto at = std::find(names.begin(), names.end(), caption.label);
    if (at == names.end()) continue;
    captions_[static_cast<std::size_t>(at - names.begin())] =
        QString::fromUtf8(caption.text.data(), static_cast<qsizetype>(caption.text.size()));
  }
}

bool ReadingRecorder::Start(const QString& path, QString* error) {
  if (!OpenOutputFile(file_, path, error)) return false;
  const bool empty = file_.size() == 0;
  writesStates_ = empty || HeaderHasStates(path);
  connect(&form_, &TFormMain::pollCycleFinished, this, &ReadingRecorder::RecordRow);
  if (empty && WriteLine(HeaderFields())) WriteLine(SourceFields());
  return true;
}

void ReadingRecorder::SetSource(const QString& bench, const QString& program) {
  bench_ = bench;
  program_ = program;
}

QStringList ReadingRecorder::SourceFields() const {
  const auto text = [](std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  };
  return {text(history::kSourceMark), text(history::kBenchKey) + bench_,
          text(history::kProgramKey) + program_};
}

QStringList ReadingRecorder::HeaderFields() {
  QStringList fields{"time"};
  for (std::string_view name : ValueLabelNames())
    fields << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    fields << QString::fromStdString(history::StateColumnName(static_cast<Instrument>(i)));
  return fields;
}

QStringList ReadingRecorder::RowFields() const {
  QStringList fields{LocalTimeNow()};
  const FreshnessModel& freshness = form_.Freshness();
  for (std::size_t i = 0; i < captions_.size(); ++i)
    fields << (freshness.State(instrumentOf_[i]) == Freshness::Live ? captions_[i] : QString());
  if (!writesStates_) return fields;
  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    const std::string_view word = FreshnessWord(freshness.State(static_cast<Instrument>(i)));
    fields << QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
  }
  return fields;
}

void ReadingRecorder::RecordRow() {
  if (!file_.isOpen()) return;
  if (!FollowRotation()) return;
  WriteLine(RowFields());
}

// Log rotation under a running recording: a file emptied in place
// (copytruncate), or moved away with or without a new one made in its
// place, starts again with the header of the rows written now, so that
// every file of the rotation reads on its own. Checked before each row, so
// no row goes to a file that has left its name, and none is split.
bool ReadingRecorder::FollowRotation() {
  const qint64 size = RealSize();
  if (size < 0) return true;  // a device or a pipe does not rotate
  if (!StillAtItsPath()) {
    const QString path = file_.fileName();
    file_.close();
    if (!OpenOutputFile(file_, path, nullptr)) {
      StopOnWriteFailure(file_.errorString(), -1, 0);
      return false;
    }
    return file_.size() > 0 || StartAgain();
  }
  return size > 0 || StartAgain();
}

// A file of the current shape names its source after the header, as a new
// one does; one of the older shape goes on without.
bool ReadingRecorder::StartAgain() {
  if (!WriteLine(CurrentHeader())) return false;
  return !writesStates_ || WriteLine(SourceFields());
}

bool ReadingRecorder::StillAtItsPath() const {
  struct stat opened {};
  struct stat named {};
  if (::fstat(file_.handle(), &opened) != 0) return true;
  if (::stat(QFile::encodeName(file_.fileName()).constData(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

QStringList ReadingRecorder::CurrentHeader() const {
  QStringList fields = HeaderFields();
  if (!writesStates_) fields.resize(fields.size() - static_cast<qsizetype>(kInstrumentCount));
  return fields;
}

bool ReadingRecorder::WriteLine(const QStringList& fields) {
  QStringList cells;
  for (const QString& field : fields) cells << CsvField(field);
  const QByteArray line = (cells.join(',') + '\n').toUtf8();
  // Appending puts the row at the file's end as it is now, whatever was
  // written before.
  const qint64 rowStart = RealSize();
  // A short write (the disk filled in the middle of the row) is followed up
  // until the system says why it stopped.
  qint64 done = 0;
  while (done < line.size()) {
    const qint64 n = file_.write(line.constData() + done, line.size() - done);
    if (n <= 0) break;
    done += n;
  }
  if (done == line.size()) return true;
  StopOnWriteFailure(file_.errorString(), rowStart, done);
  return false;
}

qint64 ReadingRecorder::RealSize() const {
  struct stat info {};
  if (file_.isSequential() || ::fstat(file_.handle(), &info) != 0) return -1;
  return static_cast<qint64>(info.st_size);
}

void ReadingRecorder::StopOnWriteFailure(const QString& reason, qint64 rowStart, qint64 written) {
  disconnect(&form_, &TFormMain::pollCycleFinished, this, &ReadingRecorder::RecordRow);
  // What part of the row reached the file is taken back, so that the file
  // ends with a complete line; but only when the file ends with exactly that
  // part: had anything else written to it meanwhile, the cut would take
  // someone else's bytes.
  file_.unsetError();
  const qint64 size = RealSize();
  bool leftAsItIs = false;
  if (written > 0 && rowStart >= 0) {
    if (size == rowStart + written) {
      file_.resize(rowStart);
    } else {
      leftAsItIs = true;
    }
  }
  file_.close();
  QString message = QStringLiteral("记录已停止：无法写入 %1：%2").arg(file_.fileName(), reason);
  if (leftAsItIs) message += QStringLiteral("（其间另一个程序改动了这个文件，文件末尾保持原样）");
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  // Shown once the poll cycle that reported the row has ended, so that the
  // box's own loop does not run inside the cycle.
  QMetaObject::invokeMethod(
      &form_, [form = &form_, message] { form->ShowError(message.toStdString()); },
      Qt::QueuedConnection);
}
