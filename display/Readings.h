// Accepted, host-order reply records to the captions of their value labels.
// Pure functions: the window applies the texts to its labels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/UnitTypesRM4620.h"

struct LabelText {
  std::string_view label;  // object name of the value label, e.g. "lbl_U_Ua"
  std::string text;
};

enum class ThreePhaseColumn : uint8_t { VoltageOutput, CurrentOutput };

// The 22 captions of a three-phase column, in the order they are set: three
// phase voltages, three line voltages, three currents, P Q S of phase A, B, C,
// three power factors, frequency. Products of raw word and ratios are exact.
std::array<LabelText, 22> ThreePhaseReadings(const TRecord_3AC& r, uint16_t pt, uint16_t ct,
                                             ThreePhaseColumn column,
                                             std::string_view decimalSeparator = ".");

// The seven captions of the single-phase group: U I P Q S PF Freq.
std::array<LabelText, 7> SinglePhaseReadings(const TRecord_1AC& r,
                                             std::string_view decimalSeparator = ".");

// The caption of the DC voltage.
LabelText DCReading(const TRecord_UDC& r, std::string_view decimalSeparator = ".");

// All 52 value labels by object name, in the window's table order.
const std::array<std::string_view, 52>& ValueLabelNames();
