// Trends for the main window: keeps the history of the readings it shows and
// opens trend windows from a double-click on a figure (that quantity) or on a
// column's group box (its large figures), and from the window's context menu.
// Asked again for a figure whose window is open, it raises that window rather
// than open a second one alike. Closing the main window closes every trend
// window. Recordings are opened by a RecordingOpener.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "display/history/ReadingHistory.h"
#include "window/trend/RecordingLoad.h"
#include "window/trend/RecordingOpener.h"
#include "window/trend/TrendWindow.h"

class QMenu;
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

  // A window of `instrument`'s live history with `selected` ticked: the one
  // already open for that (raised), or a new one.
  TrendWindow* OpenLive(Instrument instrument, const std::vector<std::size_t>& selected);
  // Starts reading a recording; its window opens when the read has finished.
  // A file that cannot be used goes to the refusal sink (a message box over
  // `parent` unless set otherwise); a cancelled read ends silently. The load
  // belongs to the launcher and is gone after `recordingRead`.
  RecordingLoad* OpenRecording(const QString& path, QWidget* parent = nullptr);
  std::vector<TrendWindow*> Windows() const;

  using RefusalSink = RecordingOpener::RefusalSink;
  void SetRefusalSink(RefusalSink sink) { opener_.SetRefusalSink(std::move(sink)); }
  // The context menu as it would open now: the window's font, each
  // instrument's trend, stale ones marked.
  std::unique_ptr<QMenu> BuildMenu();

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
  QString MenuText(Instrument instrument) const;

  TFormMain& form_;
  history::ReadingHistory history_;
  history::HistoryRecorder recorder_;
  std::vector<QPointer<TrendWindow>> windows_;
  RecordingOpener opener_;
};
