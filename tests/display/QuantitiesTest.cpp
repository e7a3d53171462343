// The numbers behind the captions: every quantity names the label its caption
// goes to, and its value is the caption's number before rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "display/Quantities.h"
#include "display/Readings.h"

namespace {

// The caption's number and how many decimals it shows ("=1.25" -> 1.25, 2).
struct Shown {
  double value;
  int decimals;
};

Shown ParseCaption(std::string text) {
  if (!text.empty() && (text.front() == '=' || text.front() == '~')) text.erase(0, 1);
  const std::size_t point = text.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
  return {std::strtod(text.c_str(), nullptr), decimals};
}

template <std::size_t N>
void ExpectMatchesCaptions(const std::array<Quantity, N>& quantities,
                           const std::array<LabelText, N>& captions) {
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(std::string(captions[i].label) + " = " + captions[i].text);
    EXPECT_EQ(quantities[i].info.label, captions[i].label);
    const Shown shown = ParseCaption(captions[i].text);
    // Rounding to the caption's decimals moves the number by at most half a
    // step (plus the double's own error on a large product).
    const double step = std::pow(10.0, -shown.decimals);
    EXPECT_LE(std::fabs(quantities[i].value - shown.value),
              step / 2 + 1e-12 * std::fabs(shown.value));
  }
}

TRecord_3AC ThreePhase(uint16_t base) {
  uint16_t w = base;
  const auto next = [&w] { return w = static_cast<uint16_t>(w * 31 + 7); };
  // Assigned one by one: pointers to the packed record's members may be misaligned.
  TRecord_3AC r{};
  r.Ua = next(), r.Ub = next(), r.Uc = next(), r.UAB = next(), r.UCA = next(), r.UBC = next();
  r.Ia = next(), r.Ib = next(), r.Ic = next(), r.Pa = next(), r.Pb = next(), r.Pc = next();
  r.Qa = next(), r.Qb = next(), r.Qc = next(), r.Sa = next(), r.Sb = next(), r.Sc = next();
  r.PFa = next(), r.PFb = next(), r.PFc = next(), r.Freq = next();
  r.SignHi = 0xA0;  // phase A and C flagged: the values stay magnitudes
  return r;
}

struct RatioCase {
  uint16_t base, pt, ct;
};

class ThreePhaseQuantitiesTest : public ::testing::TestWithParam<RatioCase> {};

TEST_P(ThreePhaseQuantitiesTest, BothColumnsMatchTheirCaptions) {
  const RatioCase c = GetParam();
  const TRecord_3AC r = ThreePhase(c.base);
  for (ThreePhaseColumn column : {ThreePhaseColumn::VoltageOutput, ThreePhaseColumn::CurrentOutput})
    ExpectMatchesCaptions(ThreePhaseQuantities(r, c.pt, c.ct, column),
                          ThreePhaseReadings(r, c.pt, c.ct, column));
}

INSTANTIATE_TEST_SUITE_P(Ratios, ThreePhaseQuantitiesTest,
                         ::testing::Values(RatioCase{2201, 1, 1}, RatioCase{0, 1, 1},
                                           RatioCase{1234, 0, 0}, RatioCase{999, 100, 50},
                                           RatioCase{65535, 65535, 65535}));

TEST(QuantitiesTest, ThreePhaseValuesCarryTheRatiosExactly) {
  TRecord_3AC r{};
  r.UAB = 3804;  // 380.4 V times PT 100
  r.Ia = 5000;   // 5.000 A times CT 50
  r.Pa = 65535;
  const auto q = ThreePhaseQuantities(r, 100, 50, ThreePhaseColumn::VoltageOutput);
  EXPECT_EQ(q[3].info.name, "UAB");
  EXPECT_DOUBLE_EQ(q[3].value, 38040.0);
  EXPECT_DOUBLE_EQ(q[6].value, 250.0);
  EXPECT_DOUBLE_EQ(q[9].value, 65535.0 * 100 * 50 / 10);
  const auto i = ThreePhaseQuantities(r, 100, 50, ThreePhaseColumn::CurrentOutput);
  EXPECT_DOUBLE_EQ(i[9].value, 65535.0 * 100 * 50 / 10000);
}

TEST(QuantitiesTest, SinglePhaseAndDCMatchTheirCaptions) {
  TRecord_1AC r{};
  r.U = 220015;
  r.I = 5001;
  r.P = 0xFFFFFFFFu;  // unsigned: not negative
  r.Q = 2;
  r.S = 1100;
  r.PF = 999;
  r.Freq = 50080;
  const auto q = SinglePhaseQuantities(r);
  ExpectMatchesCaptions(q, SinglePhaseReadings(r));
  EXPECT_DOUBLE_EQ(q[2].value, 4294967.295);

  for (float volts : {220.04f, -12.5f, 0.35f}) {
    TRecord_UDC dc{};
    dc.singleU = volts;
    ExpectMatchesCaptions(std::array<Quantity, 1>{DCQuantity(dc)},
                          std::array<LabelText, 1>{DCReading(dc)});
  }
  TRecord_UDC nan{};
  nan.singleU = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(DCQuantity(nan).value));
}

TEST(QuantitiesTest, EveryValueLabelHasOneQuantityInTableOrder) {
  const auto& infos = AllQuantityInfos();
  const auto& names = ValueLabelNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(infos[i].label, names[i]);
    EXPECT_EQ(FindQuantityInfo(names[i]), &infos[i]);
  }
  EXPECT_EQ(FindQuantityInfo("lbl_nothing"), nullptr);
  EXPECT_EQ(FindQuantityInfo("lbl_U_PFa")->unit, "");
  EXPECT_EQ(FindQuantityInfo("lbl_I_Pa")->unit, "kw");
  EXPECT_EQ(FindQuantityInfo("lbl_Freq")->unit, "Hz");
}

}  // namespace
