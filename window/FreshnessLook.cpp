#include "window/FreshnessLook.h"

#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "window/Controls.h"
#include "window/Fonts.h"

namespace {

// Each instrument's part of the window: the blocks that hold its group box
// and its grid of small figures, and the group box whose title the age joins.
struct InstrumentPanels {
  std::vector<const char*> blocks;
  const char* box;
};

const std::array<InstrumentPanels, kInstrumentCount>& Panels() {
  static const std::array<InstrumentPanels, kInstrumentCount> kPanels{{
      {{"Panel_3U"}, "GroupBox_3U"},
      {{"Panel_3I"}, "GroupBox_3I"},
      {{"Panel22", "Panel44"}, "GroupBox_1"},
      {{"Panel42"}, "GroupBox4"},
  }};
  return kPanels;
}

void SetTextColour(QLabel& label, const QColor& colour) {
  if (auto* bench = dynamic_cast<BenchLabel*>(&label)) {
    bench->SetTextColour(colour);
    return;
  }
  QPalette p = label.palette();
  p.setColor(QPalette::WindowText, colour);
  label.setPalette(p);
}

// The age sits at the right end of the title line, inside the frame, so the
// title's own text stays exactly as designed.
QLabel* MakeAgeLabel(QGroupBox& box) {
  auto* label = new QLabel(&box);
  label->setObjectName(box.objectName() + "_age");
  label->setFont(Fonts::WindowsFont(-11));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(box.width() - 96, 0, 88, 16);
  SetTextColour(*label, FreshnessColours::kStaleGrey);
  label->hide();
  return label;
}

}  // namespace

QString AgeText(std::chrono::milliseconds age) {
  const long long seconds = std::max<long long>(0, age.count() / 1000);
  if (seconds < 60) return QStringLiteral("%1 秒前").arg(seconds);
  if (seconds < 3600) return QStringLiteral("%1 分钟前").arg(seconds / 60);
  return QStringLiteral("%1 小时前").arg(seconds / 3600);
}

FreshnessLook::FreshnessLook(QWidget& form) {
  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    for (const char* block : Panels()[i].blocks) {
      auto* panel = form.findChild<QWidget*>(block);
      if (panel == nullptr) continue;
      for (QLabel* label : panel->findChildren<QLabel*>())
        labels_[i].push_back({label, label->palette().color(QPalette::WindowText)});
    }
    if (auto* box = form.findChild<QGroupBox*>(Panels()[i].box)) ages_[i] = MakeAgeLabel(*box);
  }
}

void FreshnessLook::Show(Instrument i, Freshness state) {
  const auto n = static_cast<std::size_t>(i);
  if (states_[n] == state) return;
  states_[n] = state;
  for (const Marked& m : labels_[n])
    SetTextColour(*m.label, state == Freshness::Stale ? FreshnessColours::kStaleGrey : m.design);
  if (state != Freshness::Stale && ages_[n] != nullptr) ages_[n]->hide();
}

void FreshnessLook::ShowAge(Instrument i, std::optional<std::chrono::milliseconds> age) {
  QLabel* label = ages_[static_cast<std::size_t>(i)];
  if (label == nullptr) return;
  if (states_[static_cast<std::size_t>(i)] != Freshness::Stale || !age) {
    label->hide();
    return;
  }
  const QString text = AgeText(*age);
  if (label->text() != text) label->setText(text);
  label->show();
}
