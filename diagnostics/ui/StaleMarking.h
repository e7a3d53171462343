// Live / stale on the window's group boxes: each carries a tooltip with the
// instrument's state, its last accepted reply and the counters. The state is
// the window's one freshness model; the window itself greys stale figures
// (window/FreshnessLook).
#pragma once

#include <QObject>
#include <QString>
#include <array>

#include "display/Freshness.h"
#include "display/ReadingEvents.h"
#include "window/FreshnessLook.h"

class LineDiagnostics;
class QGroupBox;
class TFormMain;

// "实时", "过时", "尚无读数".
QString StateText(Freshness state);

namespace StaleMarking {
inline const QColor kStaleGrey = FreshnessColours::kStaleGrey;
}  // namespace StaleMarking

// Listens to the window's reading events. Not a QObject child of the window
// so that the window's teardown of its observer children leaves it alone;
// its owner keeps it as long as the window.
class StaleMarker final : public ReadingObserver {
 public:
  // `diagnostics` (may be null) supplies the tooltips' counters.
  StaleMarker(TFormMain& form, const LineDiagnostics* diagnostics);

  void ReadingsShown(const ShownReadings& shown) override;
  void TransactionFailed(Instrument instrument) override;
  void PortClosed() override;
  void FreshnessChanged(Instrument instrument, Freshness state, StaleCause cause,
                        std::chrono::system_clock::time_point time) override;

  Freshness State(Instrument i) const;
  QGroupBox* Box(Instrument i) const { return boxes_[static_cast<std::size_t>(i)]; }
  // The tooltip text as it would be shown now.
  QString TooltipText(Instrument i) const;
  // Sets every group box's tooltip to its current text.
  void RefreshTooltips();

 private:
  void RefreshTooltip(Instrument i);

  TFormMain& form_;
  const LineDiagnostics* diagnostics_;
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
