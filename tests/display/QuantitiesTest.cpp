// The numbers behind the figures: each must round to exactly the caption the
// window shows, with the unit the window prints beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "display/FormatReading.h"
#include "display/Quantities.h"

namespace {

// Counts the characters after the point, so a power's "=" or "~" in front does not matter:
// "=0.001" gives 3, and text without a point gives 0.
int DecimalsOf(const std::string& caption) {
  const auto point = caption.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(caption.size() - point - 1);
}

// The caption a quantity rounds to, at the caption's own number of decimals.
template <std::size_t N>
void ExpectSameAsCaptions(const std::array<Quantity, N>& quantities,
                          const std::array<LabelText, N>& captions) {
  // The arrays are matched by position. A label out of order ends the check at once, since the
  // remaining pairs would compare unrelated figures.
  for (std::size_t i = 0; i < N; ++i) {
    const Quantity& q = quantities[i];
    ASSERT_EQ(q.label, captions[i].label) << i;
    // The scale can be finer than the caption. A current of count 1005 at scale 3 is 1.005, and at
    // the two decimals of the current-output column it must round to "1.01".
    EXPECT_EQ(FormatScaled(q.count, q.scale, DecimalsOf(captions[i].text), q.flag),
              captions[i].text)
        << q.label;
    EXPECT_DOUBLE_EQ(q.value, static_cast<double>(q.count) / std::pow(10.0, q.scale)) << q.label;
  }
}

// The displayed words of a three-phase record, by offset: the record is
// packed, so its fields cannot be written through pointers.
constexpr std::size_t kThreePhaseWords[] = {
    offsetof(TRecord_3AC, Ua),  offsetof(TRecord_3AC, Ub),  offsetof(TRecord_3AC, Uc),
    offsetof(TRecord_3AC, UAB), offsetof(TRecord_3AC, UCA), offsetof(TRecord_3AC, UBC),
    offsetof(TRecord_3AC, Ia),  offsetof(TRecord_3AC, Ib),  offsetof(TRecord_3AC, Ic),
    offsetof(TRecord_3AC, Pa),  offsetof(TRecord_3AC, Pb),  offsetof(TRecord_3AC, Pc),
    offsetof(TRecord_3AC, Qa),  offsetof(TRecord_3AC, Qb),  offsetof(TRecord_3AC, Qc),
    offsetof(TRecord_3AC, Sa),  offsetof(TRecord_3AC, Sb),  offsetof(TRecord_3AC, Sc),
    offsetof(TRecord_3AC, PFa), offsetof(TRecord_3AC, PFb), offsetof(TRecord_3AC, PFc),
    offsetof(TRecord_3AC, Freq)};
// These words are 32 bits wide, against 16 bits for the three-phase ones, so the value passed to
// SetWord has to be a uint32_t.
constexpr std::size_t kSinglePhaseWords[] = {offsetof(TRecord_1AC, U),   offsetof(TRecord_1AC, I),
                                             offsetof(TRecord_1AC, P),   offsetof(TRecord_1AC, Q),
                                             offsetof(TRecord_1AC, S),   offsetof(TRecord_1AC, PF),
                                             offsetof(TRecord_1AC, Freq)};

// Writes as many bytes as the value's type has, so callers must cast to the field's exact width. A
// plain int in a 16-bit field would spill into the next one.
template <typename Record, typename Word>
void SetWord(Record& r, std::size_t offset, Word value) {
  std::memcpy(reinterpret_cast<unsigned char*>(&r) + offset, &value, sizeof value);
}

TEST(Quantities, RandomRecordsRoundToTheCaptionsInBothColumns) {
  // The fixed seed makes a failing round come back when the same build is run again.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> word(0, 65535);
  for (int round = 0; round < 300; ++round) {
    TRecord_3AC r;
    std::memset(&r, 0, sizeof r);
    for (std::size_t offset : kThreePhaseWords)
      SetWord(r, offset, static_cast<uint16_t>(word(random)));
    r.SignHi = static_cast<uint8_t>(word(random));
    // Every third round draws the voltage ratio from the full range and the others use 0 to 6; the
    // current ratio is full range every fifth round and 0 to 10 otherwise. That mixes zero ratios,
    // small ones and, every fifteenth round, two large ones together.
    const auto pt = static_cast<uint16_t>(round % 3 == 0 ? word(random) : round % 7);
    const auto ct = static_cast<uint16_t>(round % 5 == 0 ? word(random) : round % 11);
    for (ThreePhaseColumn column :
         {ThreePhaseColumn::VoltageOutput, ThreePhaseColumn::CurrentOutput})
      ExpectSameAsCaptions(ThreePhaseQuantities(r, pt, ct, column),
                           ThreePhaseReadings(r, pt, ct, column));

    TRecord_1AC s{};
    // The generator's raw 32-bit output is used directly, so counts above 2^31 occur as well.
    for (std::size_t offset : kSinglePhaseWords)
      SetWord(s, offset, static_cast<uint32_t>(random()));
    ExpectSameAsCaptions(SinglePhaseQuantities(s), SinglePhaseReadings(s));
  }
}

struct ThreePhaseCase {
  ThreePhaseColumn column;
  const char* name;
  uint16_t raw;  // every word of the record
  uint16_t pt, ct;
  const char* unit;
  // The raw word times the ratios of its row, before any rounding. It needs 64 bits, as a power
  // multiplies three 16-bit numbers.
  long long count;
  // The figure is count divided by ten to this power.
  int scale;
  const char* flag;
};

// Test names and failures show the case, not its bytes.
void PrintTo(const ThreePhaseCase& c, std::ostream* os) {
  *os << c.name;
}

class ThreePhaseQuantity : public testing::TestWithParam<ThreePhaseCase> {};

TEST_P(ThreePhaseQuantity, AppliesTheRatiosAndUnitOfItsRow) {
  const ThreePhaseCase& c = GetParam();
  TRecord_3AC r;
  // Fields outside the word list keep all bits set, so a quantity taken from one of them would not
  // show the case's raw word.
  std::memset(&r, 0xFF, sizeof r);
  for (std::size_t offset : kThreePhaseWords) SetWord(r, offset, c.raw);
  r.SignHi = 0b1010'0000;  // phases A and C flagged, B cleared
  for (const Quantity& q : ThreePhaseQuantities(r, c.pt, c.ct, c.column)) {
    // Rows are found by name, not position. The first match is checked and ends the test, so
    // reaching the end of the loop means the name does not exist.
    if (q.name != c.name) continue;
    EXPECT_EQ(q.unit, c.unit);
    EXPECT_EQ(q.count, c.count);
    EXPECT_EQ(q.scale, c.scale);
    EXPECT_EQ(q.flag, c.flag);
    return;
  }
  FAIL() << "no quantity " << c.name;
}

constexpr auto kU = ThreePhaseColumn::VoltageOutput;
constexpr auto kI = ThreePhaseColumn::CurrentOutput;

// Voltages take pt, currents ct, powers both, while power factor and frequency take neither. Ua is
// 2201 * 10 = 22010 at scale 1, or 2201.0 V; Ia is 1234 * 5 = 6170 at scale 3, or 6.170 A. Powers
// change scale with the column: 11 * 10 * 5 = 550 at scale 1 is 55.0 for voltage output, and 11000
// * 2 * 3 = 66000 at scale 4 is 6.6 for current output.
INSTANTIATE_TEST_SUITE_P(Rows, ThreePhaseQuantity,
                         testing::Values(ThreePhaseCase{kU, "Ua", 2201, 10, 5, "V", 22010, 1, ""},
                                         ThreePhaseCase{kU, "Uab", 3804, 10, 5, "V", 38040, 1, ""},
                                         ThreePhaseCase{kU, "Ia", 1234, 10, 5, "A", 6170, 3, ""},
                                         ThreePhaseCase{kU, "Pa", 11, 10, 5, "kw", 550, 1, "="},
                                         ThreePhaseCase{kU, "Qb", 11, 10, 5, "kVAR", 550, 1, "~"},
                                         ThreePhaseCase{kU, "Sc", 11, 10, 5, "kVA", 550, 1, "="},
                                         ThreePhaseCase{kU, "PFa", 999, 10, 5, "", 999, 3, ""},
                                         ThreePhaseCase{kU, "Freq", 5008, 10, 5, "Hz", 5008, 2, ""},
                                         ThreePhaseCase{kI, "Ia", 500, 1, 5, "A", 2500, 3, ""},
                                         ThreePhaseCase{kI, "Pb", 11000, 2, 3, "kw", 66000, 4, "~"},
                                         // The largest product: exact, not wrapped at 32 bits.
                                         ThreePhaseCase{kI, "Sa", 65535, 65535, 65535, "kVA",
                                                        281462092005375LL, 4, "="},
                                         // Ratios not read yet: zero, as the figures show.
                                         ThreePhaseCase{kU, "Ua", 2201, 0, 0, "V", 0, 1, ""}),
                         [](const testing::TestParamInfo<ThreePhaseCase>& info) {
                           // The index keeps names unique, as Ua appears twice for the voltage
                           // output, with and without ratios.
                           return std::string(info.param.column == kU ? "U3AC_" : "I3AC_") +
                                  info.param.name + "_" + std::to_string(info.index);
                         });

TEST(Quantities, DCVoltageKeepsTheInstrumentsFloat) {
  TRecord_UDC r{};
  r.singleU = 0.35F;
  Quantity q = DCQuantity(r);
  EXPECT_EQ(q.label, "lbl_UDC");
  EXPECT_EQ(q.unit, "V");
  // A float has no whole count behind it, so the scale is -1 and the figure is checked through
  // value alone.
  EXPECT_EQ(q.scale, -1);
  EXPECT_EQ(q.value, static_cast<double>(0.35F));  // not 0.35, nor the caption's 0.3
  // NaN never equals itself, so it needs isnan instead of a comparison.
  r.singleU = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(DCQuantity(r).value));
  r.singleU = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(DCQuantity(r).value, -std::numeric_limits<double>::infinity());
}

}  // namespace
