// Trends for the main window: keeps the history of the readings it shows and
// opens trend windows from a double-click on a figure (that quantity) or on a
// column's group box (its large figures), and from the window's context menu.
// Closing the main window closes every trend window. Recordings are read on a
// thread of their own (RecordingLoad), with a progress dialog that can cancel
// when the file takes a while.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "display/history/ReadingHistory.h"
#include "window/trend/RecordingLoad.h"
#include "window/trend/TrendWindow.h"

class TFormMain;

class TrendLauncher : public QObject {
  Q_OBJECT

 public:
  // Must not outlive `form`: it removes itself from it when destroyed, so
  // the owner destroys it first (it is no child of the form for that reason).
  explicit TrendLauncher(TFormMain& form,
                         std::size_t capacity = history::ReadingHistory::kDefaultCapacity);
  ~TrendLauncher() override;

  history::ReadingHistory& History() { return history_; }

  // A new window of `instrument`'s live history with `selected` ticked.
  TrendWindow* OpenLive(Instrument instrument, const std::vector<std::size_t>& selected);
  // Starts reading a recording; its window opens when the read has finished.
  // A file that cannot be used goes to the refusal sink (a message box over
  // `parent` unless set otherwise); a cancelled read ends silently. The load
  // belongs to the launcher and is gone after `recordingRead`.
  RecordingLoad* OpenRecording(const QString& path, QWidget* parent = nullptr);
  std::vector<TrendWindow*> Windows() const;

  using RefusalSink = std::function<void(QWidget* parent, const QString& error)>;
  void SetRefusalSink(RefusalSink sink) { refuse_ = std::move(sink); }

 signals:
  // A read has ended: `window` is the new window, or null when the file was
  // refused or the read cancelled.
  void recordingRead(const QString& path, TrendWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMenu(const QPoint& at);
  void AskOpenRecording(QWidget* parent);
  TrendWindow* Show(TrendWindow* window);
  void FollowProgress(RecordingLoad* load, QWidget* parent);
  void LoadFinished(RecordingLoad* load, QWidget* parent);

  TFormMain& form_;
  history::ReadingHistory history_;
  history::HistoryRecorder recorder_;
  std::vector<QPointer<TrendWindow>> windows_;
  RefusalSink refuse_;
};
