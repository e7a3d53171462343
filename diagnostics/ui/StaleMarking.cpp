/*
 * Keeps the tooltips of the instruments' group boxes in step with the form's freshness model,
 * which is asked anew for each text and never copied here. Reading events rewrite a box's tooltip
 * only while an accessibility client listens; otherwise the event filter writes it as the tooltip
 * is about to open. Both ways build the text in the same method.
 */
#include "diagnostics/ui/StaleMarking.h"

#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/CounterText.h"
#include "window/TFormMain.h"

namespace {

// Indexed by the value of Instrument, so the order must follow that enum.
constexpr std::array<const char*, kInstrumentCount> kBoxNames{"GroupBox_3U", "GroupBox_3I",
                                                              "GroupBox_1", "GroupBox4"};

}  // namespace

StaleMarker::StaleMarker(TFormMain& form, const LineDiagnostics* diagnostics)
    : form_(form), diagnostics_(diagnostics) {
  // A box the form lacks stays null, and each use of the boxes checks for that.
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    boxes_[i] = form.findChild<QGroupBox*>(kBoxNames[i]);
  RefreshTooltips();
  QAccessible::installActivationObserver(this);
}

// Qt holds a bare pointer to the observer, so it must be withdrawn before the marker goes.
StaleMarker::~StaleMarker() {
  QAccessible::removeActivationObserver(this);
}

// A client that starts listening reads every box's text as it is now.
void StaleMarker::accessibilityActiveChanged(bool active) {
  accessibilityListening_ = active;
  if (active) RefreshTooltips();
}

QString StateText(Freshness state) {
  switch (state) {
    case Freshness::Live:
      return QStringLiteral("实时");
    case Freshness::Stale:
      return QStringLiteral("过时");
    case Freshness::Placeholder:
      break;
  }
  return QStringLiteral("尚无读数");
}

QString StateWords(StateLine line, std::optional<std::chrono::milliseconds> age) {
  return line == StateLine::None ? QStringLiteral("实时") : StateLineText(line, age);
}

Freshness StaleMarker::State(Instrument i) const {
  return form_.Freshness().State(i);
}

QString StaleMarker::Words(Instrument i) const {
  return StateWords(form_.Freshness().Line(i), form_.FreshnessAge(i));
}

void StaleMarker::ReadingsShown(const ShownReadings& shown) {
  RefreshTooltip(shown.instrument);
}

void StaleMarker::TransactionFailed(Instrument instrument) {
  RefreshTooltip(instrument);
}

// A link that closed by itself is noticed here or by the window's own check,
// whichever comes first.
void StaleMarker::PortClosed() {
  // Comes first, as the texts written next take their state from the form.
  form_.CheckFreshness();
  RefreshTooltips();
}

void StaleMarker::FreshnessChanged(Instrument instrument, Freshness, StaleCause,
                                   std::chrono::system_clock::time_point) {
  RefreshTooltip(instrument);
}

void StaleMarker::RefreshTooltip(Instrument i) {
  // Without a listener the work ends here, before any text is built.
  if (!accessibilityListening_) return;
  if (QGroupBox* box = Box(i)) box->setToolTip(TooltipText(i));
}

// A stale instrument whose words are "无应答 12 秒" gives "状态：过时（无应答 12 秒，显示的是最后一次有效读数）". The last
// accepted reply and the counters follow on lines of their own, unless there are no diagnostics.
QString StaleMarker::TooltipText(Instrument i) const {
  QString state;
  switch (State(i)) {
    case Freshness::Placeholder:
      state = QStringLiteral("状态：尚无读数");
      break;
    case Freshness::Live:
      state = QStringLiteral("状态：实时");
      break;
    case Freshness::Stale:
      state = QStringLiteral("状态：过时（%1，显示的是最后一次有效读数）").arg(Words(i));
      break;
  }
  if (diagnostics_ == nullptr) return state;
  const InstrumentStats& s = diagnostics_->Stats().Of(i);
  return state + "\n" + LastAcceptedText(s, form_.FreshnessAge(i)) + "\n" + CountersLine(s);
}

// Writes whether or not a client listens, which gives the boxes their first text at construction.
void StaleMarker::RefreshTooltips() {
  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    if (boxes_[i] != nullptr) boxes_[i]->setToolTip(TooltipText(static_cast<Instrument>(i)));
  }
}

TooltipRefresher::TooltipRefresher(StaleMarker& marker, QObject* parent)
    : QObject(parent), marker_(marker) {
  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    if (QGroupBox* box = marker.Box(static_cast<Instrument>(i))) box->installEventFilter(this);
  }
}

bool TooltipRefresher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    for (std::size_t i = 0; i < kInstrumentCount; ++i) {
      const auto instrument = static_cast<Instrument>(i);
      if (marker_.Box(instrument) == watched)
        marker_.Box(instrument)->setToolTip(marker_.TooltipText(instrument));
    }
  }
  // The base returns false, so the event goes on to the box, which then shows the text just set.
  return QObject::eventFilter(watched, event);
}
