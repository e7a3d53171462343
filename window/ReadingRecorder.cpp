/*
 * Turns the window's reading events into CSV rows. ReadingsShown only updates the kept captions; a
 * row is written when the form emits pollCycleFinished, which Start connects once the file is
 * open. An instrument that gave no accepted reply in a cycle therefore repeats its previous texts
 * in that row.
 */
#include "window/ReadingRecorder.h"

#include <QDateTime>
#include <QLabel>
#include <algorithm>

#include "display/Readings.h"
#include "window/TFormMain.h"

namespace {

QString CsvField(const QString& text) {
  // A decimal comma (from the user's locale) must not split a reading.
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) return text;
  QString quoted = text;
  // Inner quotes are doubled before the outer pair is added: 1,5 becomes "1,5" and a"b becomes
  // "a""b".
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}

QString LocalTimeNow() {
  const QDateTime now = QDateTime::currentDateTime();
  // Converting to a fixed offset makes the ISO text carry it, as in +02:00; a plain local time
  // prints none.
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace

// Until the first reply the labels show the design's placeholders, which are
// taken once here.
ReadingRecorder::ReadingRecorder(TFormMain& form) : QObject(&form), form_(form) {
  const auto& names = ValueLabelNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const QLabel* label = form_.ValueLabel(names[i]);
    if (label != nullptr) captions_[i] = label->text();
  }
  form_.AddReadingObserver(this);
}

ReadingRecorder::~ReadingRecorder() {
  // The form keeps a bare pointer, which must be taken off its list while form_ is still whole.
  form_.RemoveReadingObserver(this);
}

void ReadingRecorder::ReadingsShown(const ShownReadings& shown) {
  const auto& names = ValueLabelNames();
  for (const LabelText& caption : shown.captions) {
    const auto at = std::find(names.begin(), names.end(), caption.label);
    // A label outside the header's names has no column.
    if (at == names.end()) continue;
    captions_[static_cast<std::size_t>(at - names.begin())] =
        QString::fromUtf8(caption.text.data(), static_cast<qsizetype>(caption.text.size()));
  }
}

bool ReadingRecorder::Start(const QString& path, QString* error) {
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    if (error != nullptr) *error = "Cannot write " + path + ": " + file_.errorString();
    return false;
  }
  if (file_.size() == 0) WriteLine(HeaderFields());
  connect(&form_, &TFormMain::pollCycleFinished, this, &ReadingRecorder::RecordRow);
  return true;
}

QStringList ReadingRecorder::HeaderFields() {
  QStringList fields{"time"};
  for (std::string_view name : ValueLabelNames())
    fields << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
  return fields;
}

QStringList ReadingRecorder::RowFields() const {
  QStringList fields{LocalTimeNow()};
  // captions_ follows the order of ValueLabelNames, so the cells line up with HeaderFields.
  for (const QString& caption : captions_) fields << caption;
  return fields;
}

void ReadingRecorder::RecordRow() {
  WriteLine(RowFields());
}

void ReadingRecorder::WriteLine(const QStringList& fields) {
  QStringList cells;
  // Quoting is done per cell before joining, so only separators remain as bare commas.
  for (const QString& field : fields) cells << CsvField(field);
  file_.write((cells.join(',') + '\n').toUtf8());
  file_.flush();
}
