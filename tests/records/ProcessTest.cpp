// Other processes on the records' database: a writer killed with SIGKILL
// right after confirmed snapshots loses none of them, and two writers
// issuing at once never share a report number.
#include <QDir>
#include <QProcess>
#include <QSet>
#include <chrono>

#include "tests/records/StoreFixture.h"

namespace records {
namespace {

using namespace std::chrono_literals;

// Reads the driver's lines until `enough` says so or the ceiling passes.
template <typename Enough>
QStringList ReadLinesUntil(QProcess& p, Enough enough, std::chrono::milliseconds ceiling = 60s) {
  QStringList lines;
  const auto end = std::chrono::steady_clock::now() + ceiling;
  while (!enough(lines) && std::chrono::steady_clock::now() < end) {
    if (!p.canReadLine() && !p.waitForReadyRead(1000) && p.state() == QProcess::NotRunning) break;
    while (p.canReadLine()) lines << QString::fromUtf8(p.readLine()).trimmed();
  }
  return lines;
}

QSet<qlonglong> ConfirmedIds(const QStringList& lines) {
  QSet<qlonglong> ids;
  for (const QString& line : lines)
    if (line.startsWith("confirmed ")) ids.insert(line.mid(10).toLongLong());
  return ids;
}

class ProcessTest : public StoreTest {
 protected:
  void Start(QProcess& p, const QStringList& args) {
    p.start(RM4620_RECORDS_DRIVER, args);
    ASSERT_TRUE(p.waitForStarted(30000));
  }
};

TEST_F(ProcessTest, KillNineLosesNoConfirmedSnapshot) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(DbPath()).absolutePath()));
  QProcess driver;
  Start(driver, {"snapshots", DbPath()});
  QStringList lines =
      ReadLinesUntil(driver, [](const QStringList& l) { return ConfirmedIds(l).size() >= 25; });
  driver.kill();  // SIGKILL, right after the latest confirmation
  driver.waitForFinished(30000);
  lines << QString::fromUtf8(driver.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  const QSet<qlonglong> confirmed = ConfirmedIds(lines);
  ASSERT_GE(confirmed.size(), 25) << lines.join("\n").toStdString();

  // The independent reader first: the file as the killed program left it.
  EXPECT_EQ(Sqlite(DbPath(), "PRAGMA integrity_check").out, "ok");
  const QStringList stored = Sqlite(DbPath(), "SELECT id FROM snapshot").out.split('\n');
  QSet<qlonglong> storedIds;
  for (const QString& id : stored) storedIds.insert(id.toLongLong());
  for (qlonglong id : confirmed)
    EXPECT_TRUE(storedIds.contains(id)) << "snapshot " << id << " lost";
  EXPECT_EQ(
      Sqlite(DbPath(), "SELECT count(*) FROM reading GROUP BY snapshot_id HAVING count(*) != 52")
          .out,
      "");

  // The program started again takes over the dead one's lock and finds them.
  RecordStore restarted;
  OpenWritable(restarted);
  const auto record = restarted.Load(1);
  ASSERT_TRUE(record);
  EXPECT_GE(record->steps.front().snapshots.size(), static_cast<std::size_t>(confirmed.size()));
}

TEST_F(ProcessTest, TwoProgramsNeverShareAReportNumber) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(DbPath()).absolutePath()));
  {
    RecordStore store;  // the schema first, so both start on the same file
    OpenWritable(store);
  }
  constexpr int kEach = 20;
  QProcess a, b;
  Start(a, {"issue", DbPath(), QString::number(kEach)});
  Start(b, {"issue", DbPath(), QString::number(kEach)});
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  const QStringList numbers =
      QString::fromUtf8(a.readAllStandardOutput() + b.readAllStandardOutput())
          .split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(numbers.size(), 2 * kEach);
  QSet<QString> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), 2 * kEach);
  for (int n = 1; n <= 2 * kEach; ++n)
    EXPECT_TRUE(distinct.contains(QString("RM4620-01-20261217-%1").arg(n, 3, 10, QChar('0')))) << n;
  EXPECT_EQ(Sqlite(DbPath(), "SELECT count(DISTINCT report_number) FROM record").out,
            QString::number(2 * kEach));
}

}  // namespace
}  // namespace records
