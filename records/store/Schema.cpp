/*
 * Builds the SQL that creates the records database, as lists of statements meant to run in order.
 * Plans, with their steps and limits, stand apart from records, whose steps, snapshots and
 * readings hang below them by foreign keys. A record counts as issued once its report_number is
 * set, and triggers made from one template then refuse writes to the rows below it. The template
 * takes a condition that climbs from a row to its record, so a table further down needs a longer
 * join.
 */
#include "records/store/Schema.h"

namespace records {

namespace {

// Whether the record that owns a row is issued, for the triggers below.
constexpr auto kIssuedByRecord = "(SELECT report_number FROM record WHERE id = %1) IS NOT NULL";
// An unknown id makes the subquery give NULL, so the condition is false and the trigger stays
// quiet; only a record found with a number blocks the write.
constexpr auto kIssuedByStep =
    "(SELECT r.report_number FROM step s JOIN record r ON r.id = s.record_id WHERE s.id = %1) "
    "IS NOT NULL";
constexpr auto kIssuedBySnapshot =
    "(SELECT r.report_number FROM snapshot n JOIN step s ON s.id = n.step_id "
    "JOIN record r ON r.id = s.record_id WHERE n.id = %1) IS NOT NULL";

// Triggers that refuse inserting, changing and deleting the rows of `table`
// once the record they belong to is issued; `owned` says how to find it.
QStringList FixedWhenIssued(const QString& table, const QString& owned, const QString& key) {
  // ABORT undoes the statement that fired the trigger and reports the text as its error.
  const QString raise = "BEGIN SELECT RAISE(ABORT, 'issued record is fixed'); END";
  QStringList sql;
  // An insert has only a NEW row, a delete only an OLD one. For `step` and `record_id` the
  // condition becomes (SELECT report_number FROM record WHERE id = NEW.record_id) IS NOT NULL.
  sql << QString("CREATE TRIGGER %1_fixed_insert BEFORE INSERT ON %1 WHEN %2 %3")
             .arg(table, owned.arg("NEW." + key), raise);
  sql << QString("CREATE TRIGGER %1_fixed_update BEFORE UPDATE ON %1 WHEN %2 %3")
             .arg(table, owned.arg("OLD." + key), raise);
  sql << QString("CREATE TRIGGER %1_fixed_delete BEFORE DELETE ON %1 WHEN %2 %3")
             .arg(table, owned.arg("OLD." + key), raise);
  return sql;
}

QStringList Version1() {
  // Tables come before the indexes and triggers that name them. UNIQUE on report_number still
  // admits many open records, since SQLite treats NULLs as distinct.
  QStringList sql{
      "CREATE TABLE plan (id INTEGER PRIMARY KEY, model TEXT NOT NULL, name TEXT NOT NULL)",
      "CREATE TABLE plan_step (id INTEGER PRIMARY KEY, "
      "plan_id INTEGER NOT NULL REFERENCES plan(id) ON DELETE CASCADE, "
      "position INTEGER NOT NULL, name TEXT NOT NULL)",
      "CREATE TABLE plan_limit (step_id INTEGER NOT NULL REFERENCES plan_step(id) "
      "ON DELETE CASCADE, label TEXT NOT NULL, lower REAL, upper REAL, "
      "guard_band REAL NOT NULL DEFAULT 0 CHECK (guard_band >= 0))",
      "CREATE TABLE record (id INTEGER PRIMARY KEY, revises INTEGER REFERENCES record(id), "
      "plan_id INTEGER REFERENCES plan(id), model TEXT NOT NULL, serial TEXT NOT NULL, "
      "customer TEXT NOT NULL DEFAULT '', remarks TEXT NOT NULL DEFAULT '', "
      "operator TEXT NOT NULL DEFAULT '', bench_id TEXT NOT NULL, program TEXT NOT NULL, "
      "version TEXT NOT NULL, port TEXT NOT NULL DEFAULT '', start_time TEXT NOT NULL, "
      "issue_time TEXT, report_number TEXT UNIQUE, verdict TEXT)",
      "CREATE TABLE step (id INTEGER PRIMARY KEY, record_id INTEGER NOT NULL "
      "REFERENCES record(id), position INTEGER NOT NULL, name TEXT NOT NULL)",
      "CREATE TABLE step_limit (step_id INTEGER NOT NULL REFERENCES step(id), "
      "label TEXT NOT NULL, lower REAL, upper REAL, "
      "guard_band REAL NOT NULL DEFAULT 0 CHECK (guard_band >= 0))",
      "CREATE TABLE snapshot (id INTEGER PRIMARY KEY, step_id INTEGER NOT NULL "
      "REFERENCES step(id), time TEXT NOT NULL, note TEXT NOT NULL DEFAULT '')",
      // A figure only from a live instrument.
      "CREATE TABLE reading (snapshot_id INTEGER NOT NULL REFERENCES snapshot(id), "
      "position INTEGER NOT NULL, label TEXT NOT NULL, unit TEXT NOT NULL, value REAL, "
      "state TEXT NOT NULL, age_ms INTEGER, decimals INTEGER NOT NULL DEFAULT -1, CHECK (value IS "
      "NULL OR state = 'live'))",
      "CREATE TABLE report_sequence (bench_id TEXT NOT NULL, day TEXT NOT NULL, "
      "last INTEGER NOT NULL, PRIMARY KEY (bench_id, day))",
      "CREATE INDEX step_of_record ON step(record_id)",
      "CREATE INDEX snapshot_of_step ON snapshot(step_id)",
      "CREATE INDEX reading_of_snapshot ON reading(snapshot_id)",
      // The record row itself: issuing sets the number on an open record;
      // after that nothing changes and nothing is deleted.
      "CREATE TRIGGER record_fixed_update BEFORE UPDATE ON record "
      "WHEN OLD.report_number IS NOT NULL "
      "BEGIN SELECT RAISE(ABORT, 'issued record is fixed'); END",
      "CREATE TRIGGER record_fixed_delete BEFORE DELETE ON record "
      "WHEN OLD.report_number IS NOT NULL "
      "BEGIN SELECT RAISE(ABORT, 'issued record is fixed'); END",
  };
  sql << FixedWhenIssued("step", kIssuedByRecord, "record_id");
  // Limits and snapshots both carry step_id, so they share one condition; a reading knows only its
  // snapshot and climbs one level more.
  sql << FixedWhenIssued("step_limit", kIssuedByStep, "step_id");
  sql << FixedWhenIssued("snapshot", kIssuedByStep, "step_id");
  sql << FixedWhenIssued("reading", kIssuedBySnapshot, "snapshot_id");
  return sql;
}

}  // namespace

const std::vector<QStringList>& SchemaSteps() {
  // Built on the first call and kept, so the reference stays valid. A later version belongs in a
  // new entry at the end: a file already at version 1 does not run entry 0 again.
  static const std::vector<QStringList> steps{Version1()};
  return steps;
}

}  // namespace records
