/*
 * Turns accepted reply records into label and caption pairs. A three-phase record is first laid
 * out as 22 raw words in caption order, each pointing at the kind of row it belongs to. The chosen
 * column then supplies the formats and the label names, and one loop joins the three by index,
 * scales each word by its ratios and formats it. Single-phase and DC records need no ratios and go
 * straight to formatting. Nothing is remembered between calls.
 */
#include "display/Readings.h"

#include "display/FormatReading.h"
#include "display/ThreePhaseRows.h"
#include "protocol/UnitUtils.h"

namespace {

using namespace readings_detail;

// Scale is the power of ten of the row's factor (0.1 -> 1, 0.0001 -> 4).
struct RowFormat {
  Ratios ratios;
  int scale;
  // May be lower than scale, and the figure then shows fewer digits than the count holds.
  int decimals;
};

struct ColumnFormat {
  RowFormat voltage, current, power, powerFactor, frequency;
};

// Power example: raw 1234 with pt 10 and ct 5 gives the product 61700, which at scale 1 reads
// 6170.0.
constexpr ColumnFormat kVoltageOutput{{Ratios::PT, 1, 1},
                                      {Ratios::CT, 3, 3},
                                      {Ratios::PTandCT, 1, 1},
                                      {Ratios::None, 3, 3},
                                      {Ratios::None, 2, 2}};
// Power has scale 4 here, so the same product of 61700 reads 6.170; currents keep scale 3 but show
// two decimals.
constexpr ColumnFormat kCurrentOutput{{Ratios::PT, 1, 1},
                                      {Ratios::CT, 3, 2},
                                      {Ratios::PTandCT, 4, 3},
                                      {Ratios::None, 3, 3},
                                      {Ratios::None, 2, 2}};

// "=" when the phase's sign bit is set, "~" otherwise; phase 1 is A (bit 7).
std::string_view PowerPrefix(uint8_t signHi, uint8_t phase) {
  // Phases count from 1 at the top of the byte, so B is bit 6 and C is bit 5.
  return GetBitFromTop(signHi, phase, 8) ? "=" : "~";
}

// The three-phase record's displayed words in caption order, with their kind.
struct Field {
  uint16_t raw;
  // A pointer to member, so that one field list serves both columns; the actual format is known
  // only once it is applied to a ColumnFormat.
  const RowFormat ColumnFormat::*format;
  uint8_t phase;  // 1 to 3 for powers (their sign bit), 0 for the rest
};

// Position alone ties a word to its label, so this order must match both label arrays of
// ThreePhaseRows.h entry for entry. Note that UCA comes before UBC.
std::array<Field, 22> FieldsInCaptionOrder(const TRecord_3AC& r) {
  constexpr auto U = &ColumnFormat::voltage;
  constexpr auto I = &ColumnFormat::current;
  constexpr auto P = &ColumnFormat::power;
  constexpr auto PF = &ColumnFormat::powerFactor;
  constexpr auto F = &ColumnFormat::frequency;
  return {{{r.Ua, U, 0},   {r.Ub, U, 0},  {r.Uc, U, 0}, {r.UAB, U, 0},  {r.UCA, U, 0},
           {r.UBC, U, 0},  {r.Ia, I, 0},  {r.Ib, I, 0}, {r.Ic, I, 0},   {r.Pa, P, 1},
           {r.Qa, P, 1},   {r.Sa, P, 1},  {r.Pb, P, 2}, {r.Qb, P, 2},   {r.Sb, P, 2},
           {r.Pc, P, 3},   {r.Qc, P, 3},  {r.Sc, P, 3}, {r.PFa, PF, 0}, {r.PFb, PF, 0},
           {r.PFc, PF, 0}, {r.Freq, F, 0}}};
}

}  // namespace

std::array<LabelText, 22> ThreePhaseReadings(const TRecord_3AC& r, uint16_t pt, uint16_t ct,
                                             ThreePhaseColumn column,
                                             std::string_view decimalSeparator) {
  const bool voltageOutput = column == ThreePhaseColumn::VoltageOutput;
  const ColumnFormat& formats = voltageOutput ? kVoltageOutput : kCurrentOutput;
  const auto& labels = voltageOutput ? kVoltageOutputLabels : kCurrentOutputLabels;
  const std::array<Field, 22> fields = FieldsInCaptionOrder(r);
  std::array<LabelText, 22> texts;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    const RowFormat& format = formats.*field.format;
    // P, Q and S of a phase share that phase's one sign bit, so they carry the same flag.
    const std::string_view prefix = field.phase != 0 ? PowerPrefix(r.SignHi, field.phase) : "";
    texts[i] = {labels[i], FormatScaled(Product(field.raw, format.ratios, pt, ct), format.scale,
                                        format.decimals, prefix, decimalSeparator)};
  }
  return texts;
}

std::array<LabelText, 7> SinglePhaseReadings(const TRecord_1AC& r,
                                             std::string_view decimalSeparator) {
  // Counts of thousandths, unsigned: a count at or above 2^31 is not negative.
  const auto text = [&](uint32_t count, int decimals) {
    // The count 230456 stands for 230.456 and shows as 230.46 with two decimals.
    return FormatScaled(count, 3, decimals, {}, decimalSeparator);
  };
  return {{{"lbl_U", text(r.U, 2)},
           {"lbl_I", text(r.I, 3)},
           {"lbl_P", text(r.P, 3)},
           {"lbl_Q", text(r.Q, 3)},
           {"lbl_S", text(r.S, 3)},
           {"lbl_PF", text(r.PF, 3)},
           {"lbl_Freq", text(r.Freq, 2)}}};
}

LabelText DCReading(const TRecord_UDC& r, std::string_view decimalSeparator) {
  // Widening a float to long double is exact, so rounding sees the value the
  // instrument sent: 0.35f lies below 0.35 and shows 0.3.
  const float volts = r.singleU;
  return {"lbl_UDC", FormatReading(static_cast<long double>(volts), 1, {}, decimalSeparator)};
}

// This order differs from the caption order: line voltages come before phase voltages, and each
// power is grouped over the phases. Match entries by name, not by index. A name left out would
// still compile and leave an empty entry at the end.
const std::array<std::string_view, 52>& ValueLabelNames() {
  static constexpr std::array<std::string_view, 52> kNames{
      "lbl_U_UAB", "lbl_U_UCA", "lbl_U_UBC", "lbl_U_Freq", "lbl_U_Ua",   "lbl_U_Ub",  "lbl_U_Uc",
      "lbl_U_Ia",  "lbl_U_Ib",  "lbl_U_Ic",  "lbl_U_Pa",   "lbl_U_Pb",   "lbl_U_Pc",  "lbl_U_Qa",
      "lbl_U_Qb",  "lbl_U_Qc",  "lbl_U_Sa",  "lbl_U_Sb",   "lbl_U_Sc",   "lbl_U_PFa", "lbl_U_PFb",
      "lbl_U_PFc", "lbl_I_Ia",  "lbl_I_Ib",  "lbl_I_Ic",   "lbl_I_Freq", "lbl_I_Uab", "lbl_I_Uca",
      "lbl_I_Ubc", "lbl_I_Ua",  "lbl_I_Ub",  "lbl_I_Uc",   "lbl_I_Pa",   "lbl_I_Pb",  "lbl_I_Pc",
      "lbl_I_Qa",  "lbl_I_Qb",  "lbl_I_Qc",  "lbl_I_Sa",   "lbl_I_Sb",   "lbl_I_Sc",  "lbl_I_PFa",
      "lbl_I_PFb", "lbl_I_PFc", "lbl_U",     "lbl_I",      "lbl_PF",     "lbl_P",     "lbl_Q",
      "lbl_S",     "lbl_Freq",  "lbl_UDC"};
  return kNames;
}
