// Accepted, host-order reply records to the numbers behind the captions: for
// each of the 52 value labels its quantity, unit and value, derived exactly as
// the captions are (ratios applied, same scale). Pure functions, no Qt.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "display/Readings.h"
#include "protocol/UnitTypesRM4620.h"

struct QuantityInfo {
  std::string_view label;  // object name of the value label, e.g. "lbl_U_Ua"
  std::string_view name;   // the quantity as the window names it: "Ua", "UAB", "Freq"
  std::string_view unit;   // the window's unit caption: "V", "A", "kw", "kVAR", "kVA", "Hz", ""
};

struct Quantity {
  QuantityInfo info;
  // The caption's number before rounding to its decimals. The "=" / "~" sign
  // flag of a power is not folded in: it is passed on, not interpreted, so a
  // power's value is its magnitude.
  double value = 0;
};

// The 22 quantities of a three-phase column, in the order of ThreePhaseReadings.
std::array<Quantity, 22> ThreePhaseQuantities(const TRecord_3AC& r, uint16_t pt, uint16_t ct,
                                              ThreePhaseColumn column);

// The seven quantities of the single-phase group, in the order of SinglePhaseReadings.
std::array<Quantity, 7> SinglePhaseQuantities(const TRecord_1AC& r);

// The DC voltage.
Quantity DCQuantity(const TRecord_UDC& r);

// All 52 by label, in the order of ValueLabelNames.
const std::array<QuantityInfo, 52>& AllQuantityInfos();

// The quantity shown by `label`; null when it is none of the 52.
const QuantityInfo* FindQuantityInfo(std::string_view label);
