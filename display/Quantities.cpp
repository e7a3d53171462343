#include "display/Quantities.h"

#include <algorithm>

namespace {

// Which ratios a row's raw word is multiplied by, and the power of ten it is
// divided by: the same rows as the captions.
enum class Ratios : uint8_t { None, PT, CT, PTandCT };

struct RowScale {
  Ratios ratios;
  int scale;
};

struct ColumnScale {
  RowScale voltage, current, power, powerFactor, frequency;
};

constexpr ColumnScale kVoltageOutput{
    {Ratios::PT, 1}, {Ratios::CT, 3}, {Ratios::PTandCT, 1}, {Ratios::None, 3}, {Ratios::None, 2}};
constexpr ColumnScale kCurrentOutput{
    {Ratios::PT, 1}, {Ratios::CT, 3}, {Ratios::PTandCT, 4}, {Ratios::None, 3}, {Ratios::None, 2}};

constexpr double kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// Exact in 64 bits (65535^3 < 2^49) and exactly representable as a double
// (< 2^53), so the only rounding is the final division.
double Scaled(uint16_t raw, RowScale row, uint16_t pt, uint16_t ct) {
  long long product = raw;
  if (row.ratios == Ratios::PT || row.ratios == Ratios::PTandCT) product *= pt;
  if (row.ratios == Ratios::CT || row.ratios == Ratios::PTandCT) product *= ct;
  return static_cast<double>(product) / kPowersOfTen[row.scale];
}

constexpr std::array<QuantityInfo, 52> kInfos{{
    {"lbl_U_UAB", "UAB", "V"},    {"lbl_U_UCA", "UCA", "V"},    {"lbl_U_UBC", "UBC", "V"},
    {"lbl_U_Freq", "Freq", "Hz"}, {"lbl_U_Ua", "Ua", "V"},      {"lbl_U_Ub", "Ub", "V"},
    {"lbl_U_Uc", "Uc", "V"},      {"lbl_U_Ia", "Ia", "A"},      {"lbl_U_Ib", "Ib", "A"},
    {"lbl_U_Ic", "Ic", "A"},      {"lbl_U_Pa", "Pa", "kw"},     {"lbl_U_Pb", "Pb", "kw"},
    {"lbl_U_Pc", "Pc", "kw"},     {"lbl_U_Qa", "Qa", "kVAR"},   {"lbl_U_Qb", "Qb", "kVAR"},
    {"lbl_U_Qc", "Qc", "kVAR"},   {"lbl_U_Sa", "Sa", "kVA"},    {"lbl_U_Sb", "Sb", "kVA"},
    {"lbl_U_Sc", "Sc", "kVA"},    {"lbl_U_PFa", "PFa", ""},     {"lbl_U_PFb", "PFb", ""},
    {"lbl_U_PFc", "PFc", ""},     {"lbl_I_Ia", "Ia", "A"},      {"lbl_I_Ib", "Ib", "A"},
    {"lbl_I_Ic", "Ic", "A"},      {"lbl_I_Freq", "Freq", "Hz"}, {"lbl_I_Uab", "Uab", "V"},
    {"lbl_I_Uca", "Uca", "V"},    {"lbl_I_Ubc", "Ubc", "V"},    {"lbl_I_Ua", "Ua", "V"},
    {"lbl_I_Ub", "Ub", "V"},      {"lbl_I_Uc", "Uc", "V"},      {"lbl_I_Pa", "Pa", "kw"},
    {"lbl_I_Pb", "Pb", "kw"},     {"lbl_I_Pc", "Pc", "kw"},     {"lbl_I_Qa", "Qa", "kVAR"},
    {"lbl_I_Qb", "Qb", "kVAR"},   {"lbl_I_Qc", "Qc", "kVAR"},   {"lbl_I_Sa", "Sa", "kVA"},
    {"lbl_I_Sb", "Sb", "kVA"},    {"lbl_I_Sc", "Sc", "kVA"},    {"lbl_I_PFa", "PFa", ""},
    {"lbl_I_PFb", "PFb", ""},     {"lbl_I_PFc", "PFc", ""},     {"lbl_U", "U", "V"},
    {"lbl_I", "I", "A"},          {"lbl_PF", "PF", ""},         {"lbl_P", "P", "kw"},
    {"lbl_Q", "Q", "kVAR"},       {"lbl_S", "S", "kVA"},        {"lbl_Freq", "Freq", "Hz"},
    {"lbl_UDC", "UDC", "V"},
}};

const QuantityInfo& InfoOf(std::string_view label) {
  // Every caller passes one of the 52 names, so the search always finds it.
  return *FindQuantityInfo(label);
}

// The labels in caption order; the two columns spell the line voltages differently.
template <std::size_t N>
std::array<const QuantityInfo*, N> InfosOf(const std::array<std::string_view, N>& labels) {
  std::array<const QuantityInfo*, N> infos{};
  for (std::size_t i = 0; i < N; ++i) infos[i] = &InfoOf(labels[i]);
  return infos;
}

const std::array<const QuantityInfo*, 22>& ColumnInfos(ThreePhaseColumn column) {
  static const auto voltage =
      InfosOf<22>({"lbl_U_Ua",  "lbl_U_Ub",  "lbl_U_Uc",  "lbl_U_UAB", "lbl_U_UCA", "lbl_U_UBC",
                   "lbl_U_Ia",  "lbl_U_Ib",  "lbl_U_Ic",  "lbl_U_Pa",  "lbl_U_Qa",  "lbl_U_Sa",
                   "lbl_U_Pb",  "lbl_U_Qb",  "lbl_U_Sb",  "lbl_U_Pc",  "lbl_U_Qc",  "lbl_U_Sc",
                   "lbl_U_PFa", "lbl_U_PFb", "lbl_U_PFc", "lbl_U_Freq"});
  static const auto current =
      InfosOf<22>({"lbl_I_Ua",  "lbl_I_Ub",  "lbl_I_Uc",  "lbl_I_Uab", "lbl_I_Uca", "lbl_I_Ubc",
                   "lbl_I_Ia",  "lbl_I_Ib",  "lbl_I_Ic",  "lbl_I_Pa",  "lbl_I_Qa",  "lbl_I_Sa",
                   "lbl_I_Pb",  "lbl_I_Qb",  "lbl_I_Sb",  "lbl_I_Pc",  "lbl_I_Qc",  "lbl_I_Sc",
                   "lbl_I_PFa", "lbl_I_PFb", "lbl_I_PFc", "lbl_I_Freq"});
  return column == ThreePhaseColumn::VoltageOutput ? voltage : current;
}

const std::array<const QuantityInfo*, 7>& SinglePhaseInfos() {
  static const auto infos =
      InfosOf<7>({"lbl_U", "lbl_I", "lbl_P", "lbl_Q", "lbl_S", "lbl_PF", "lbl_Freq"});
  return infos;
}

}  // namespace

std::array<Quantity, 22> ThreePhaseQuantities(const TRecord_3AC& r, uint16_t pt, uint16_t ct,
                                              ThreePhaseColumn column) {
  const ColumnScale& s =
      column == ThreePhaseColumn::VoltageOutput ? kVoltageOutput : kCurrentOutput;
  // Caption order: phase voltages, line voltages, currents, P Q S of phase A,
  // B, C, power factors, frequency.
  // Copied out of the packed record by value: a reference to one of its
  // members may be misaligned.
  const std::array<uint16_t, 22> words{r.Ua, r.Ub, r.Uc,  r.UAB, r.UCA, r.UBC, r.Ia, r.Ib,
                                       r.Ic, r.Pa, r.Qa,  r.Sa,  r.Pb,  r.Qb,  r.Sb, r.Pc,
                                       r.Qc, r.Sc, r.PFa, r.PFb, r.PFc, r.Freq};
  const std::array<RowScale, 22> scales{
      s.voltage,     s.voltage,     s.voltage,     s.voltage,  s.voltage, s.voltage,
      s.current,     s.current,     s.current,     s.power,    s.power,   s.power,
      s.power,       s.power,       s.power,       s.power,    s.power,   s.power,
      s.powerFactor, s.powerFactor, s.powerFactor, s.frequency};
  const auto& infos = ColumnInfos(column);
  std::array<Quantity, 22> out;
  for (std::size_t i = 0; i < words.size(); ++i)
    out[i] = {*infos[i], Scaled(words[i], scales[i], pt, ct)};
  return out;
}

std::array<Quantity, 7> SinglePhaseQuantities(const TRecord_1AC& r) {
  // Unsigned thousandths, as the captions read them.
  const std::array<uint32_t, 7> counts{r.U, r.I, r.P, r.Q, r.S, r.PF, r.Freq};
  const auto& infos = SinglePhaseInfos();
  std::array<Quantity, 7> out;
  for (std::size_t i = 0; i < counts.size(); ++i)
    out[i] = {*infos[i], static_cast<double>(counts[i]) / 1000.0};
  return out;
}

Quantity DCQuantity(const TRecord_UDC& r) {
  static const QuantityInfo& info = InfoOf("lbl_UDC");
  return {info, static_cast<double>(r.singleU)};
}

const std::array<QuantityInfo, 52>& AllQuantityInfos() {
  return kInfos;
}

const QuantityInfo* FindQuantityInfo(std::string_view label) {
  const auto found = std::find_if(kInfos.begin(), kInfos.end(),
                                  [label](const QuantityInfo& q) { return q.label == label; });
  return found == kInfos.end() ? nullptr : &*found;
}
