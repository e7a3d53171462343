// The diagnostics window's counters: one column per instrument (its state,
// success rate, run of failures and since when, then its counts), and the
// line's counts beside the trace. A cell is set only when its text or colour
// changes, so an unchanged figure is not repainted.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTableWidget>
#include <array>
#include <functional>

#include "display/ReadingEvents.h"
#include "window/TextWidths.h"

class LineDiagnostics;

namespace DiagnosticsColours {
// The state row's backgrounds, and the column of an instrument whose latest
// poll transaction was refused.
inline const QColor kLive{0xCD, 0xEB, 0xC5};
inline const QColor kStale{0xF6, 0xCF, 0x8E};
inline const QColor kNeverRead{0xE2, 0xE2, 0xE2};
inline const QColor kFaulty{0xF9, 0xDC, 0xDC};
}  // namespace DiagnosticsColours

// Figures are read more easily a little larger than the dialog default: the
// counters' font, and the trace's.
QFont Readable(QFont font);

// Each instrument's figures. Its columns are never narrower than their widest
// figure so far, so a shrunk window scrolls instead of cutting.
class CounterTable final : public QTableWidget {
 public:
  using FreshnessOf = std::function<Freshness(Instrument)>;
  using WordsOf = std::function<QString(Instrument)>;

  CounterTable(const LineDiagnostics& diagnostics, QWidget* parent);

  // Brings every column up to date; the state row shows `freshness` in its
  // colour and `words` (the state's own word without them), or "尚无读数"
  // without a freshness.
  void Fill(const FreshnessOf& freshness, const WordsOf& words = {});
  // The row titled `title`; -1 when there is none.
  int Row(const QString& title) const;
  // The height that shows every row.
  int FullHeight() const;

 protected:
  // Refits the columns to the viewport's new width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FillInstrument(int column, const FreshnessOf& freshness, const WordsOf& words);
  void SetCounterCell(int row, int column, const QString& text, const QColor& background);
  void NeedWidth(int column, int width);
  void FitColumns();

  const LineDiagnostics& diagnostics_;
  // The width each instrument's column needs for its widest text so far.
  std::array<int, kInstrumentCount> needed_{};
  int cellMargin_ = 0;  // a cell's width beyond its text
  FontWidths widths_;
};

// The line's counts: bytes flushed, dropped and left over, and the driver's
// error counts, or a device server's peer and latest failure instead.
class LineCountTable final : public QTableWidget {
 public:
  LineCountTable(const LineDiagnostics& diagnostics, QWidget* parent);

  void Fill();

 private:
  void ShowLineKind(bool network);

  const LineDiagnostics& diagnostics_;
  bool networkRows_ = false;
};
