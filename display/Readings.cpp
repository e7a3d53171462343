#include "display/Readings.h"

std::array<LabelText, 22> ThreePhaseReadings(const TRecord_3AC&, uint16_t, uint16_t,
                                             ThreePhaseColumn, std::string_view) {
  return {};
}

std::array<LabelText, 7> SinglePhaseReadings(const TRecord_1AC&, std::string_view) {
  return {};
}

LabelText DCReading(const TRecord_UDC&, std::string_view) {
  return {};
}

const std::array<std::string_view, 52>& ValueLabelNames() {
  static const std::array<std::string_view, 52> names{};
  return names;
}
