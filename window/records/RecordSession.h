// The open test record of the main window: one at a time, new or resumed,
// its current step and plan, and the snapshots the operator takes (F9).
// A snapshot is the window's figures as its freshness model shows them at
// that moment, committed to the records' database before the operator log
// confirms it; what could not be measured is said in the same line.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "records/Record.h"
#include "records/SnapshotTaker.h"
#include "records/store/RecordStore.h"

class TFormMain;

struct SessionContext {
  QString benchId;
  QString program;
  QString version;
  std::function<QString()> port;  // the port the window is set to now
};

class RecordSession : public QObject {
  Q_OBJECT

 public:
  RecordSession(TFormMain& form, SessionContext context);
  ~RecordSession() override;

  // Opens the records' database; the operator log and standard error tell
  // why it is closed or read-only. Polling does not depend on it.
  records::RecordStore::Access OpenStore(const QString& path);
  records::RecordStore& Store() { return store_; }
  TFormMain& Form() { return form_; }
  const SessionContext& Context() const { return context_; }

  bool HasRecord() const { return record_.has_value(); }
  const records::Record* Current() const { return record_ ? &*record_ : nullptr; }
  const records::Step* CurrentStep() const;
  const std::optional<records::Plan>& CurrentPlan() const { return plan_; }
  // The plan's steps not yet begun in this record, in the plan's order.
  std::vector<records::PlanStep> RemainingPlanSteps() const;

  // A new record: the bench, program, version, port and start time are
  // filled in here.
  bool Begin(records::RecordHeader header);
  bool Resume(int64_t recordId);
  bool Edit(const records::RecordHeader& header);
  void CloseRecord();
  bool BeginStep(const std::string& name, std::vector<records::Limit> limits);
  // Takes, stores and confirms a snapshot in the current step.
  std::optional<int64_t> TakeSnapshot();
  bool SetLatestNote(const std::string& note);
  std::optional<std::string> Issue();
  // A revision of an issued record, opened as the current record.
  bool Revise(int64_t issuedId);

  // The readings as a snapshot would take them now (the limits panel).
  records::Snapshot LiveSnapshot() const;

  // Why the latest action failed; it is in the operator log as well.
  QString LastError() const { return lastError_; }

 signals:
  void changed();
  void issued(int64_t recordId);

 private:
  bool Load(int64_t recordId);
  bool Fail(const QString& text);
  void Log(const QString& text);
  void ShowTitle();
  QString SnapshotLine(const records::Snapshot& snapshot, int64_t id) const;

  TFormMain& form_;
  SessionContext context_;
  records::RecordStore store_;
  records::SnapshotTaker taker_;
  std::optional<records::Record> record_;
  std::optional<records::Plan> plan_;
  QString baseTitle_;
  QString lastError_;
};
