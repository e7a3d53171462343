// Accepted, host-order reply records to the physical quantities behind the
// 52 value labels: the number each figure rounds, with its unit. Derived the
// way the captions are (the same ratios, the same scale), but kept at full
// precision, for consumers of numbers rather than texts (telemetry, trends).
// Pure functions, no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "display/Readings.h"
#include "protocol/UnitTypesRM4620.h"

struct Quantity {
  std::string_view label;  // the value label it stands behind, e.g. "lbl_U_Ua"
  std::string_view name;   // the quantity, the same in both three-phase columns: "Ua", "Uab", "Pa"
  std::string_view unit;   // the window's unit caption: "V", "A", "kw", "kVAR", "kVA", "Hz";
                           // empty for power factors
  double value = 0;        // NaN or infinite only for a DC reading that is not a number
  // The exact value is count / 10^scale for every reading an instrument sends
  // as counts; the DC voltage is a float (scale -1), exact in `value`.
  long long count = 0;
  int scale = -1;
  // Powers of the three-phase columns: the phase's flag as the caption shows
  // it ("=" set, "~" cleared); empty for everything else.
  std::string_view flag;
};

// In the order of ThreePhaseReadings' captions.
std::array<Quantity, 22> ThreePhaseQuantities(const TRecord_3AC& r, uint16_t pt, uint16_t ct,
                                              ThreePhaseColumn column);

// In the order of SinglePhaseReadings' captions: U I P Q S PF Freq.
std::array<Quantity, 7> SinglePhaseQuantities(const TRecord_1AC& r);

Quantity DCQuantity(const TRecord_UDC& r);

// What a figure stands for, without its value.
struct QuantityInfo {
  std::string_view label;
  std::string_view name;
  std::string_view unit;
};

inline QuantityInfo InfoOf(const Quantity& q) {
  return {q.label, q.name, q.unit};
}

// All 52, in the order of ValueLabelNames.
const std::array<QuantityInfo, 52>& AllQuantityInfos();

// The quantity shown by `label`; null when it is none of the 52.
const QuantityInfo* FindQuantityInfo(std::string_view label);
