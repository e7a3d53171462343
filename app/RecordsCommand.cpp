/*
 * Answers the record options from the command line without a main window: it lists the stored
 * records or writes one report to a file. RunRecordsCommand creates the Qt application, finds the
 * database and opens it for reading, then hands the store to one of the two jobs. Results go to
 * standard output or the report file, messages to standard error, and the returned number is the
 * outcome.
 */
#include "app/RecordsCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "app/CommandLine.h"
#include "records/Judging.h"
#include "records/store/RecordStore.h"
#include "window/records/RecordReport.h"

namespace {

// 0 means success; a report number that finds nothing gets its own code, so a caller can tell it
// from a database or output that failed.
constexpr int kFailed = 1;
constexpr int kUnknownNumber = 2;

void PrintError(const QString& text) {
  std::fputs((text + '\n').toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

QString DatabasePath(const ProgramOptions& options) {
  return options.recordsDb.isEmpty() ? records::RecordStore::DefaultPath() : options.recordsDb;
}

// Read-only and without the lock: a running program keeps writing.
bool OpenForReading(records::RecordStore& store, const QString& path) {
  records::RecordStore::Options options;
  options.write = false;
  QString message;
  const auto access = store.Open(path, options, &message);
  if (access == records::RecordStore::Access::Closed) {
    PrintError(message);
    return false;
  }
  return true;
}

// No database yet: no records, and no report number is known.
int WithoutDatabase(const ProgramOptions& options) {
  if (options.listRecords) return 0;
  PrintError(QStringLiteral("没有报告编号为 %1 的已签发试验记录。").arg(options.reportNumber));
  return kUnknownNumber;
}

// A field of a tab-separated line: tabs and line breaks inside it become spaces.
QString Field(const std::string& text) {
  // Keeps one record to one line of six columns; a CR LF pair inside a text becomes two spaces.
  QString field = QString::fromStdString(text);
  for (QChar c : {QChar('\t'), QChar('\n'), QChar('\r')}) field.replace(c, ' ');
  return field;
}

int ListRecords(records::RecordStore& store) {
  for (const records::RecordHeader& h : store.Headers()) {
    const auto record = store.Load(h.id);
    // A record that cannot be loaded is still listed from its header, with the verdict None.
    const records::Verdict verdict =
        record ? records::JudgeRecord(*record) : records::Verdict::None;
    const QStringList fields{h.Issued() ? Field(h.reportNumber) : QStringLiteral("未签发"),
                             Field(h.model),
                             Field(h.serial),
                             Field(h.startTime),
                             Field(h.issueTime),
                             QString::fromUtf8(records::VerdictWord(verdict).data())};
    std::fputs((fields.join('\t') + '\n').toUtf8().constData(), stdout);
  }
  std::fflush(stdout);
  return 0;
}

int WriteReport(records::RecordStore& store, const ProgramOptions& options) {
  const auto id = store.FindReport(options.reportNumber.toStdString());
  if (!id) {
    PrintError(QStringLiteral("没有报告编号为 %1 的已签发试验记录。").arg(options.reportNumber));
    return kUnknownNumber;
  }
  const auto record = store.Load(*id);
  if (!record) {
    PrintError(QStringLiteral("试验记录无法读取：") + store.LastError());
    return kFailed;
  }
  QString error;
  if (WriteRecordReport(*record, store, options.reportFile, &error)) return 0;
  PrintError(error);
  return kFailed;
}

}  // namespace

bool IsRecordsCommand(const ProgramOptions& options) {
  return options.listRecords || !options.reportNumber.isEmpty();
}

int RunRecordsCommand(int argc, char** argv, const ProgramOptions& options) {
  std::unique_ptr<QCoreApplication> app;
  if (options.listRecords) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    // Fonts and layout need a graphical application; no display is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set before this constructor, which reads it.
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  const QString path = DatabasePath(options);
  // Tested before opening, so that a missing database gives an empty list and 0, not kFailed.
  if (!QFileInfo::exists(path)) return WithoutDatabase(options);
  records::RecordStore store;
  if (!OpenForReading(store, path)) return kFailed;
  // Listing wins when a report number is given as well.
  return options.listRecords ? ListRecords(store) : WriteReport(store, options);
}
