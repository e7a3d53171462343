// Live / stale marking on the window: a stale instrument keeps its figures'
// texts but draws its value labels in one neutral grey; its next accepted
// reply brings back the design's colours. The group box of each output
// carries a tooltip with the state, the last accepted reply and the counters.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <array>
#include <vector>

#include "display/Freshness.h"
#include "display/ReadingEvents.h"

class LineDiagnostics;
class QGroupBox;
class QLabel;
class QWidget;

namespace StaleMarking {
// The one colour of stale figures: neutral, readable on the white rows and
// unlike every colour of the design.
inline const QColor kStaleGrey{0x9A, 0x9A, 0x9A};
}  // namespace StaleMarking

// Listens to the window's reading events. Not a QObject child of the window
// so that the window's teardown of its observer children leaves it alone;
// its owner keeps it as long as the window.
class StaleMarker final : public ReadingObserver {
 public:
  // `diagnostics` (may be null) supplies the tooltips' counters.
  StaleMarker(QWidget& form, const LineDiagnostics* diagnostics);

  void ReadingsShown(const ShownReadings& shown) override;
  void TransactionFailed(Instrument instrument) override;
  void PortClosed() override;

  Freshness State(Instrument i) const { return model_.State(i); }
  QGroupBox* Box(Instrument i) const { return boxes_[static_cast<std::size_t>(i)]; }
  // The tooltip text as it would be shown now.
  QString TooltipText(Instrument i) const;
  // Sets every group box's tooltip to its current text.
  void RefreshTooltips();

 private:
  struct Marked {
    QLabel* label;
    QColor design;
  };
  void Grey(Instrument i);
  void Restore(Instrument i);

  QWidget& form_;
  const LineDiagnostics* diagnostics_;
  FreshnessModel model_;
  std::array<std::vector<Marked>, kInstrumentCount> labels_{};
  std::array<QGroupBox*, kInstrumentCount> boxes_{};
};

// Refreshes a group box's tooltip just before it shows, so its age is current.
class TooltipRefresher final : public QObject {
 public:
  TooltipRefresher(StaleMarker& marker, QObject* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  StaleMarker& marker_;
};
