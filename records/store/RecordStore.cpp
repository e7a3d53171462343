/*
 * Stores records with their steps, limits, snapshots and readings, and the test plans, in one
 * SQLite file over a named Qt connection. Open must come first: it checks the file, takes the
 * lock, connects and, for writing, configures and migrates, and only then sets access_. Each
 * change to the rows runs through Write as one transaction, and the Insert helpers and
 * NextSequence expect to be called inside it. A failed step leaves its reason in lastError_
 * through Fail and gives false or nullopt, which makes Write roll the whole change back.
 */
#include "records/store/RecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <atomic>

#include "records/Judging.h"
#include "records/ReportNumber.h"
#include "records/store/Schema.h"

namespace records {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

std::string Std(const QVariant& v) {
  return v.toString().toStdString();
}

// An absent figure becomes a null QVariant and so SQL NULL, which keeps "no figure" apart from a
// measured 0.
QVariant Optional(const std::optional<double>& v) {
  return v ? QVariant(*v) : QVariant();
}

QVariant Optional(const std::optional<int64_t>& v) {
  // The cast picks QVariant's qlonglong constructor; int64_t is plain long on some platforms,
  // where the overloads would be ambiguous.
  return v ? QVariant(static_cast<qlonglong>(*v)) : QVariant();
}

std::optional<double> OptionalDouble(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return v.toDouble();
}

std::optional<int64_t> OptionalInt(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return v.toLongLong();
}

QString ConnectionName() {
  // Qt keeps connections in a process-wide table by name, and adding a name twice replaces the
  // first connection. The counter gives each store its own name, "records-0", then "records-1",
  // and being atomic it does so for stores made on different threads too.
  static std::atomic<int> next{0};
  return QStringLiteral("records-%1").arg(next++);
}

// What SQLite said, for the operator: the refusal of a fixed record and a
// full disk in Chinese words, anything else as it came.
QString Why(const QSqlError& error) {
  // The driver's own text is preferred, as the tests below look for SQLite's wording. They match
  // substrings, so the phrase the database raises for an issued record has to stay equal to the
  // one here.
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  if (text.contains("issued record is fixed")) return QStringLiteral("记录已签发，不能再修改");
  if (text.contains("database or disk is full")) return QStringLiteral("磁盘已满");
  if (text.contains("readonly") || text.contains("read-only"))
    return QStringLiteral("数据库只读：") + text;
  return text;
}

// The integrity check's findings; "ok" alone when whole.
QString IntegrityProblem(QSqlQuery& q) {
  // An empty result means the file is whole. A failed query counts as a problem as well, so a file
  // that cannot be read through is treated like a damaged one.
  if (!q.exec("PRAGMA integrity_check")) return Why(q.lastError());
  QStringList findings;
  while (q.next()) findings << q.value(0).toString();
  // SQLite answers with the single row "ok" or with one row per finding; of several findings only
  // the first goes into the message.
  if (findings == QStringList{"ok"}) return {};
  return findings.isEmpty() ? QStringLiteral("检查没有结果") : findings.first();
}

}  // namespace

QString RecordStore::DefaultPath() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return base + "/rm4620/records.sqlite";
}

RecordStore::RecordStore() : connection_(ConnectionName()) {}

RecordStore::~RecordStore() {
  Close();
}

void RecordStore::Close() {
  if (QSqlDatabase::contains(connection_)) {
    // The false keeps database() from opening the connection just to close it. The handle is a
    // temporary that is gone at the end of the statement, as removeDatabase wants no handle left
    // in use.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
  }
  access_ = Access::Closed;
  // The lock goes last, after the connection is closed, so a program that takes it over does not
  // meet this store still writing.
  lock_.reset();
}

// Reads an existing file without writing to it: whether it is whole and
// whether its schema is one this program knows.
bool RecordStore::Check(const QString& path, QString* message, bool* newer) {
  *newer = false;
  // A file that does not exist yet has nothing to check; Open decides later whether it may be
  // created.
  if (!QFileInfo::exists(path)) return true;
  const QString name = connection_ + "-check";
  QString problem;
  int version = 0;
  {
    // This inner scope ends the life of db and its query before removeDatabase below; a handle
    // still alive there would make Qt warn and leave its queries unusable.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(path);
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000");
    if (!db.open()) {
      problem = Why(db.lastError());
    } else {
      QSqlQuery q(db);
      problem = IntegrityProblem(q);
      // The version is asked for only when the file is whole; otherwise it stays 0 and the problem
      // text decides the result.
      if (problem.isEmpty() && q.exec("PRAGMA user_version") && q.next())
        version = q.value(0).toInt();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  if (!problem.isEmpty()) {
    *message = QStringLiteral("记录数据库 %1 已损坏（%2），未打开，文件保持原样。")
                   .arg(QDir::toNativeSeparators(path), problem);
    return false;
  }
  // A newer file still passes the check: with kSchemaVersion 1, a file at version 2 sets *newer
  // and the message, and Open then goes on read-only.
  if (version > kSchemaVersion) {
    *newer = true;
    *message = QStringLiteral(
                   "记录数据库 %1 来自较新的程序（结构版本 %2，本程序认识到 %3），"
                   "只以只读方式打开，不作改动。")
                   .arg(QDir::toNativeSeparators(path))
                   .arg(version)
                   .arg(kSchemaVersion);
  }
  return true;
}

RecordStore::Access RecordStore::Open(const QString& path, const Options& options,
                                      QString* message) {
  Close();
  path_ = path;
  message->clear();
  bool newer = false;
  // Close above has set access_ to Closed, so this return and the ones before the last line all
  // report a closed store.
  if (!Check(path, message, &newer)) return access_;
  bool readOnly = !options.write || newer;
  bool heldByOther = false;
  const QString shown = QDir::toNativeSeparators(path);
  if (!readOnly && !QDir().mkpath(QFileInfo(path).absolutePath())) {
    *message = QStringLiteral("无法创建记录数据库的目录 %1。")
                   .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    return access_;
  }
  if (!readOnly && options.exclusiveWriter) {
    // The lock is a separate file beside the database and is taken before connecting, so a second
    // program learns that it may only read before it configures or migrates anything. It is held
    // in lock_ until Close.
    lock_ = std::make_unique<QLockFile>(path + ".lock");
    // With 0 a lock does not expire by age either, so a program that stays open for days keeps it.
    lock_->setStaleLockTime(0);  // a lock of a dead process is taken over
    if (!lock_->tryLock(0)) {
      qint64 pid = 0;
      QString host, app;
      lock_->getLockInfo(&pid, &host, &app);
      *message =
          lock_->error() == QLockFile::LockFailedError
              ? QStringLiteral(
                    "记录数据库 %1 正被另一个程序（%2，进程 %3）使用：本程序只读打开，"
                    "不能新建或修改记录。")
                    .arg(shown, app)
                    .arg(pid)
              : QStringLiteral("记录数据库 %1 所在目录不可写：本程序只读打开，不能新建或修改记录。")
                    .arg(shown);
      // The lock's error has to be read before the reset below destroys the object. It tells a
      // lock held by another program from a lock file that could not be created.
      heldByOther = lock_->error() == QLockFile::LockFailedError;
      lock_.reset();
      readOnly = true;
    }
  }
  // A read-only connection cannot create the file, so there is nothing to open. If another program
  // holds the lock, the message naming it stays, since that is the real reason; otherwise the
  // message depends on whether writing was asked for.
  if (readOnly && !QFileInfo::exists(path)) {
    if (!heldByOther)
      *message = options.write
                     ? QStringLiteral("无法建立记录数据库 %1：所在目录不可写。").arg(shown)
                     : QStringLiteral("记录数据库 %1 不存在。").arg(shown);
    return access_;
  }
  QString why;
  // The order matters: Configure and Migrate need the connection, and they are skipped for a
  // read-only open because both may write. access_ is still Closed here, which Write lets pass, so
  // Migrate can use it before the store counts as open. On failure Close also gives the lock back.
  if (!Connect(path, readOnly, options.busyTimeoutMs) ||
      (!readOnly && !(Configure() && Migrate()))) {
    why = lastError_;
    Close();
    *message = QStringLiteral("无法打开记录数据库 %1：%2。").arg(shown, why);
    return access_;
  }
  access_ = readOnly ? Access::ReadOnly : Access::ReadWrite;
  return access_;
}

bool RecordStore::Connect(const QString& path, bool readOnly, int busyTimeoutMs) {
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection_);
  db.setDatabaseName(path);
  QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
  if (readOnly) options += ";QSQLITE_OPEN_READONLY";
  db.setConnectOptions(options);
  if (db.open()) return true;
  return Fail({}, Why(db.lastError()));
}

bool RecordStore::Configure() {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (!q.exec("PRAGMA journal_mode=WAL") || !q.next()) return Fail({}, Why(q.lastError()));
  if (q.value(0).toString().compare("wal", Qt::CaseInsensitive) != 0)
    return Fail({}, QStringLiteral("不能切换到 WAL 模式"));
  // Both settings belong to the connection, not to the file, so they are set at every writable
  // open. Inside a transaction foreign_keys would have no effect, which is why Configure runs
  // before Migrate.
  return Exec("PRAGMA synchronous=FULL") && Exec("PRAGMA foreign_keys=ON");
}

// Forward only, in one transaction: a file is at one version or the next.
bool RecordStore::Migrate() {
  return Write([this] {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // The version is read inside the write transaction, so of two programs that open an old file
    // together, the second waits and then sees the version the first has set.
    if (!q.exec("PRAGMA user_version") || !q.next()) return Fail({}, Why(q.lastError()));
    const int version = q.value(0).toInt();
    q.finish();
    const auto& steps = SchemaSteps();
    // steps[v] takes a file from version v to v + 1. A new file has version 0 and runs every step
    // from steps[0]; a file already at steps.size() runs none.
    for (int v = version; v < static_cast<int>(steps.size()); ++v)
      for (const QString& sql : steps[static_cast<std::size_t>(v)])
        if (!Exec(sql)) return false;
    // user_version is part of the transaction like the tables, so a failed step rolls both back
    // and the next open starts again from the old version.
    return version >= kSchemaVersion ||
           Exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
  });
}

bool RecordStore::Exec(const QString& sql) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (q.exec(sql)) return true;
  return Fail({}, Why(q.lastError()));
}

bool RecordStore::Fail(const QString& what, const QString& why) {
  // Gives false in every case, so a caller can return it directly; methods that give an optional
  // write "Fail(...), std::nullopt" to set the reason and return nothing.
  lastError_ = what.isEmpty() ? why : what + QStringLiteral("：") + why;
  return false;
}

// The work must not call Write again, since SQLite refuses a BEGIN inside a transaction. That is
// why the Insert helpers and NextSequence open none of their own.
template <typename Work>
bool RecordStore::Write(Work&& work) {
  if (access_ == Access::ReadOnly)
    return Fail({}, QStringLiteral("记录数据库以只读方式打开，不能修改"));
  if (!QSqlDatabase::contains(connection_)) return Fail({}, QStringLiteral("记录数据库未打开"));
  // IMMEDIATE takes the write lock at once, so waiting for another writer, up to the busy timeout,
  // happens here and not halfway through the work after it has read.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (work() && Exec("COMMIT")) return true;
  // The reason is kept over the ROLLBACK, which can itself fail and overwrite lastError_, for
  // instance when SQLite has already rolled back after a full disk.
  const QString why = lastError_;
  Exec("ROLLBACK");
  lastError_ = why;
  return false;
}

// One row of the record table from its header; false with the query's error.
bool RecordStore::InsertRecord(QSqlQuery& q, const RecordHeader& h) {
  // The values are bound by position, so the list below has to follow the column order. Issue
  // time, report number and verdict are not among the columns, so a new row starts as an open
  // record even if the header passed in carries them.
  q.prepare(
      "INSERT INTO record (revises, plan_id, model, serial, customer, remarks, operator, "
      "bench_id, program, version, port, start_time) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  for (const QVariant& v :
       {Optional(h.revises), Optional(h.planId), QVariant(Text(h.model)), QVariant(Text(h.serial)),
        QVariant(Text(h.customer)), QVariant(Text(h.remarks)), QVariant(Text(h.operatorName)),
        QVariant(Text(h.benchId)), QVariant(Text(h.program)), QVariant(Text(h.version)),
        QVariant(Text(h.port)), QVariant(Text(h.startTime))})
    q.addBindValue(v);
  return q.exec();
}

// The id in the header is ignored; the database gives a new one, and it is returned only after the
// commit.
std::optional<int64_t> RecordStore::CreateRecord(const RecordHeader& h) {
  int64_t id = 0;
  const bool ok = Write([&] {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!InsertRecord(q, h)) return Fail(QStringLiteral("新建记录"), Why(q.lastError()));
    id = q.lastInsertId().toLongLong();
    return true;
  });
  return ok ? std::optional(id) : std::nullopt;
}

bool RecordStore::UpdateRecord(const RecordHeader& h) {
  return Write([&] {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(
        "UPDATE record SET model = ?, serial = ?, customer = ?, remarks = ?, operator = ?, "
        "plan_id = ? WHERE id = ?");
    for (const QVariant& v :
         {QVariant(Text(h.model)), QVariant(Text(h.serial)), QVariant(Text(h.customer)),
          QVariant(Text(h.remarks)), QVariant(Text(h.operatorName)), Optional(h.planId),
          QVariant(static_cast<qlonglong>(h.id))})
      q.addBindValue(v);
    if (!q.exec()) return Fail(QStringLiteral("修改记录"), Why(q.lastError()));
    // SQLite counts the rows matched, not the values altered, so saving unchanged fields still
    // gives 1 and 0 means there is no record with this id.
    if (q.numRowsAffected() != 1)
      return Fail(QStringLiteral("修改记录"), QStringLiteral("记录不存在"));
    return true;
  });
}

bool RecordStore::InsertLimits(const char* table, int64_t stepId,
                               const std::vector<Limit>& limits) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  // A table name cannot be a bound value, so it is put into the text; the callers pass only the
  // literals "step_limit" and "plan_limit", which share these columns.
  q.prepare(QStringLiteral("INSERT INTO %1 (step_id, label, lower, upper, guard_band) "
                           "VALUES (?,?,?,?,?)")
                .arg(table));
  for (const Limit& l : limits) {
    // After exec, addBindValue starts again at the first placeholder, so one prepared statement
    // serves all limits.
    q.addBindValue(static_cast<qlonglong>(stepId));
    q.addBindValue(Text(l.label));
    q.addBindValue(Optional(l.lower));
    q.addBindValue(Optional(l.upper));
    q.addBindValue(l.guardBand);
    if (!q.exec()) return Fail(QStringLiteral("保存限值"), Why(q.lastError()));
  }
  return true;
}

std::optional<int64_t> RecordStore::AddStep(int64_t recordId, const Step& step) {
  int64_t id = 0;
  const bool ok = Write([&] {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // The new step goes to the end: the first one gets COALESCE(NULL, 0) + 1 = 1, and after
    // positions 1 to 3 the next is 4. The record id is bound twice, once for the row and once for
    // the subquery.
    q.prepare(
        "INSERT INTO step (record_id, position, name) VALUES (?, "
        "(SELECT COALESCE(MAX(position), 0) + 1 FROM step WHERE record_id = ?), ?)");
    q.addBindValue(static_cast<qlonglong>(recordId));
    q.addBindValue(static_cast<qlonglong>(recordId));
    q.addBindValue(Text(step.name));
    if (!q.exec()) return Fail(QStringLiteral("新建试验项目"), Why(q.lastError()));
    id = q.lastInsertId().toLongLong();
    // The limits share the step's transaction, so a limit that is refused takes the step back with
    // it. Snapshots in the Step are not stored here; they come through AddSnapshot.
    return InsertLimits("step_limit", id, step.limits);
  });
  return ok ? std::optional(id) : std::nullopt;
}

// Runs inside the caller's transaction: AddSnapshot calls it for one snapshot, Revise for each one
// it copies. The new id goes out through *id and is also the key of the reading rows.
bool RecordStore::InsertSnapshot(int64_t stepId, const Snapshot& s, int64_t* id) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  q.prepare("INSERT INTO snapshot (step_id, time, note) VALUES (?,?,?)");
  q.addBindValue(static_cast<qlonglong>(stepId));
  q.addBindValue(Text(s.time));
  q.addBindValue(Text(s.note));
  if (!q.exec()) return Fail(QStringLiteral("保存快照"), Why(q.lastError()));
  *id = q.lastInsertId().toLongLong();
  q.prepare(
      "INSERT INTO reading (snapshot_id, position, label, unit, value, state, age_ms, decimals) "
      "VALUES (?,?,?,?,?,?,?,?)");
  // Positions count from 0 in the order of the vector, and LoadSnapshots sorts by them, so the
  // readings come back in the order they were taken.
  int position = 0;
  for (const Reading& r : s.readings) {
    for (const QVariant& v : {QVariant(static_cast<qlonglong>(*id)), QVariant(position++),
                              QVariant(Text(r.label)), QVariant(Text(r.unit)), Optional(r.value),
                              QVariant(Text(r.state)), Optional(r.ageMs), QVariant(r.decimals)})
      q.addBindValue(v);
    if (!q.exec()) return Fail(QStringLiteral("保存快照"), Why(q.lastError()));
  }
  return true;
}

std::optional<int64_t> RecordStore::AddSnapshot(int64_t stepId, const Snapshot& snapshot) {
  int64_t id = 0;
  const bool ok = Write([&] { return InsertSnapshot(stepId, snapshot, &id); });
  return ok ? std::optional(id) : std::nullopt;
}

bool RecordStore::SetSnapshotNote(int64_t snapshotId, const std::string& note) {
  return Write([&] {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare("UPDATE snapshot SET note = ? WHERE id = ?");
    q.addBindValue(Text(note));
    q.addBindValue(static_cast<qlonglong>(snapshotId));
    if (!q.exec()) return Fail(QStringLiteral("保存备注"), Why(q.lastError()));
    return true;
  });
}

// Needs the caller's write transaction: no other writer can then get between the upsert and the
// SELECT, and a rollback takes the number back. The first call for a bench and day inserts 1, the
// second raises it to 2.
std::optional<int> RecordStore::NextSequence(const std::string& benchId, const std::string& day) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  q.prepare(
      "INSERT INTO report_sequence (bench_id, day, last) VALUES (?, ?, 1) "
      "ON CONFLICT (bench_id, day) DO UPDATE SET last = last + 1");
  q.addBindValue(Text(benchId));
  q.addBindValue(Text(day));
  if (!q.exec()) return Fail(QStringLiteral("分配报告编号"), Why(q.lastError())), std::nullopt;
  q.prepare("SELECT last FROM report_sequence WHERE bench_id = ? AND day = ?");
  q.addBindValue(Text(benchId));
  q.addBindValue(Text(day));
  if (!q.exec() || !q.next())
    return Fail(QStringLiteral("分配报告编号"), Why(q.lastError())), std::nullopt;
  return q.value(0).toInt();
}

std::optional<std::string> RecordStore::Issue(int64_t recordId, const std::string& day,
                                              const std::string& issueTime) {
  std::string number;
  const bool ok = Write([&] {
    // Loaded inside the transaction, so the figures judged below are the very ones that get fixed;
    // no other writer can change them in between.
    const auto record = Load(recordId);
    if (!record) return false;
    if (record->header.Issued())
      return Fail(QStringLiteral("签发"), QStringLiteral("记录已签发，不能再修改"));
    const auto sequence = NextSequence(record->header.benchId, day);
    if (!sequence) return false;
    number = ReportNumber(record->header.benchId, day, *sequence);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Number, time and verdict go in with one statement, because once the record counts as issued
    // the database refuses further changes to it. If it fails, the sequence number taken above is
    // rolled back too and can be given out again.
    q.prepare("UPDATE record SET report_number = ?, issue_time = ?, verdict = ? WHERE id = ?");
    q.addBindValue(Text(number));
    q.addBindValue(Text(issueTime));
    q.addBindValue(Text(std::string(VerdictWord(JudgeRecord(*record)))));
    q.addBindValue(static_cast<qlonglong>(recordId));
    if (!q.exec()) return Fail(QStringLiteral("签发"), Why(q.lastError()));
    return true;
  });
  return ok ? std::optional(number) : std::nullopt;
}

std::optional<int64_t> RecordStore::Revise(int64_t issuedId, const std::string& startTime) {
  int64_t id = 0;
  const bool ok = Write([&] {
    auto record = Load(issuedId);
    if (!record) return false;
    if (!record->header.Issued())
      return Fail(QStringLiteral("修订"), QStringLiteral("只有已签发的记录才能修订"));
    // The copied header still holds the old issue time and report number, but InsertRecord does
    // not write them, so the copy is open. revises is overwritten, so a revision of a revision
    // names the one directly before it.
    RecordHeader h = record->header;
    h.revises = issuedId;
    h.startTime = startTime;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!InsertRecord(q, h)) return Fail(QStringLiteral("修订"), Why(q.lastError()));
    id = q.lastInsertId().toLongLong();
    for (const Step& step : record->steps) {
      q.prepare("INSERT INTO step (record_id, position, name) VALUES (?, ?, ?)");
      q.addBindValue(static_cast<qlonglong>(id));
      // The address difference is the step's index, so positions are numbered afresh from 1: the
      // third step gives 2 + 1 = 3. This needs the loop to run by reference over record->steps
      // itself.
      q.addBindValue(static_cast<qlonglong>(&step - record->steps.data() + 1));
      q.addBindValue(Text(step.name));
      if (!q.exec()) return Fail(QStringLiteral("修订"), Why(q.lastError()));
      const int64_t stepId = q.lastInsertId().toLongLong();
      if (!InsertLimits("step_limit", stepId, step.limits)) return false;
      // Snapshots keep their times, notes and readings and get new ids under the new step, so the
      // issued record's rows are not shared.
      for (const Snapshot& s : step.snapshots)
        if (int64_t snapshotId = 0; !InsertSnapshot(stepId, s, &snapshotId)) return false;
    }
    return true;
  });
  return ok ? std::optional(id) : std::nullopt;
}

std::optional<RecordHeader> RecordStore::LoadHeader(int64_t recordId) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  q.prepare(
      "SELECT id, revises, plan_id, model, serial, customer, remarks, operator, bench_id, "
      "program, version, port, start_time, issue_time, report_number FROM record WHERE id = ?");
  q.addBindValue(static_cast<qlonglong>(recordId));
  if (!q.exec()) return Fail(QStringLiteral("读取记录"), Why(q.lastError())), std::nullopt;
  if (!q.next())
    return Fail(QStringLiteral("读取记录"), QStringLiteral("记录不存在")), std::nullopt;
  RecordHeader h;
  h.id = q.value(0).toLongLong();
  h.revises = OptionalInt(q.value(1));
  h.planId = OptionalInt(q.value(2));
  // The order has to match the SELECT: texts[0] is column 3, model, and texts[11] is column 14,
  // report_number. The columns still NULL in an open record come back as empty strings.
  std::string* texts[] = {&h.model,        &h.serial,    &h.customer,  &h.remarks,
                          &h.operatorName, &h.benchId,   &h.program,   &h.version,
                          &h.port,         &h.startTime, &h.issueTime, &h.reportNumber};
  for (int n = 0; n < 12; ++n) *texts[n] = Std(q.value(3 + n));
  return h;
}

std::vector<Limit> RecordStore::LoadLimits(const char* table, int64_t stepId) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  q.prepare(QStringLiteral("SELECT label, lower, upper, guard_band FROM %1 WHERE step_id = ? "
                           "ORDER BY rowid")
                .arg(table));
  q.addBindValue(static_cast<qlonglong>(stepId));
  std::vector<Limit> limits;
  if (!q.exec()) return limits;
  while (q.next())
    limits.push_back({Std(q.value(0)), OptionalDouble(q.value(1)), OptionalDouble(q.value(2)),
                      q.value(3).toDouble()});
  return limits;
}

std::vector<Snapshot> RecordStore::LoadSnapshots(int64_t stepId) {
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  // The LEFT JOIN gives one row per reading and still one row for a snapshot without readings,
  // which an inner join would drop.
  q.prepare(
      "SELECT n.id, n.time, n.note, r.label, r.unit, r.value, r.state, r.age_ms, r.decimals "
      "FROM snapshot n LEFT JOIN reading r ON r.snapshot_id = n.id "
      "WHERE n.step_id = ? ORDER BY n.id, r.position");
  q.addBindValue(static_cast<qlonglong>(stepId));
  std::vector<Snapshot> snapshots;
  if (!q.exec()) return snapshots;
  while (q.next()) {
    const int64_t id = q.value(0).toLongLong();
    // The rows are sorted by snapshot id, so a changed id starts the next snapshot: two snapshots
    // of 52 readings give 104 rows and two entries.
    if (snapshots.empty() || snapshots.back().id != id)
      snapshots.push_back({id, Std(q.value(1)), Std(q.value(2)), {}});
    // A NULL label is the row of a snapshot that has no readings; it must not become an empty
    // reading.
    if (q.value(3).isNull()) continue;
    snapshots.back().readings.push_back({Std(q.value(3)), Std(q.value(4)),
                                         OptionalDouble(q.value(5)), Std(q.value(6)),
                                         OptionalInt(q.value(7)), q.value(8).toInt()});
  }
  return snapshots;
}

// Opens no transaction of its own, so Issue and Revise can call it within theirs.
std::optional<Record> RecordStore::Load(int64_t recordId) {
  if (!QSqlDatabase::contains(connection_))
    return Fail({}, QStringLiteral("记录数据库未打开")), std::nullopt;
  auto header = LoadHeader(recordId);
  if (!header) return std::nullopt;
  Record record{*header, {}};
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  q.prepare("SELECT id, name FROM step WHERE record_id = ? ORDER BY position");
  q.addBindValue(static_cast<qlonglong>(recordId));
  if (!q.exec()) return Fail(QStringLiteral("读取记录"), Why(q.lastError())), std::nullopt;
  while (q.next()) record.steps.push_back({q.value(0).toLongLong(), Std(q.value(1)), {}, {}});
  // The limits and snapshots are fetched by each step's own id, once the list of steps is
  // complete.
  for (Step& step : record.steps) {
    step.limits = LoadLimits("step_limit", step.id);
    step.snapshots = LoadSnapshots(step.id);
  }
  return record;
}

// nullopt stands for an unknown number and also for a store that is not open.
std::optional<int64_t> RecordStore::FindReport(const std::string& reportNumber) {
  if (!QSqlDatabase::contains(connection_)) return std::nullopt;
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  q.prepare("SELECT id FROM record WHERE report_number = ?");
  q.addBindValue(Text(reportNumber));
  if (!q.exec() || !q.next()) return std::nullopt;
  return q.value(0).toLongLong();
}

std::vector<RecordHeader> RecordStore::Headers() {
  std::vector<RecordHeader> headers;
  if (!QSqlDatabase::contains(connection_)) return headers;
  // The ids are collected first and their query ends with the block, so no SELECT is left running
  // while LoadHeader runs its own for each record.
  std::vector<int64_t> ids;
  {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec("SELECT id FROM record ORDER BY id")) return headers;
    while (q.next()) ids.push_back(q.value(0).toLongLong());
  }
  for (int64_t id : ids)
    if (auto h = LoadHeader(id)) headers.push_back(std::move(*h));
  return headers;
}

// The id in the plan is not used: saving a loaded plan again adds another plan and leaves the
// first as it was.
std::optional<int64_t> RecordStore::SavePlan(const Plan& plan) {
  int64_t id = 0;
  const bool ok = Write([&] {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare("INSERT INTO plan (model, name) VALUES (?, ?)");
    q.addBindValue(Text(plan.model));
    q.addBindValue(Text(plan.name));
    if (!q.exec()) return Fail(QStringLiteral("保存试验方案"), Why(q.lastError()));
    id = q.lastInsertId().toLongLong();
    int position = 0;
    for (const PlanStep& step : plan.steps) {
      q.prepare("INSERT INTO plan_step (plan_id, position, name) VALUES (?, ?, ?)");
      q.addBindValue(static_cast<qlonglong>(id));
      q.addBindValue(++position);
      q.addBindValue(Text(step.name));
      if (!q.exec()) return Fail(QStringLiteral("保存试验方案"), Why(q.lastError()));
      // lastInsertId is read here, before the next round prepares q again, and is the id of the
      // plan_step just written, which its limits refer to.
      if (!InsertLimits("plan_limit", q.lastInsertId().toLongLong(), step.limits)) return false;
    }
    return true;
  });
  return ok ? std::optional(id) : std::nullopt;
}

std::vector<Plan> RecordStore::Plans() {
  std::vector<Plan> plans;
  if (!QSqlDatabase::contains(connection_)) return plans;
  QSqlQuery q(QSqlDatabase::database(connection_, false));
  if (!q.exec("SELECT id, model, name FROM plan ORDER BY model, id")) return plans;
  while (q.next()) plans.push_back({q.value(0).toLongLong(), Std(q.value(1)), Std(q.value(2)), {}});
  for (Plan& plan : plans) {
    // Preparing q again discards its results, so the list of plans has to be read to its end
    // before this loop.
    q.prepare("SELECT id, name FROM plan_step WHERE plan_id = ? ORDER BY position");
    q.addBindValue(static_cast<qlonglong>(plan.id));
    if (!q.exec()) continue;
    std::vector<std::pair<int64_t, std::string>> steps;
    while (q.next()) steps.emplace_back(q.value(0).toLongLong(), Std(q.value(1)));
    for (const auto& [stepId, name] : steps)
      plan.steps.push_back({name, LoadLimits("plan_limit", stepId)});
  }
  return plans;
}

}  // namespace records
