#include "window/ReadingRecorder.h"

#include <QDateTime>
#include <QLabel>

#include "display/Readings.h"
#include "window/TFormMain.h"

namespace {

QString CsvField(const QString& text) {
  // A decimal comma (from the user's locale) must not split a reading.
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) return text;
  QString quoted = text;
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}

QString LocalTimeNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace

ReadingRecorder::ReadingRecorder(TFormMain& form) : QObject(&form), form_(form) {
  const auto& names = ValueLabelNames();
  for (std::size_t i = 0; i < names.size(); ++i) labels_[i] = form_.ValueLabel(names[i]);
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
  for (const QLabel* label : labels_) fields << (label != nullptr ? label->text() : QString());
  return fields;
}

void ReadingRecorder::RecordRow() {
  WriteLine(RowFields());
}

void ReadingRecorder::WriteLine(const QStringList& fields) {
  QStringList cells;
  for (const QString& field : fields) cells << CsvField(field);
  file_.write((cells.join(',') + '\n').toUtf8());
  file_.flush();
}
