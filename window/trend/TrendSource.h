// What a trend window plots: named columns with units, each a set of line
// segments of (ms since the Unix epoch, value). A segment ends where the data
// has a gap, so nothing is drawn across it. Sources are the live history of
// one instrument and a recording read back from a file.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "display/ReadingEvents.h"
#include "display/history/ReadingHistory.h"
#include "display/history/RecordingReader.h"

struct TrendColumn {
  QString label;  // value label name, e.g. "lbl_U_UAB"
  QString name;   // quantity, e.g. "UAB"
  QString unit;   // as the main window writes it; "" for power factors and unknown columns
  // The step of the figure's last shown digit (0.1 for "380.4"); 0 when unknown.
  double resolution = 0;
};

// The unit as SI writes it ("kw" -> "kW", "kVAR" -> "kvar").
QString SiUnit(const QString& unit);

// The bench a recording that does not name its own is shown with.
QString UnknownBench();

using Segments = std::vector<QList<QPointF>>;

class TrendSource {
 public:
  virtual ~TrendSource() = default;
  virtual QString Title() const = 0;
  // The bench the data comes from: this PC for live data, the recording's own.
  virtual QString Bench() const = 0;
  // The UTC offset, in seconds, the data's times are shown with at `ms`: this
  // PC's for live data, the one each row was recorded with for a recording.
  virtual int OffsetAt(double ms) const = 0;
  virtual const std::vector<TrendColumn>& Columns() const = 0;
  virtual bool Live() const = 0;
  // Changes whenever the data changes: a viewer redraws only then.
  virtual uint64_t Revision() const = 0;
  // Time span of the data; false when there is none.
  virtual bool Span(double& firstMs, double& lastMs) const = 0;
  // The column's points within [fromMs, toMs] (and one beyond each end, so the
  // line reaches the plot's edges), split at gaps, thinned to at most about
  // `maxPoints` by keeping each bucket's lowest and highest value.
  virtual Segments Points(std::size_t column, double fromMs, double toMs,
                          std::size_t maxPoints) const = 0;
  // Every measurement within [fromMs, toMs] as stored, unthinned, with the
  // values of `columns` in that order (NaN where there is none). Gaps are no
  // rows: nothing stands for a time the figures were not live.
  using RowSink = std::function<void(int64_t timeMs, const std::vector<double>& values)>;
  virtual void Rows(double fromMs, double toMs, const std::vector<std::size_t>& columns,
                    const RowSink& sink) const = 0;
};

// The Chinese title of an instrument's column on the main window.
QString InstrumentTitle(Instrument instrument);

class LiveSource : public TrendSource {
 public:
  LiveSource(const history::ReadingHistory& history, Instrument instrument);
  QString Title() const override;
  QString Bench() const override;
  int OffsetAt(double ms) const override;
  const std::vector<TrendColumn>& Columns() const override { return columns_; }
  bool Live() const override { return true; }
  uint64_t Revision() const override;
  bool Span(double& firstMs, double& lastMs) const override;
  Segments Points(std::size_t column, double fromMs, double toMs,
                  std::size_t maxPoints) const override;
  void Rows(double fromMs, double toMs, const std::vector<std::size_t>& columns,
            const RowSink& sink) const override;
  Instrument Of() const { return instrument_; }

 private:
  const history::ReadingHistory& history_;
  Instrument instrument_;
  std::vector<TrendColumn> columns_;
};

class RecordingSource : public TrendSource {
 public:
  // Rows further apart than this are not joined: the recording was stopped or
  // refreshed by hand in between.
  static constexpr double kMaxStepMs = 10'000;

  RecordingSource(QString path, history::Recording recording);
  QString Title() const override;
  QString Bench() const override;
  int OffsetAt(double ms) const override;
  const std::vector<TrendColumn>& Columns() const override { return columns_; }
  bool Live() const override { return false; }
  uint64_t Revision() const override { return 0; }
  bool Span(double& firstMs, double& lastMs) const override;
  Segments Points(std::size_t column, double fromMs, double toMs,
                  std::size_t maxPoints) const override;
  void Rows(double fromMs, double toMs, const std::vector<std::size_t>& columns,
            const RowSink& sink) const override;
  const history::Recording& Data() const { return recording_; }

 private:
  QString path_;
  history::Recording recording_;
  std::vector<TrendColumn> columns_;
};
