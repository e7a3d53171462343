// The maintainer's view of the line: per instrument its state, success rate,
// run of failures and counters, the counts of the line, and the trace of the
// last frames (filtered by slave or to the errors), with pause, clear, reset
// and save. One non-modal window; it reads the diagnostics only while it is
// shown and once a second, so a closed window costs the poll cycle nothing
// and an open one little.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <utility>

#include "display/ReadingEvents.h"
#include "window/TextWidths.h"

class LineDiagnostics;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class QTreeView;
class TraceModel;

namespace DiagnosticsColours {
// The state row's backgrounds, and the column of an instrument whose latest
// poll transaction was refused.
inline const QColor kLive{0xCD, 0xEB, 0xC5};
inline const QColor kStale{0xF6, 0xCF, 0x8E};
inline const QColor kNeverRead{0xE2, 0xE2, 0xE2};
inline const QColor kFaulty{0xF9, 0xDC, 0xDC};
}  // namespace DiagnosticsColours

class DiagnosticsWindow final : public QWidget {
 public:
  static constexpr int kRefreshMs = 1000;

  DiagnosticsWindow(LineDiagnostics& diagnostics, QWidget* parent);

  // The size the window opens at: never larger than the main window.
  static QSize DefaultSize();

  // Brings the counters and the trace up to date.
  void Refresh();
  // Each instrument's state as every output shows it (the window's freshness).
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

  // The counters table's row titled `title`; -1 when there is none.
  int CounterRow(const QString& title) const;
  QTableWidget* Counters() const { return counters_; }
  QTableWidget* Line() const { return line_; }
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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* MakeTracePanel();
  void SetUpCounters();
  void SetUpTrace();
  void Connect();
  void Save();
  void FillCounters();
  void FillInstrument(int column);
  void FillLine();
  void ShowLineKind(bool network);
  void SetCounterCell(int row, int column, const QString& text, const QColor& background);
  void NeedWidth(int column, int width);
  void FitCounterColumns();
  void UpdateTrace();
  void ApplyFilter();
  void ShowTraceTitle();

  LineDiagnostics& diagnostics_;
  std::function<Freshness(Instrument)> freshness_;
  std::function<QString(Instrument)> words_;
  QTableWidget* counters_;
  QTableWidget* line_;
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
  // The width each instrument's column needs for its widest text so far.
  std::array<int, kInstrumentCount> needed_{};
  int cellMargin_ = 0;  // a counter cell's width beyond its text
  FontWidths counterWidths_;
  bool networkRows_ = false;
};
