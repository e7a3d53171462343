// The frames of the diagnostics window's trace as a table model: a copy of
// the last frames of the diagnostics' ring, taken in a batch per refresh, so
// the view never reads a ring that moved on under it. Every frame added
// between two refreshes is taken in; the model keeps at most the ring's
// capacity and drops the oldest first, as the ring does. The filter chooses
// which of the kept frames are rows; changing it loses none.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <deque>

#include "diagnostics/FrameTrace.h"

class TraceModel final : public QAbstractTableModel {
 public:
  enum Column : int { kTime, kDirection, kSlave, kFunction, kLength, kVerdict, kBytes, kColumns };
  static constexpr std::size_t kCapacity = FrameRing::kCapacity;
  // A row's frame: a number that stays with it while the rows around it come
  // and go.
  static constexpr int kFrameNumberRole = Qt::UserRole;

  explicit TraceModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Takes in the frames `ring` added since the last call; true when rows
  // were added or removed.
  bool Update(const FrameRing& ring);
  // Forgets every frame; the next update starts from what `ring` adds next.
  void Clear(const FrameRing& ring);
  void SetFilter(const TraceFilter& filter);

  // Frames kept, shown or not.
  std::size_t Kept() const { return frames_.size(); }
  const TracedFrame& FrameAt(int row) const;
  // The dates the kept frames span, "2026-12-15" or "2026-12-15 – 2026-12-16",
  // with the offset from UTC; empty without frames.
  QString DateSpan() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void DropOldest(std::size_t count);
  void Append(const FrameRing& ring, std::size_t first, std::size_t count);
  QString Text(const TracedFrame& frame, int column) const;

  std::deque<TracedFrame> frames_;  // oldest first
  uint64_t firstNumber_ = 0;        // the number of frames_.front(), counting every frame taken in
  std::deque<uint64_t> rows_;       // the numbers of the frames the filter lets through
  uint64_t ringSeen_ = 0;           // the ring's Added() at the last update
  TraceFilter filter_;
};
