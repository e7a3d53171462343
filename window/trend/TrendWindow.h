// A window of trends: the quantities of one source (an instrument's live
// history or a recording) against local time, each ticked on or off in a
// list. Live data is followed and redrawn on a timer, a few times a second at
// most, never per reading; the operator can pause, zoom with a dragged
// rectangle, reset the zoom, save a picture and open a recording.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "window/trend/TrendSource.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QTimer;
class QValueAxis;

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
  bool SavePng(const QString& path);
  QChart* Chart() const { return chart_; }
  QLabel* Status() const { return status_; }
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
  void AskOpenRecording();
  void OnRangeChanged();
  QValueAxis* AxisFor(const QString& unit, int& axesMade);
  double PlotWidth() const;

  std::unique_ptr<TrendSource> source_;
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QDateTimeAxis* timeAxis_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* pause_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* timer_ = nullptr;
  uint64_t drawnRevision_ = ~uint64_t{0};
  bool zoomed_ = false;
  bool drawing_ = false;  // range changes made by drawing are not zooms
  double fromMs_ = 0, toMs_ = 0;
  double drawnSpanMs_ = 0;
  QElapsedTimer sinceDrawn_;
  double redrawMs_ = 0;  // what the last Redraw took, without painting
  std::map<std::size_t, std::vector<QLineSeries*>> lines_;  // per column: one per segment
  std::map<QString, QValueAxis*> axes_;                     // per unit
};
