// Trends for the main window: keeps the history of the readings it shows and
// opens trend windows from a double-click on a figure (that quantity) or on a
// column's group box (its large figures), and from the window's context menu.
// Closing the main window closes every trend window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "display/history/ReadingHistory.h"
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
  // A new window of a recording; null, with `error` set, when it cannot be read.
  TrendWindow* OpenRecording(const QString& path, QString* error);
  std::vector<TrendWindow*> Windows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMenu(const QPoint& at);
  void AskOpenRecording(QWidget* parent);
  TrendWindow* Show(TrendWindow* window);

  TFormMain& form_;
  history::ReadingHistory history_;
  history::HistoryRecorder recorder_;
  std::vector<QPointer<TrendWindow>> windows_;
};
