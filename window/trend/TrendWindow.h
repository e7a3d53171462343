// A window of trends: the quantities of one source (an instrument's live
// history or a recording) against time, each ticked on or off in a list that
// is also the legend, each in a colour of its own that, where it has a strip
// to itself, its axis shares. Quantities of one unit share a strip; strips
// stack and share the time axis (TrendAxes). A recording's times are shown
// as they were recorded, at their own UTC offset, with the bench it names. Live data is followed
// and redrawn on a timer, a few times a second at most, never per reading; paused or zoomed, the
// window says so and one click brings it back to live. The operator can read the values under the
// cursor, zoom with a dragged rectangle, save a picture or the shown data, and open a recording.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "window/trend/TrendAxes.h"
#include "window/trend/TrendColours.h"
#include "window/trend/TrendExport.h"
#include "window/trend/TrendSource.h"

class QCategoryAxis;
class QChart;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QTimer;
class QPen;

class TrendWindow : public QWidget {
  Q_OBJECT

 public:
  // How often a live window looks for new data; it redraws only when that
  // can move its line by a pixel (see Refresh).
  static constexpr int kRedrawIntervalMs = 1000;
  // The longest a live window waits before it shows new readings.
  static constexpr int kMaxRedrawGapMs = 10'000;

  // `selected` are column indices ticked at the start.
  TrendWindow(std::unique_ptr<TrendSource> source, const std::vector<std::size_t>& selected,
              QWidget* parent = nullptr);
  ~TrendWindow() override;

  const TrendSource& Source() const { return *source_; }
  std::vector<std::size_t> Selected() const;
  void SetSelected(std::size_t column, bool on);
  bool Paused() const;
  void SetPaused(bool paused);
  bool Zoomed() const { return zoomed_; }
  // Shows [fromMs, toMs] as a dragged rectangle would.
  void ZoomTo(double fromMs, double toMs);
  void ResetZoom();
  // Following live data: a live source, neither paused nor zoomed.
  bool Following() const;
  // Back to live: unpaused and the zoom reset.
  void FollowLive();
  // The picture of the strips with a heading (title, bench, instrument, time
  // range with its UTC offset) and a legend above them. Both saves go through a temporary file
  // beside `path` that replaces it only when whole; `error` then says why not (in Chinese, with the
  // system's reason).
  bool SavePng(const QString& path, QString* error = nullptr);
  QImage Picture() const;
  // The shown range of the ticked quantities as CSV: readable as a
  // recording, or plain numbers for a spreadsheet.
  bool SaveCsv(const QString& path, QString* error = nullptr,
               trend_export::CsvForm form = trend_export::CsvForm::Recording);
  // The picture's heading: title, bench, instruments, the shown range.
  QString Heading() const;
  // A file name with the trend, the bench and the date and time, for the save dialogs.
  QString DefaultFileName(const QString& suffix) const;
  void SetBench(const QString& bench) { bench_ = bench; }
  const QString& Bench() const { return bench_; }
  // What the cursor at `timeMs` reads: the time and each ticked quantity's
  // value there, "—" where it has none (a gap); also shown below the chart.
  QString ReadoutAt(double timeMs);
  // The lowest strip's chart (it writes the time labels), and every strip's, top down.
  QChart* Chart() const;
  std::vector<QChart*> Charts() const;
  // The shown time range.
  double ShownFrom() const { return shownFrom_; }
  double ShownTo() const { return shownTo_; }
  // `ms` as the source shows it: at the offset it was recorded with.
  QString ShownTime(double ms, const QString& format) const;
  QLabel* Status() const { return status_; }
  QLabel* Readout() const { return readout_; }
  QPushButton* LiveState() const { return liveState_; }
  // Invalid for a quantity not drawn yet.
  QColor ColourOf(std::size_t column) const { return colours_.Of(column); }
  // The timer's work: redraws when the data changed since the last drawing
  // and enough time has passed for that to show.
  void Refresh();
  // Redraws from scratch.
  void Redraw();

 signals:
  // The operator asked to open a recording; the owner opens the window for it.
  void openRecordingRequested(const QString& path);

 private:
  void BuildUi(const std::vector<std::size_t>& selected);
  void AskSavePng();
  void AskSaveCsv();
  void AskOpenRecording();
  void OnRangeChanged(QCategoryAxis* time);
  void ShowLiveState();
  void DropUnticked(const std::vector<std::size_t>& selected);
  std::vector<QString> UnitsOf(const std::vector<std::size_t>& selected) const;
  std::vector<std::size_t> OnStrip(const std::vector<std::size_t>& selected,
                                   const QString& unit) const;
  QPen PenOf(std::size_t column, const std::vector<std::size_t>& sharing) const;
  void DrawLines(const std::vector<std::size_t>& selected, double from, double to);
  void ShowLegend(const std::vector<std::size_t>& selected);
  bool NeedsDate(double from, double to) const;
  QString TimeTitle() const;
  void GiveColours(const std::vector<std::size_t>& selected);
  double PlotWidth() const;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  std::unique_ptr<TrendSource> source_;
  QWidget* plots_ = nullptr;
  TrendAxes* axes_ = nullptr;  // belongs to plots_
  QListWidget* list_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* liveState_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* readout_ = nullptr;
  ColourAssigner colours_;
  QString bench_;
  QTimer* timer_ = nullptr;
  uint64_t drawnRevision_ = ~uint64_t{0};
  bool zoomed_ = false;
  bool drawing_ = false;                // range changes made by drawing are not zooms
  double fromMs_ = 0, toMs_ = 0;        // the zoom's range
  double shownFrom_ = 0, shownTo_ = 0;  // the range drawn
  double drawnSpanMs_ = 0;
  QElapsedTimer sinceDrawn_;
  double redrawMs_ = 0;  // what the last Redraw took, without painting
  std::map<std::size_t, std::vector<QLineSeries*>> lines_;  // per column: one per segment
};
