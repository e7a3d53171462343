/*
 * Turns the instruments' raw records into labelled quantities with value, unit, count and scale.
 * Constant row tables describe the columns and run parallel to the label tables and the raw
 * fields, matched by index alone, so a change of order in one must be made in the others. The list
 * of all quantity descriptions comes from the same functions, run once on zeroed records, so
 * descriptions and readings share one source.
 */
#include "display/Quantities.h"

#include <cmath>

#include "display/ThreePhaseRows.h"
#include "protocol/UnitUtils.h"

namespace {

using namespace readings_detail;

struct Row {
  std::string_view name;
  std::string_view unit;
  Ratios ratios;
  int scale;      // the column's factor as a power of ten (0.1 -> 1)
  uint8_t phase;  // 1 to 3 for powers (their flag bit), 0 for the rest
};

// One row per caption of a three-phase column, in caption order. The scales
// are those of the captions: voltages 0.1, currents 0.001, powers 0.1 in the
// voltage output and 0.0001 in the current output, power factors 0.001,
// frequency 0.01.
constexpr std::array<Row, 22> ThreePhaseRows(int powerScale) {
  return {{{"Ua", "V", Ratios::PT, 1, 0},
           {"Ub", "V", Ratios::PT, 1, 0},
           {"Uc", "V", Ratios::PT, 1, 0},
           {"Uab", "V", Ratios::PT, 1, 0},
           {"Uca", "V", Ratios::PT, 1, 0},
           {"Ubc", "V", Ratios::PT, 1, 0},
           {"Ia", "A", Ratios::CT, 3, 0},
           {"Ib", "A", Ratios::CT, 3, 0},
           {"Ic", "A", Ratios::CT, 3, 0},
           {"Pa", "kw", Ratios::PTandCT, powerScale, 1},
           {"Qa", "kVAR", Ratios::PTandCT, powerScale, 1},
           {"Sa", "kVA", Ratios::PTandCT, powerScale, 1},
           {"Pb", "kw", Ratios::PTandCT, powerScale, 2},
           {"Qb", "kVAR", Ratios::PTandCT, powerScale, 2},
           {"Sb", "kVA", Ratios::PTandCT, powerScale, 2},
           {"Pc", "kw", Ratios::PTandCT, powerScale, 3},
           {"Qc", "kVAR", Ratios::PTandCT, powerScale, 3},
           {"Sc", "kVA", Ratios::PTandCT, powerScale, 3},
           {"PFa", "", Ratios::None, 3, 0},
           {"PFb", "", Ratios::None, 3, 0},
           {"PFc", "", Ratios::None, 3, 0},
           {"Freq", "Hz", Ratios::None, 2, 0}}};
}

// The two tables differ only in the scale of the powers: a count of 1234 is 123.4 in the voltage
// output and 0.1234 in the current output.
constexpr std::array<Row, 22> kVoltageOutputRows = ThreePhaseRows(1);
constexpr std::array<Row, 22> kCurrentOutputRows = ThreePhaseRows(4);

double Scaled(long long count, int scale) {
  // Division by an exact power of ten gives the double nearest the decimal.
  return static_cast<double>(count) / std::pow(10.0, scale);
}

// The integer count and its scale stay beside the rounded double, so the exact decimal is not
// lost: count 1005 at scale 3 has the value 1.005. The flag starts empty; the three-phase powers
// get theirs afterwards.
Quantity Counted(std::string_view label, const Row& row, long long count) {
  return {.label = label,
          .name = row.name,
          .unit = row.unit,
          .value = Scaled(count, row.scale),
          .count = count,
          .scale = row.scale,
          .flag = {}};
}

}  // namespace

std::array<Quantity, 22> ThreePhaseQuantities(const TRecord_3AC& r, uint16_t pt, uint16_t ct,
                                              ThreePhaseColumn column) {
  const bool voltageOutput = column == ThreePhaseColumn::VoltageOutput;
  const auto& rows = voltageOutput ? kVoltageOutputRows : kCurrentOutputRows;
  const auto& labels = voltageOutput ? kVoltageOutputLabels : kCurrentOutputLabels;
  // Must follow the order of ThreePhaseRows, where UCA comes before UBC; a swap would put a
  // reading under the wrong name without any error.
  const std::array<uint16_t, 22> raw{r.Ua, r.Ub, r.Uc,  r.UAB, r.UCA, r.UBC, r.Ia, r.Ib,
                                     r.Ic, r.Pa, r.Qa,  r.Sa,  r.Pb,  r.Qb,  r.Sb, r.Pc,
                                     r.Qc, r.Sc, r.PFa, r.PFb, r.PFc, r.Freq};
  std::array<Quantity, 22> quantities;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // The row says which of the ratios pt and ct go into the count; power factors and frequency
    // take neither.
    quantities[i] = Counted(labels[i], row, Product(raw[i], row.ratios, pt, ct));
    // P, Q and S of a phase share one bit of SignHi: set gives "=", clear gives "~". Rows with
    // phase 0 keep the empty flag.
    if (row.phase != 0) quantities[i].flag = GetBitFromTop(r.SignHi, row.phase, 8) ? "=" : "~";
  }
  return quantities;
}

// No ratios apply here, and every count is in thousandths: a U of 230125 is 230.125 V.
std::array<Quantity, 7> SinglePhaseQuantities(const TRecord_1AC& r) {
  // Thousandths, unsigned like the captions read them.
  constexpr std::array<Row, 7> kRows{{{"U", "V", Ratios::None, 3, 0},
                                      {"I", "A", Ratios::None, 3, 0},
                                      {"P", "kw", Ratios::None, 3, 0},
                                      {"Q", "kVAR", Ratios::None, 3, 0},
                                      {"S", "kVA", Ratios::None, 3, 0},
                                      {"PF", "", Ratios::None, 3, 0},
                                      {"Freq", "Hz", Ratios::None, 3, 0}}};
  const std::array<uint32_t, 7> counts{r.U, r.I, r.P, r.Q, r.S, r.PF, r.Freq};
  constexpr std::array<std::string_view, 7> kLabels{"lbl_U", "lbl_I",  "lbl_P",   "lbl_Q",
                                                    "lbl_S", "lbl_PF", "lbl_Freq"};
  std::array<Quantity, 7> quantities;
  for (std::size_t i = 0; i < kRows.size(); ++i)
    quantities[i] = Counted(kLabels[i], kRows[i], counts[i]);
  return quantities;
}

// This reading arrives as a float, so there is no integer count behind it: count is 0 and scale is
// -1, outside the 0 to 18 that FormatScaled takes. Use the value, not the pair.
Quantity DCQuantity(const TRecord_UDC& r) {
  const float volts = r.singleU;
  return {.label = "lbl_UDC",
          .name = "U",
          .unit = "V",
          .value = volts,
          .count = 0,
          .scale = -1,
          .flag = {}};
}

namespace {

// The zeroed records serve only to obtain the descriptions; labels, names and units do not depend
// on the readings. The four sources give 22 + 22 + 7 + 1 = 52 entries, which must equal the array
// size because take writes without a bounds check.
std::array<QuantityInfo, 52> MakeAllInfos() {
  std::array<QuantityInfo, 52> infos{};
  std::size_t n = 0;
  const auto take = [&](const auto& quantities) {
    for (const Quantity& q : quantities) infos[n++] = InfoOf(q);
  };
  take(ThreePhaseQuantities({}, 0, 0, ThreePhaseColumn::VoltageOutput));
  take(ThreePhaseQuantities({}, 0, 0, ThreePhaseColumn::CurrentOutput));
  take(SinglePhaseQuantities({}));
  take(std::array<Quantity, 1>{DCQuantity({})});
  // In the order of the window's table.
  const auto& names = ValueLabelNames();
  std::array<QuantityInfo, 52> ordered{};
  // Matched by label, so the order of the sources above does not matter. A name that no quantity
  // carries would leave a default entry at its place.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const QuantityInfo& info : infos)
      if (info.label == names[i]) ordered[i] = info;
  }
  return ordered;
}

}  // namespace

const std::array<QuantityInfo, 52>& AllQuantityInfos() {
  // Built on the first call and kept for the rest of the program, so references and pointers into
  // it stay valid.
  static const std::array<QuantityInfo, 52> infos = MakeAllInfos();
  return infos;
}

// A linear search over 52 entries. The pointer refers to the shared table and is not the caller's
// to free; an unknown label gives null, which callers must check.
const QuantityInfo* FindQuantityInfo(std::string_view label) {
  for (const QuantityInfo& info : AllQuantityInfos())
    if (info.label == label) return &info;
  return nullptr;
}
