// What the readings' texts and their numbers share: the label names of a
// three-phase column in caption order, and the exact product of a raw word
// and the transformer ratios it is scaled by. Internal to display/.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace readings_detail {

// Which ratios a row's raw word is multiplied by.
enum class Ratios : uint8_t { None, PT, CT, PTandCT };

// Label names in caption order; the two columns spell the line voltages differently.
inline constexpr std::array<std::string_view, 22> kVoltageOutputLabels{
    "lbl_U_Ua",  "lbl_U_Ub",  "lbl_U_Uc",  "lbl_U_UAB", "lbl_U_UCA", "lbl_U_UBC",
    "lbl_U_Ia",  "lbl_U_Ib",  "lbl_U_Ic",  "lbl_U_Pa",  "lbl_U_Qa",  "lbl_U_Sa",
    "lbl_U_Pb",  "lbl_U_Qb",  "lbl_U_Sb",  "lbl_U_Pc",  "lbl_U_Qc",  "lbl_U_Sc",
    "lbl_U_PFa", "lbl_U_PFb", "lbl_U_PFc", "lbl_U_Freq"};
inline constexpr std::array<std::string_view, 22> kCurrentOutputLabels{
    "lbl_I_Ua",  "lbl_I_Ub",  "lbl_I_Uc",  "lbl_I_Uab", "lbl_I_Uca", "lbl_I_Ubc",
    "lbl_I_Ia",  "lbl_I_Ib",  "lbl_I_Ic",  "lbl_I_Pa",  "lbl_I_Qa",  "lbl_I_Sa",
    "lbl_I_Pb",  "lbl_I_Qb",  "lbl_I_Sb",  "lbl_I_Pc",  "lbl_I_Qc",  "lbl_I_Sc",
    "lbl_I_PFa", "lbl_I_PFb", "lbl_I_PFc", "lbl_I_Freq"};

// Exact in 64 bits: 65535^3 is below 2^49. A 32-bit product would wrap and
// could even show as negative.
constexpr long long Product(uint16_t raw, Ratios ratios, uint16_t pt, uint16_t ct) {
  const long long value = raw;
  switch (ratios) {
    case Ratios::None:
      return value;
    case Ratios::PT:
      return value * pt;
    case Ratios::CT:
      return value * ct;
    case Ratios::PTandCT:
      return value * pt * ct;
  }
  return value;
}

}  // namespace readings_detail
