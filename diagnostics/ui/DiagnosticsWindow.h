// The maintainer's view of the line: per instrument its state, success rate,
// run of failures and counters, the counts of the line, and the trace of the
// last frames (filtered by slave or to the errors), with pause, clear, reset
// and save. One non-modal window; it reads the diagnostics only while it is
// shown and once a second, so a closed window costs the poll cycle nothing
// and an open one little.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

#include "diagnostics/ui/CounterTable.h"
#include "display/ReadingEvents.h"

class LineDiagnostics;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;
class TraceModel;

class DiagnosticsWindow final : public QWidget {
 public:
  static constexpr int kRefreshMs = 1000;

  DiagnosticsWindow(LineDiagnostics& diagnostics, QWidget* parent);

  // The size the window opens at: never larger than the main window.
  static QSize DefaultSize();

  // Brings the counters and the trace up to date.
  void Refresh();
  // The window's state of each instrument, and its words for it (the state
  // line); without words the state's own word is shown.
  void SetFreshness(std::function<Freshness(Instrument)> freshness,
                    std::function<QString(Instrument)> words = {}) {
    freshness_ = std::move(freshness);
    words_ = std::move(words);
  }
  // Writes the counters and the trace as text; false with `error` set.
  bool SaveTo(const QString& path, QString* error) const;
  QString Report() const;

  CounterTable* Counters() const { return counters_; }
  LineCountTable* Line() const { return line_; }
  QTreeView* Trace() const { return trace_; }
  TraceModel* TraceRows() const { return rows_; }
  QLabel* TraceTitle() const { return traceTitle_; }
  QComboBox* SlaveFilter() const { return slaveFilter_; }
  QCheckBox* ErrorsOnly() const { return errorsOnly_; }
  QPushButton* PauseButton() const { return pause_; }
  QPushButton* ClearButton() const { return clear_; }
  QPushButton* ResetButton() const { return reset_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* MakeTracePanel();
  void SetUpTrace();
  void Connect();
  void Save();
  void FillCounters();
  void UpdateTrace();
  void ApplyFilter();
  void ShowTraceTitle();

  LineDiagnostics& diagnostics_;
  std::function<Freshness(Instrument)> freshness_;
  std::function<QString(Instrument)> words_;
  CounterTable* counters_;
  LineCountTable* line_;
  TraceModel* rows_;
  QTreeView* trace_;
  QLabel* traceTitle_;
  QComboBox* slaveFilter_;
  QCheckBox* errorsOnly_;
  QPushButton* pause_;
  QPushButton* clear_;
  QPushButton* reset_;
  QPushButton* save_;
  QTimer* timer_;
};
