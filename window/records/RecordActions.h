// The operator's way to the records from the main window: F9 takes a
// snapshot, Ctrl+R opens the open record's fields (or a new record's), and
// the context menu's 试验记录 submenu holds the rest (steps, notes, plans,
// resuming, issuing, revising, the limits panel, the record list). The
// design's controls keep their places: nothing is added to the layout.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <optional>

class QAction;
class LimitsPanel;
class RecordSession;

class RecordActions : public QObject {
  Q_OBJECT

 public:
  explicit RecordActions(RecordSession& session);
  ~RecordActions() override;

  QAction* SnapshotAction() const { return snapshot_; }
  QAction* RecordAction() const { return record_; }

  // Each runs from the event loop, never inside a poll cycle's message pass.
  void AskRecord();
  void AskNewRecord();
  void AskResume();
  void AskStep();
  void AskNote();
  void AskPlan();
  void AskIssue();
  void AskRevise();
  void ShowPanel();

 signals:
  void recordListRequested();

 private:
  // The id of a stored record the operator picks among the issued ones or
  // the others; none when there is none (said so) or the pick is cancelled.
  std::optional<int64_t> PickRecord(bool issued, const QString& title, const QString& none,
                                    const QString& prompt);
  QAction* Add(QObject* owner, const QString& text, void (RecordActions::*ask)());

  RecordSession& session_;
  QAction* snapshot_ = nullptr;
  QAction* record_ = nullptr;
  QPointer<LimitsPanel> panel_;
};
