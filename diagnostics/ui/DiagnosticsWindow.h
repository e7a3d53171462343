// The maintainer's view of the line: the counters of every instrument and of
// the line, updated live, and the trace of the last frames, with pause,
// clear, reset and save. One non-modal window; it reads the diagnostics only
// while it is shown, so a closed window costs the poll cycle nothing.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>

#include "display/ReadingEvents.h"

class LineDiagnostics;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

class DiagnosticsWindow final : public QWidget {
 public:
  DiagnosticsWindow(LineDiagnostics& diagnostics, QWidget* parent);

  // Brings the counters and the trace up to date.
  void Refresh();
  // The state row's text of each instrument (the window's freshness).
  void SetStateText(std::function<QString(Instrument)> stateText) {
    stateText_ = std::move(stateText);
  }
  // Writes the counters and the trace as text; false with `error` set.
  bool SaveTo(const QString& path, QString* error) const;
  QString Report() const;

  QTableWidget* Counters() const { return counters_; }
  QTableWidget* Line() const { return line_; }
  QPlainTextEdit* Trace() const { return trace_; }
  QPushButton* PauseButton() const { return pause_; }
  QPushButton* ClearButton() const { return clear_; }
  QPushButton* ResetButton() const { return reset_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Save();
  void FillCounters();
  void ShowLineKind(bool network);
  void AppendNewFrames();

  LineDiagnostics& diagnostics_;
  std::function<QString(Instrument)> stateText_;
  QTableWidget* counters_;
  QTableWidget* line_;
  QPlainTextEdit* trace_;
  QPushButton* pause_;
  QPushButton* clear_;
  QPushButton* reset_;
  QPushButton* save_;
  QTimer* timer_;
  uint64_t framesShown_ = 0;
  bool networkRows_ = false;
};
