// Live / stale on the window's group boxes: each carries a tooltip with the
// instrument's state, its last accepted reply and the counters. The state is
// the window's one freshness model; the window itself greys stale figures
// (window/FreshnessLook).
//
// The tooltip text is written when someone can read it: as the tooltip opens
// (TooltipRefresher), and at every change while an accessibility client is
// listening (it reads the text as the box's description). Writing it at every
// transaction for nobody cost a fifth of a poll cycle's work.
#pragma once

#include <QAccessible>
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
// The window's own words for the state: "实时" when live, else its state line
// ("无应答 12 秒", "未刷新 3 秒", "端口已关闭", "尚无读数").
QString StateWords(StateLine line, std::optional<std::chrono::milliseconds> age);

namespace StaleMarking {
inline const QColor kStaleGrey = FreshnessColours::kStaleGrey;
}  // namespace StaleMarking

// Listens to the window's reading events. Not a QObject child of the window
// so that the window's teardown of its observer children leaves it alone;
// its owner keeps it as long as the window.
class StaleMarker final : public ReadingObserver, private QAccessible::ActivationObserver {
 public:
  // `diagnostics` (may be null) supplies the tooltips' counters.
  StaleMarker(TFormMain& form, const LineDiagnostics* diagnostics);
  ~StaleMarker() override;
  StaleMarker(const StaleMarker&) = delete;
  StaleMarker& operator=(const StaleMarker&) = delete;

  void ReadingsShown(const ShownReadings& shown) override;
  void TransactionFailed(Instrument instrument) override;
  void PortClosed() override;
  void FreshnessChanged(Instrument instrument, Freshness state, StaleCause cause,
                        std::chrono::system_clock::time_point time) override;

  Freshness State(Instrument i) const;
  // What the window's state line says now; "实时" when live.
  QString Words(Instrument i) const;
  QGroupBox* Box(Instrument i) const { return boxes_[static_cast<std::size_t>(i)]; }
  // The tooltip text as it would be shown now.
  QString TooltipText(Instrument i) const;
  // Sets every group box's tooltip to its current text.
  void RefreshTooltips();

 private:
  // Rewrites the tooltip if an accessibility client may read it now.
  void RefreshTooltip(Instrument i);
  void accessibilityActiveChanged(bool active) override;

  TFormMain& form_;
  const LineDiagnostics* diagnostics_;
  std::array<QGroupBox*, kInstrumentCount> boxes_{};
  // Told by the platform as a client starts or stops listening.
  bool accessibilityListening_ = QAccessible::isActive();
};
// Writes a group box's tooltip just before it shows, so its counters and age
// are those of that moment.
class TooltipRefresher final : public QObject {
 public:
  TooltipRefresher(StaleMarker& marker, QObject* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  StaleMarker& marker_;
};
