// The records' database as the sqlite3 shell finds it, issued records fixed
// by the database itself, revisions, and report numbers that never repeat.
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "records/Judging.h"
#include "tests/records/StoreFixture.h"

namespace records {
namespace {

// Runs a RecordStore on the fixture's database in a fresh temporary directory and checks what it
// keeps, refuses and numbers. Most tests fill it with FilledRecord, which gives one step, two
// limits and the wanted number of snapshots. What was written is then read back through a store's
// own Load, Plans or Headers, or through the sqlite3 shell as a separate process. Tests that use
// the shell close the store first, so the shell works on a database no store holds open.
TEST_F(StoreTest, TheShellReadsWhatTheStoreWrote) {
  RecordStore store;
  OpenWritable(store);
  const int64_t id = FilledRecord(store);
  // FilledRecord has already added 合闸操作, so ORDER BY position below must return the two steps in
  // the order of their AddStep calls.
  auto step = store.AddStep(id, {0, "分闸", {}, {}});
  ASSERT_TRUE(step);
  // With false as its last argument the sample drops the figures of the OneAC labels and marks
  // them stale at 4200 ms, while lbl_U_Ua keeps its 221.0.
  ASSERT_TRUE(
      store.AddSnapshot(*step, SampleSnapshot("2026-12-17T09:02:00.000+08:00", 221.0, false)));
  store.Close();
  const QString db = DbPath();
  // WAL mode is stored in the database file itself, so a new connection from the shell sees it
  // without setting it.
  EXPECT_EQ(Sqlite(db, "PRAGMA journal_mode").out, "wal");
  EXPECT_EQ(Sqlite(db, "PRAGMA user_version").out, QString::number(RecordStore::kSchemaVersion));
  EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check").out, "ok");
  EXPECT_EQ(Sqlite(db, "SELECT model, serial, operator FROM record").out, "KYN28-12|SN-0001|张工");
  EXPECT_EQ(Sqlite(db, "SELECT name FROM step ORDER BY position").out, "合闸操作 DC 220 V\n分闸");
  // One row per snapshot: both hold all 52 readings, the one with the silent instrument included.
  EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM reading GROUP BY snapshot_id").out, "52\n52");
  // The silent instrument's quantities: their state and age, no figure.
  EXPECT_EQ(Sqlite(db,
                   "SELECT label, quote(value), state, age_ms FROM reading r JOIN snapshot n "
                   "ON n.id = r.snapshot_id JOIN step s ON s.id = n.step_id "
                   "WHERE s.name = '分闸' AND label = 'lbl_U'")
                .out,
            "lbl_U|NULL|stale|4200");
  EXPECT_EQ(
      Sqlite(db, "SELECT value FROM reading WHERE label = 'lbl_U_Ua' ORDER BY snapshot_id").out,
      "220.0\n221.0");
}

// The database refuses a figure for an instrument that was not live, from
// any writer.
TEST_F(StoreTest, NoFigureWithoutLiveState) {
  RecordStore store;
  OpenWritable(store);
  FilledRecord(store);
  store.Close();
  // In a new database the snapshot from FilledRecord has id 1, and position 99 is clear of its 52
  // readings, so the stale state with a figure is what is left to refuse.
  const ShellResult r =
      Sqlite(DbPath(),
             "INSERT INTO reading (snapshot_id, position, label, unit, value, state) "
             "VALUES (1, 99, 'lbl_U', 'V', 230.0, 'stale')");
  EXPECT_NE(r.exitCode, 0);
  // The message is checked as well as the exit code, since a misspelt column would also end the
  // shell with an error.
  EXPECT_TRUE(r.err.contains("CHECK constraint failed")) << r.err.toStdString();
}

// Every way to change an issued record is refused, by the store and by the
// database for any other writer; the verdict is fixed with it.
TEST_F(StoreTest, AnIssuedRecordRefusesEdits) {
  RecordStore store;
  OpenWritable(store);
  const int64_t id = FilledRecord(store);
  // The number is the header's benchId, the day as passed in, and a three-digit sequence:
  // RM4620-01, 20261217, 001.
  const auto number = store.Issue(id, "20261217", "2026-12-17T10:00:00.000+08:00");
  ASSERT_TRUE(number) << store.LastError().toStdString();
  EXPECT_EQ(*number, "RM4620-01-20261217-001");
  auto record = store.Load(id);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->header.Issued());
  const int64_t stepId = record->steps.front().id;
  const int64_t snapshotId = record->steps.front().snapshots.front().id;

  // A copy of the loaded header still points at the issued record, so the changed serial is the
  // one thing UpdateRecord is asked to alter.
  RecordHeader changed = record->header;
  changed.serial = "SN-9999";
  EXPECT_FALSE(store.UpdateRecord(changed));
  EXPECT_TRUE(store.LastError().contains("已签发")) << store.LastError().toStdString();
  EXPECT_FALSE(store.AddStep(id, {0, "追加", {}, {}}));
  EXPECT_FALSE(store.AddSnapshot(stepId, SampleSnapshot("t", 1.0)));
  EXPECT_FALSE(store.SetSnapshotNote(snapshotId, "改"));
  EXPECT_FALSE(store.Issue(id, "20261217", "t"));
  store.Close();

  // FilledRecord left rows in all five tables, so each UPDATE and DELETE here meets at least one
  // row of the issued record.
  for (const char* sql :
       {"UPDATE record SET serial = 'x'", "DELETE FROM record", "UPDATE step SET name = 'x'",
        "DELETE FROM step", "INSERT INTO step (record_id, position, name) VALUES (1, 9, 'x')",
        "UPDATE step_limit SET upper = 1000", "DELETE FROM step_limit",
        "UPDATE snapshot SET note = 'x'", "DELETE FROM snapshot",
        "UPDATE reading SET value = 1 WHERE value IS NOT NULL", "DELETE FROM reading"}) {
    const ShellResult r = Sqlite(DbPath(), sql);
    EXPECT_NE(r.exitCode, 0) << sql;
    EXPECT_TRUE(r.err.contains("issued record is fixed")) << sql << ": " << r.err.toStdString();
  }
  // The verdict is 合格 because both limited readings lie inside their limits: 220.0 in 198.0 to
  // 242.0 and 1.5 in 1.0 to 2.0.
  EXPECT_EQ(Sqlite(DbPath(), "SELECT serial, verdict FROM record").out, "SN-0001|合格");
  EXPECT_EQ(Sqlite(DbPath(), "SELECT count(*) FROM reading").out, "52");
}

// Issues a record, revises it, then changes and issues the revision, and loads the original last
// to show that none of this reached it.
TEST_F(StoreTest, ARevisionKeepsBoth) {
  RecordStore store;
  OpenWritable(store);
  const int64_t first = FilledRecord(store, 2);
  ASSERT_TRUE(store.Issue(first, "20261217", "2026-12-17T10:00:00.000+08:00"));
  // Revise takes an issued record; this one was just created and never issued, so it is refused.
  EXPECT_FALSE(store.Revise(FilledRecord(store, 0, "SN-0002"), "t")) << "an open record";
  const auto second = store.Revise(first, "2026-12-17T11:00:00.000+08:00");
  ASSERT_TRUE(second) << store.LastError().toStdString();

  auto revision = store.Load(*second);
  ASSERT_TRUE(revision);
  EXPECT_EQ(revision->header.revises, first);
  // The revision starts open, which is why the UpdateRecord below succeeds although the same call
  // on an issued record fails.
  EXPECT_FALSE(revision->header.Issued());
  ASSERT_EQ(revision->steps.size(), 1u);
  EXPECT_EQ(revision->steps.front().snapshots.size(), 2u);
  EXPECT_EQ(revision->steps.front().limits.size(), 2u);
  revision->header.serial = "SN-0001A";
  EXPECT_TRUE(store.UpdateRecord(revision->header)) << store.LastError().toStdString();
  // A revision gets a number of its own from the same day's sequence: 001 went to the original, so
  // this is 002.
  const auto number = store.Issue(*second, "20261217", "2026-12-17T11:30:00.000+08:00");
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, "RM4620-01-20261217-002");

  const auto original = store.Load(first);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->header.serial, "SN-0001");
  EXPECT_EQ(original->header.reportNumber, "RM4620-01-20261217-001");
  EXPECT_EQ(original->steps.front().snapshots.size(), 2u);
  EXPECT_EQ(store.FindReport("RM4620-01-20261217-002"), second);
}

// The day's sequence lives in the file: a program started again goes on
// where the last one stopped, and a new day starts at 1.
TEST_F(StoreTest, ReportNumbersGoOnAcrossARestart) {
  QStringList numbers;
  // Each run's store goes out of scope without Close, and the next OpenWritable still demands
  // write access, so destroying a store must release its lock.
  for (int run = 0; run < 2; ++run) {
    RecordStore store;
    OpenWritable(store);
    for (int n = 0; n < 2; ++n) {
      const auto number = store.Issue(FilledRecord(store), "20261217", "t");
      ASSERT_TRUE(number) << store.LastError().toStdString();
      numbers << QString::fromStdString(*number);
    }
  }
  RecordStore store;
  OpenWritable(store);
  // A refused Issue adds an empty string here, which the comparison below reports as a wrong list.
  numbers << QString::fromStdString(store.Issue(FilledRecord(store), "20261218", "t").value_or(""));
  EXPECT_EQ(numbers, (QStringList{"RM4620-01-20261217-001", "RM4620-01-20261217-002",
                                  "RM4620-01-20261217-003", "RM4620-01-20261217-004",
                                  "RM4620-01-20261218-001"}));
}

TEST_F(StoreTest, PlansKeepTheirStepsInOrder) {
  RecordStore store;
  OpenWritable(store);
  // A limit lists its label, lower bound, upper bound and guard band. The missing lower bound must
  // come back as missing and not as 0.
  const Plan plan{0,
                  "KYN28-12",
                  "出厂试验",
                  {{"合闸", {{"lbl_UDC", 198.0, 242.0, 0.5}}},
                   {"分闸", {}},
                   {"工频", {{"lbl_U_Ua", std::nullopt, 250.0, 0}, {"lbl_Freq", 49.5, 50.5, 0}}}}};
  ASSERT_TRUE(store.SavePlan(plan)) << store.LastError().toStdString();
  const auto plans = store.Plans();
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(plans[0].steps.size(), 3u);
  EXPECT_EQ(plans[0].steps[0].name, "合闸");
  EXPECT_EQ(plans[0].steps[0].limits[0].guardBand, 0.5);
  EXPECT_EQ(plans[0].steps[2].limits[0].lower, std::nullopt);
  EXPECT_EQ(plans[0].steps[2].limits[1].label, "lbl_Freq");
}

// A second program finds the first one's lock: it may read, not write.
TEST_F(StoreTest, ASecondProgramOpensReadOnly) {
  RecordStore first;
  OpenWritable(first);
  FilledRecord(first);
  RecordStore second;
  QString message;
  EXPECT_EQ(second.Open(DbPath(), &message), RecordStore::Access::ReadOnly);
  EXPECT_TRUE(message.contains("另一个程序")) << message.toStdString();
  EXPECT_TRUE(message.contains(QDir::toNativeSeparators(DbPath()))) << message.toStdString();
  // Reading works while the first store is still open, and already shows the record it wrote.
  EXPECT_EQ(second.Headers().size(), 1u);
  EXPECT_FALSE(second.CreateRecord(SampleHeader()));
  EXPECT_TRUE(second.LastError().contains("只读")) << second.LastError().toStdString();
  // The second store stays open here, so a read-only store must not keep a later program from
  // writing.
  first.Close();
  RecordStore third;
  OpenWritable(third);  // the lock went with the first program
}

}  // namespace
}  // namespace records
