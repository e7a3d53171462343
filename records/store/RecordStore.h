// The records' database: SQLite through Qt SQL, one file in the user's data
// directory, shared by both programs.
//
// Nothing confirmed is lost: the file is in WAL mode with full
// synchronisation, and every change is its own transaction, committed (and
// synced) before the call returns true. An issued record is fixed by the
// database itself (triggers refuse any change to it, its steps, limits,
// snapshots and readings), and a reading holds a figure only when its
// instrument was live (a check constraint).
//
// Opening checks the file first, read-only: a damaged file is not opened at
// all, a file of a newer schema only read-only; neither is ever written,
// replaced or migrated. A second program on the same file finds the first
// one's lock and opens it read-only. Report numbers come from a sequence per
// bench and day kept in the file and allocated inside a write transaction,
// so two programs (or one after a restart) never hand out the same number.
#pragma once

#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "records/Record.h"

namespace records {

class RecordStore {
 public:
  enum class Access { Closed, ReadOnly, ReadWrite };
  static constexpr int kSchemaVersion = 1;

  struct Options {
    bool write = true;
    // Take the lock that keeps a second program to reading. Off only where
    // several writers are wanted on purpose (the concurrency test).
    bool exclusiveWriter = true;
    int busyTimeoutMs = 10000;
  };

  // $XDG_DATA_HOME/rm4620/records.sqlite (~/.local/share/... without it),
  // the same for both programs.
  static QString DefaultPath();

  RecordStore();
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Opens `path` as the checks allow. `message` tells the operator, in
  // Chinese and with the path, why the file is closed or read-only.
  Access Open(const QString& path, const Options& options, QString* message);
  Access Open(const QString& path, QString* message) { return Open(path, Options{}, message); }
  void Close();
  Access Mode() const { return access_; }
  QString Path() const { return path_; }
  // Why the latest call failed, in Chinese.
  QString LastError() const { return lastError_; }

  std::optional<int64_t> CreateRecord(const RecordHeader& header);
  // The editable fields: identity, customer, remarks, operator.
  bool UpdateRecord(const RecordHeader& header);
  std::optional<int64_t> AddStep(int64_t recordId, const Step& step);
  // Returns once the snapshot is on the disk.
  std::optional<int64_t> AddSnapshot(int64_t stepId, const Snapshot& snapshot);
  bool SetSnapshotNote(int64_t snapshotId, const std::string& note);
  // Fixes the record: its report number from the bench's sequence of `day`
  // ("YYYYMMDD"), its issue time and verdict. Returns the number.
  std::optional<std::string> Issue(int64_t recordId, const std::string& day,
                                   const std::string& issueTime);
  // A new, open record that names the issued one it corrects, with a copy
  // of its identity, steps, limits and snapshots; the issued one stays.
  std::optional<int64_t> Revise(int64_t issuedId, const std::string& startTime);

  std::optional<Record> Load(int64_t recordId);
  std::optional<int64_t> FindReport(const std::string& reportNumber);
  // Every record's header, oldest first.
  std::vector<RecordHeader> Headers();

  std::optional<int64_t> SavePlan(const Plan& plan);  // a new plan
  std::vector<Plan> Plans();

 private:
  bool Check(const QString& path, QString* message, bool* newer);
  bool Connect(const QString& path, bool readOnly, int busyTimeoutMs);
  bool Configure();
  bool Migrate();
  bool Exec(const QString& sql);
  // Runs `work` inside BEGIN IMMEDIATE ... COMMIT; rolls back on false.
  template <typename Work>
  bool Write(Work&& work);
  bool Fail(const QString& what, const QString& why);
  static bool InsertRecord(QSqlQuery& q, const RecordHeader& h);
  bool InsertLimits(const char* table, int64_t stepId, const std::vector<Limit>& limits);
  bool InsertSnapshot(int64_t stepId, const Snapshot& snapshot, int64_t* id);
  std::vector<Limit> LoadLimits(const char* table, int64_t stepId);
  std::vector<Snapshot> LoadSnapshots(int64_t stepId);
  std::optional<RecordHeader> LoadHeader(int64_t recordId);
  std::optional<int> NextSequence(const std::string& benchId, const std::string& day);

  QString connection_;
  QString path_;
  Access access_ = Access::Closed;
  QString lastError_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace records
