#include "diagnostics/ui/StaleMarking.h"

#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/CounterText.h"

namespace {

constexpr std::array<const char*, kInstrumentCount> kBoxNames{"GroupBox_3U", "GroupBox_3I",
                                                              "GroupBox_1", "GroupBox4"};

void SetTextColour(QLabel& label, const QColor& colour) {
  QPalette p = label.palette();
  p.setColor(QPalette::WindowText, colour);
  label.setPalette(p);
}

}  // namespace

StaleMarker::StaleMarker(QWidget& form, const LineDiagnostics* diagnostics)
    : form_(form), diagnostics_(diagnostics) {
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    boxes_[i] = form.findChild<QGroupBox*>(kBoxNames[i]);
  RefreshTooltips();
}

void StaleMarker::ReadingsShown(const ShownReadings& shown) {
  auto& labels = labels_[static_cast<std::size_t>(shown.instrument)];
  // The labels are found once, at the first reading, while they still
  // have the design's colours.
  if (labels.empty()) {
    for (const LabelText& caption : shown.captions) {
      auto* label = form_.findChild<QLabel*>(
          QString::fromLatin1(caption.label.data(), qsizetype(caption.label.size())));
      if (label != nullptr) labels.push_back({label, label->palette().color(QPalette::WindowText)});
    }
  }
  const bool wasStale = model_.State(shown.instrument) == Freshness::Stale;
  model_.Accepted(shown.instrument);
  if (wasStale) Restore(shown.instrument);
  if (QGroupBox* box = Box(shown.instrument)) box->setToolTip(TooltipText(shown.instrument));
}

void StaleMarker::TransactionFailed(Instrument instrument) {
  if (model_.Failed(instrument)) Grey(instrument);
  if (QGroupBox* box = Box(instrument)) box->setToolTip(TooltipText(instrument));
}

void StaleMarker::PortClosed() {
  const auto changed = model_.PortClosed();
  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    if (changed[i]) Grey(static_cast<Instrument>(i));
  }
  RefreshTooltips();
}

void StaleMarker::Grey(Instrument i) {
  for (const Marked& m : labels_[static_cast<std::size_t>(i)])
    SetTextColour(*m.label, StaleMarking::kStaleGrey);
}

void StaleMarker::Restore(Instrument i) {
  for (const Marked& m : labels_[static_cast<std::size_t>(i)]) SetTextColour(*m.label, m.design);
}

QString StaleMarker::TooltipText(Instrument i) const {
  QString state;
  switch (model_.State(i)) {
    case Freshness::Placeholder:
      state = QStringLiteral("状态：尚无读数");
      break;
    case Freshness::Live:
      state = QStringLiteral("状态：实时");
      break;
    case Freshness::Stale:
      state = QStringLiteral("状态：过时（显示的是最后一次有效读数）");
      break;
  }
  if (diagnostics_ == nullptr) return state;
  const InstrumentStats& s = diagnostics_->Stats().Of(i);
  return state + "\n" + LastAcceptedText(s, diagnostics_->Now()) + "\n" + CountersLine(s);
}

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
  return QObject::eventFilter(watched, event);
}
