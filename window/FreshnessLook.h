// How the window shows an instrument's freshness: a stale instrument's whole
// presentation (letters, figures and units alike) is drawn in one grey, and
// its age stands beside its group's title; live figures have the design's
// colours; never-read ones keep the design's placeholder look.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "display/ReadingEvents.h"

class QGroupBox;
class QLabel;
class QWidget;

namespace FreshnessColours {
// The one colour of stale figures: without any hue, so it matches none of
// the design's colours (yellow, green, red, blue, the highlight blue), and
// dark enough to read on the white rows.
inline const QColor kStaleGrey{0x80, 0x80, 0x80};
}  // namespace FreshnessColours

// How an age reads beside a group's title: "12 秒前", "3 分钟前", "2 小时前".
QString AgeText(std::chrono::milliseconds age);

class FreshnessLook {
 public:
  // Finds every label of each instrument on `form`, with its design colour.
  explicit FreshnessLook(QWidget& form);

  void Show(Instrument i, Freshness state);
  // The age beside the title of a stale instrument; hidden otherwise.
  void ShowAge(Instrument i, std::optional<std::chrono::milliseconds> age);
  QLabel* AgeLabel(Instrument i) const { return ages_[static_cast<std::size_t>(i)]; }

 private:
  struct Marked {
    QLabel* label;
    QColor design;
  };
  std::array<std::vector<Marked>, kInstrumentCount> labels_{};
  std::array<QLabel*, kInstrumentCount> ages_{};
  std::array<Freshness, kInstrumentCount> states_{};
};
