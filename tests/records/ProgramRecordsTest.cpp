// The programs with their records' database: whatever state the file is
// in, polling goes on and the operator is told with the path; --records
// and --report read it without a display or a port.
#include <signal.h>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/records/StoreFixture.h"
#include "tests/support/ProgramProcess.h"
#include "tests/tools/SimHarness.h"

namespace records {
namespace {

QString ProgramPath() {
  return QString(RM4620_PROGRAM_DIR) + "/RM4620";
}

QString MonitoredProgramPath() {
  return QString(RM4620_PROGRAM_DIR) + "/RM4620U";
}

// No display at all: neither DISPLAY nor a platform is given.
QProcessEnvironment NoDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

int RowsOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(file.readAll().count('\n'));
}

struct FileState {
  const char* name;
  void (*prepare)(const QString& db);  // runs after a whole database was written
  const char* said;
};

void PrintTo(const FileState& c, std::ostream* os) {
  *os << c.name;
}

class DatabaseAtStart : public StoreTest, public testing::WithParamInterface<FileState> {};

TEST_P(DatabaseAtStart, PollingGoesOnAndTheOperatorIsTold) {
  {
    RecordStore store;
    OpenWritable(store);
    FilledRecord(store);
  }
  GetParam().prepare(DbPath());
  // Another program's lock, held by this process for the test's length.
  QLockFile otherProgram(DbPath() + ".lock");
  if (QString(GetParam().name) == "SecondProgram") {
    ASSERT_TRUE(otherProgram.tryLock(0));
  }
  const QByteArray before = FileHash(DbPath());

  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--seed", "5"}));
  const QString readings = dir_.filePath("readings.csv");
  // RM4620U: its reads wait for the whole reply, so a loaded machine does not
  // stop its refreshing the way a late reply stops RM4620's.
  QProcess program;
  ASSERT_TRUE(StartProgram(program, MonitoredProgramPath(),
                           {"--port", QString::fromStdString(sim.PtyPath()), "--connect",
                            "--auto-refresh", "--record", readings, "--records-db", DbPath()}));
  for (int wait = 0; wait < 300 && RowsOf(readings) < 4; ++wait) program.waitForFinished(100);
  EXPECT_GE(RowsOf(readings), 4) << "polling stopped";
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  const QString err = QString::fromLocal8Bit(program.readAllStandardError());
  EXPECT_TRUE(err.contains(QString::fromUtf8(GetParam().said))) << err.toStdString();
  EXPECT_TRUE(err.contains(DbPath())) << err.toStdString();
  EXPECT_EQ(FileHash(DbPath()), before);
  EXPECT_EQ(sim.Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseAtStart,
    testing::Values(FileState{"Damaged",
                              [](const QString& db) {
                                QFile f(db);
                                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                                f.seek(4096);
                                f.write(QByteArray(16, '\xff'));
                              },
                              "已损坏"},
                    FileState{"NewerSchema",
                              [](const QString& db) {
                                ASSERT_EQ(Sqlite(db, "PRAGMA user_version = 7").exitCode, 0);
                              },
                              "较新的程序"},
                    FileState{"SecondProgram", [](const QString&) {}, "另一个程序"}),
    [](const testing::TestParamInfo<FileState>& info) { return info.param.name; });

class RecordsCommand : public StoreTest {
 protected:
  QProcess& Run(const QStringList& args) {
    process_.setProcessEnvironment(NoDisplay());
    process_.start(ProgramPath(), args);
    EXPECT_TRUE(process_.waitForFinished(60000));
    out_ = QString::fromUtf8(process_.readAllStandardOutput());
    err_ = QString::fromLocal8Bit(process_.readAllStandardError());
    return process_;
  }
  QProcess process_;
  QString out_, err_;
};

TEST_F(RecordsCommand, ListsEveryRecordTabSeparated) {
  {
    RecordStore store;
    OpenWritable(store);
    ASSERT_TRUE(store.Issue(FilledRecord(store), "20261217", "2026-12-17T10:00:00.000+08:00"));
    FilledRecord(store, 1, "SN\t0002");
  }
  Run({"--records", "--records-db", DbPath()});
  EXPECT_EQ(process_.exitCode(), 0) << err_.toStdString();
  const QStringList lines = out_.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << out_.toStdString();
  EXPECT_EQ(
      lines[0].split('\t'),
      (QStringList{"RM4620-01-20261217-001", "KYN28-12", "SN-0001", "2026-12-17T09:00:00.000+08:00",
                   "2026-12-17T10:00:00.000+08:00", QStringLiteral("合格")}));
  // A tab in a field cannot shift the columns.
  EXPECT_EQ(lines[1].split('\t'),
            (QStringList{QStringLiteral("未签发"), "KYN28-12", "SN 0002",
                         "2026-12-17T09:00:00.000+08:00", "", QStringLiteral("合格")}));
}

TEST_F(RecordsCommand, AnUnknownNumberEndsWithTwo) {
  {
    RecordStore store;
    OpenWritable(store);
    FilledRecord(store);  // open, not issued: it has no report
  }
  const QString pdf = dir_.filePath("report.pdf");
  Run({"--report", "RM4620-01-20261217-009", pdf, "--records-db", DbPath()});
  EXPECT_EQ(process_.exitCode(), 2);
  EXPECT_TRUE(
      err_.contains(QStringLiteral("没有报告编号为 RM4620-01-20261217-009 的已签发试验记录")))
      << err_.toStdString();
  EXPECT_FALSE(QFile::exists(pdf));
  // Without any database there are no records and no report numbers.
  Run({"--records", "--records-db", dir_.filePath("none.sqlite")});
  EXPECT_EQ(process_.exitCode(), 0);
  EXPECT_TRUE(out_.isEmpty());
  EXPECT_FALSE(QFile::exists(dir_.filePath("none.sqlite")));
  Run({"--report", "X-1", pdf, "--records-db", dir_.filePath("none.sqlite")});
  EXPECT_EQ(process_.exitCode(), 2);
}

// The report of a record with a silent instrument, read back by poppler's
// readers: the number, the device, 未测得 for the silent instrument, the
// end mark, the font embedded.
TEST_F(RecordsCommand, WritesTheReportOfAnIssuedRecord) {
  std::string number;
  {
    RecordStore store;
    OpenWritable(store);
    const auto id = store.CreateRecord(SampleHeader("SN-7731"));
    ASSERT_TRUE(id);
    const auto step = store.AddStep(*id, {0, "合闸操作 DC 220 V", {{"lbl_U", 1.0, 2.0, 0}}, {}});
    ASSERT_TRUE(step);
    ASSERT_TRUE(
        store.AddSnapshot(*step, SampleSnapshot("2026-12-17T09:01:00.000+08:00", 220.0, false)));
    number = store.Issue(*id, "20261217", "2026-12-17T10:00:00.000+08:00").value_or("");
  }
  const QString pdf = dir_.filePath("report.pdf");
  Run({"--report", QString::fromStdString(number), pdf, "--records-db", DbPath()});
  ASSERT_EQ(process_.exitCode(), 0) << err_.toStdString();
  QProcess text;
  text.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(text.waitForFinished(60000));
  const QString content = QString::fromUtf8(text.readAllStandardOutput());
  for (const QString& expected :
       {QString::fromStdString(number), QString("SN-7731"), QString("KYN28-12"),
        QStringLiteral("合闸操作 DC 220 V"), QStringLiteral("未测得"), QStringLiteral("报告结束"),
        QStringLiteral("张工")})
    EXPECT_TRUE(content.contains(expected)) << expected.toStdString() << " missing";
  EXPECT_TRUE(content.contains(QStringLiteral("结论：未测得"))) << "a silent instrument passed";
  EXPECT_FALSE(content.contains(QStringLiteral("结论：合格"))) << "a silent instrument passed";
  QProcess fonts;
  fonts.start("pdffonts", {pdf});
  ASSERT_TRUE(fonts.waitForFinished(60000));
  const QStringList rows =
      QString::fromUtf8(fonts.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(rows.size(), 3);
  for (int n = 2; n < rows.size(); ++n)
    EXPECT_TRUE(rows[n].contains(" yes ")) << rows[n].toStdString();
}

}  // namespace
}  // namespace records
