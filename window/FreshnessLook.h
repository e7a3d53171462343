// How the window shows an instrument's freshness. Live figures have the
// design's colours and nothing beside them. Otherwise the whole presentation
// (letters, figures and units alike) is drawn in one grey, and a state line
// in the group's title line says in words why, large enough to read across
// the bench: 尚无读数 before the first accepted reply, 无应答 N 秒 when the
// latest poll got no acceptable reply (with an amber frame round the group),
// 未刷新 N 秒 when it is no longer polled, 端口已关闭. Colour is never the
// only cue.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "display/Freshness.h"
#include "display/ReadingEvents.h"

class QLabel;
class QWidget;

namespace FreshnessColours {
// The one colour of figures that are no measurement now: without any hue, so
// it matches none of the design's colours (yellow, green, red, blue, the
// highlight blue), and dark enough to read on the white rows.
inline const QColor kStaleGrey{0x80, 0x80, 0x80};
// The frame of a group whose instrument does not answer: an amber no colour
// of the design comes near (yellow, green, red, blue, the highlight blue).
inline const QColor kNoReplyAmber{0xE0, 0x80, 0x00};
}  // namespace FreshnessColours

// How long a state has lasted: "12 秒", "3 分钟", "2 小时".
QString DurationText(std::chrono::milliseconds age);
// How an age reads: "12 秒前", "3 分钟前", "2 小时前".
QString AgeText(std::chrono::milliseconds age);
// The words of a state line: "无应答 12 秒", "端口已关闭"; empty while live.
QString StateLineText(StateLine line, std::optional<std::chrono::milliseconds> age);

class FreshnessLook {
 public:
  // Finds every label of each instrument on `form`, with its design colour,
  // and shows every instrument never read.
  explicit FreshnessLook(QWidget& form);

  // Shows the state, its line (with `age`, the time since the last accepted
  // reply, where the state lasts) and the frame of a silent instrument.
  void Show(Instrument i, Freshness state, StateLine line,
            std::optional<std::chrono::milliseconds> age);
  QLabel* StateLabel(Instrument i) const { return states_[static_cast<std::size_t>(i)]; }
  QWidget* NoReplyFrame(Instrument i) const { return frames_[static_cast<std::size_t>(i)]; }
  // Every label drawn in the instrument's colours (letters, figures, units).
  std::vector<QLabel*> Labels(Instrument i) const;

 private:
  struct Marked {
    QLabel* label;
    QColor design;
  };
  std::array<std::vector<Marked>, kInstrumentCount> labels_{};
  std::array<QLabel*, kInstrumentCount> states_{};
  std::array<QWidget*, kInstrumentCount> frames_{};
  std::array<std::optional<bool>, kInstrumentCount> grey_{};
};
