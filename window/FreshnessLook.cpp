/*
 * Shows an instrument's freshness through the colour of its labels, a state line over its group
 * box and an amber frame round it. The constructor finds the widgets by the names in the panel
 * table and records each label with the colour it has at that moment. Show then works from these
 * records alone. The form must therefore be fully built, in its design colours, before a
 * FreshnessLook is made, and its labels must outlive it.
 */
#include "window/FreshnessLook.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "window/Controls.h"
#include "window/Fonts.h"

namespace {

// Each instrument's part of the window: the blocks that hold its group box
// and its grid of small figures, and the group box whose title line holds
// the state.
struct InstrumentPanels {
  std::vector<const char*> blocks;
  const char* box;
};

// Indexed by the numeric value of Instrument, so the rows must keep that enum's order. The first
// two instruments fill a whole column each; the other two share a column, so their blocks are
// named one by one.
const std::array<InstrumentPanels, kInstrumentCount>& Panels() {
  static const std::array<InstrumentPanels, kInstrumentCount> kPanels{{
      {{"Panel_3U"}, "GroupBox_3U"},
      {{"Panel_3I"}, "GroupBox_3I"},
      {{"Panel22", "Panel44"}, "GroupBox_1"},
      {{"Panel42"}, "GroupBox4"},
  }};
  return kPanels;
}

constexpr int kStateFont = -24;   // bold; above the titles' 21 pixels
constexpr int kStateLeft = 146;   // right of the longest title
constexpr int kStateHeight = 35;  // down to the first row of figures
constexpr int kFrameWidth = 4;

void SetTextColour(QLabel& label, const QColor& colour) {
  if (auto* bench = dynamic_cast<BenchLabel*>(&label)) {
    bench->SetTextColour(colour);
    return;
  }
  QPalette p = label.palette();
  p.setColor(QPalette::WindowText, colour);
  label.setPalette(p);
}

// The state line stands at the right of the title line, over the box's top
// edge, so the title's own text stays exactly as designed.
QLabel* MakeStateLabel(QGroupBox& box) {
  auto* label = new QLabel(&box);
  label->setObjectName(box.objectName() + "_state");
  label->setFont(Fonts::WindowsFont(kStateFont, true));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setContentsMargins(0, 0, 4, 0);
  label->setGeometry(kStateLeft, 0, box.width() - kStateLeft - 6, kStateHeight);
  label->setAutoFillBackground(true);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, ColourOf(NamedColour::BtnFace));
  p.setColor(QPalette::WindowText, ColourOf(NamedColour::WindowText));
  label->setPalette(p);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->hide();
  return label;
}

// A frame drawn round the whole group, its inside left to what lies beneath.
class AmberFrame final : public QWidget {
 public:
  explicit AmberFrame(QGroupBox& box) : QWidget(&box) {
    setObjectName(box.objectName() + "_noReply");
    setGeometry(box.rect());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int w = kFrameWidth;
    const QColor amber = FreshnessColours::kNoReplyAmber;
    painter.fillRect(0, 0, width(), w, amber);
    painter.fillRect(0, height() - w, width(), w, amber);
    painter.fillRect(0, 0, w, height(), amber);
    painter.fillRect(width() - w, 0, w, height(), amber);
  }
};

}  // namespace

// Whole units, rounded down, and a negative age counts as zero: 59,999 ms gives 59 秒, 60,000 ms
// gives 1 分钟, and 7,199 s still gives 1 小时.
QString DurationText(std::chrono::milliseconds age) {
  const long long seconds = std::max<long long>(0, age.count() / 1000);
  if (seconds < 60) return QStringLiteral("%1 秒").arg(seconds);
  if (seconds < 3600) return QStringLiteral("%1 分钟").arg(seconds / 60);
  return QStringLiteral("%1 小时").arg(seconds / 3600);
}

QString AgeText(std::chrono::milliseconds age) {
  return DurationText(age) + QStringLiteral("前");
}

QString StateLineText(StateLine line, std::optional<std::chrono::milliseconds> age) {
  const std::string_view words = StateLineWords(line);
  QString text = QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
  if (StateLineHasAge(line) && age) text += ' ' + DurationText(*age);
  return text;
}

FreshnessLook::FreshnessLook(QWidget& form) {
  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    for (const char* block : Panels()[i].blocks) {
      auto* panel = form.findChild<QWidget*>(block);
      if (panel == nullptr) continue;
      // The search goes through all levels below the block. It must run before MakeStateLabel,
      // whose label also lies inside the block and would otherwise be recorded and greyed with the
      // figures.
      for (QLabel* label : panel->findChildren<QLabel*>())
        labels_[i].push_back({label, label->palette().color(QPalette::WindowText)});
    }
    if (auto* box = form.findChild<QGroupBox*>(Panels()[i].box)) {
      frames_[i] = new AmberFrame(*box);
      states_[i] = MakeStateLabel(*box);
    }
    Show(static_cast<Instrument>(i), Freshness::Placeholder, StateLine::NeverRead, std::nullopt);
  }
}

std::vector<QLabel*> FreshnessLook::Labels(Instrument i) const {
  std::vector<QLabel*> out;
  for (const Marked& m : labels_[static_cast<std::size_t>(i)]) out.push_back(m.label);
  return out;
}

void FreshnessLook::Show(Instrument i, Freshness state, StateLine line,
                         std::optional<std::chrono::milliseconds> age) {
  const auto n = static_cast<std::size_t>(i);
  const bool grey = state != Freshness::Live;
  // grey_ starts empty, which equals neither true nor false, so the constructor's first call
  // always paints the labels. Later calls recolour only when grey changes; a colour set elsewhere
  // in between stays until then.
  if (grey_[n] != grey) {
    grey_[n] = grey;
    for (const Marked& m : labels_[n])
      SetTextColour(*m.label, grey ? FreshnessColours::kStaleGrey : m.design);
  }
  if (frames_[n] != nullptr) frames_[n]->setVisible(line == StateLine::NoReply);
  QLabel* label = states_[n];
  if (label == nullptr) return;
  const QString text = StateLineText(line, age);
  if (label->text() != text) label->setText(text);
  // With no words the label must go, as its filled background would cover the title line.
  label->setVisible(!text.isEmpty());
}
