// Texts of the three-phase columns, the single-phase group and the DC field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/Readings.h"

namespace {

// A host-order record, every displayed word set through one call.
struct ThreePhaseWords {
  // One word stands for all three phases. The tables below fill these by position, so the order of
  // the fields matters: phase voltage, line voltage, current, power, power factor, frequency.
  uint16_t U = 0, ULine = 0, I = 0, Power = 0, PF = 0, Freq = 0;
};

TRecord_3AC Record3AC(const ThreePhaseWords& w, uint8_t signHi = 0, uint8_t signLo = 0) {
  // Cleared first, so the totals, address and checksum, which are not set here, have a known
  // value.
  TRecord_3AC r;
  std::memset(&r, 0, sizeof r);
  r.Ua = r.Ub = r.Uc = w.U;
  r.UAB = r.UCA = r.UBC = w.ULine;
  r.Ia = r.Ib = r.Ic = w.I;
  // Active, reactive and apparent power share one word, so a case can check any of the nine powers
  // against the same number.
  r.Pa = r.Pb = r.Pc = r.Qa = r.Qb = r.Qc = r.Sa = r.Sb = r.Sc = w.Power;
  r.PFa = r.PFb = r.PFc = w.PF;
  r.Freq = w.Freq;
  r.SignHi = signHi;
  r.SignLo = signLo;
  return r;
}

// Drops the caption order and would let a repeated label overwrite the earlier one, so order and
// uniqueness are checked by other tests. Looking up a label that is absent with at() throws and
// fails the test.
std::map<std::string, std::string> ByLabel(const std::array<LabelText, 22>& texts) {
  std::map<std::string, std::string> m;
  for (const LabelText& t : texts) m[std::string(t.label)] = t.text;
  return m;
}

constexpr auto kU = ThreePhaseColumn::VoltageOutput;
constexpr auto kI = ThreePhaseColumn::CurrentOutput;

TEST(ThreePhase, LabelsInCaptionOrder) {
  const TRecord_3AC r = Record3AC({});
  // UCA comes before UBC, and the powers are grouped by phase (P, Q, S of A, then of B, then of
  // C), not by kind.
  const std::vector<std::string> voltageOutput = {
      "lbl_U_Ua",  "lbl_U_Ub",  "lbl_U_Uc",  "lbl_U_UAB", "lbl_U_UCA", "lbl_U_UBC",
      "lbl_U_Ia",  "lbl_U_Ib",  "lbl_U_Ic",  "lbl_U_Pa",  "lbl_U_Qa",  "lbl_U_Sa",
      "lbl_U_Pb",  "lbl_U_Qb",  "lbl_U_Sb",  "lbl_U_Pc",  "lbl_U_Qc",  "lbl_U_Sc",
      "lbl_U_PFa", "lbl_U_PFb", "lbl_U_PFc", "lbl_U_Freq"};
  // The same order as the other column, but the line voltages are spelled in lower case here: Uab,
  // not UAB.
  const std::vector<std::string> currentOutput = {
      "lbl_I_Ua",  "lbl_I_Ub",  "lbl_I_Uc",  "lbl_I_Uab", "lbl_I_Uca", "lbl_I_Ubc",
      "lbl_I_Ia",  "lbl_I_Ib",  "lbl_I_Ic",  "lbl_I_Pa",  "lbl_I_Qa",  "lbl_I_Sa",
      "lbl_I_Pb",  "lbl_I_Qb",  "lbl_I_Sb",  "lbl_I_Pc",  "lbl_I_Qc",  "lbl_I_Sc",
      "lbl_I_PFa", "lbl_I_PFb", "lbl_I_PFc", "lbl_I_Freq"};
  std::vector<std::string> got;
  for (const LabelText& t : ThreePhaseReadings(r, 1, 1, kU)) got.emplace_back(t.label);
  EXPECT_EQ(got, voltageOutput);
  got.clear();
  for (const LabelText& t : ThreePhaseReadings(r, 1, 1, kI)) got.emplace_back(t.label);
  EXPECT_EQ(got, currentOutput);
}

// Each field goes to its own label: distinct words per field, caption order.
TEST(ThreePhase, EachFieldToItsLabel) {
  TRecord_3AC r;
  std::memset(&r, 0, sizeof r);
  // Listed in caption order, so the indexes below follow the labels. Since no two words are equal,
  // swapping two fields would change the texts.
  const uint16_t words[22] = {2201, 2202, 2203, 3801, 3802, 3803, 11, 12,  13,  21,  31,
                              41,   22,   32,   42,   23,   33,   43, 997, 998, 999, 5008};
  r.Ua = words[0], r.Ub = words[1], r.Uc = words[2];
  r.UAB = words[3], r.UCA = words[4], r.UBC = words[5];
  r.Ia = words[6], r.Ib = words[7], r.Ic = words[8];
  r.Pa = words[9], r.Qa = words[10], r.Sa = words[11];
  r.Pb = words[12], r.Qb = words[13], r.Sb = words[14];
  r.Pc = words[15], r.Qc = words[16], r.Sc = words[17];
  r.PFa = words[18], r.PFb = words[19], r.PFc = words[20], r.Freq = words[21];
  // The top three bits are 101: phases A and C get "=" and phase B gets "~".
  r.SignHi = 0xA0;
  // With both ratios 1 only the scale of each row is left: 2201 becomes 220.1, 11 becomes 0.011,
  // 21 becomes 2.1 and 5008 becomes 50.08.
  const std::vector<std::string> expected = {"220.1", "220.2", "220.3", "380.1", "380.2", "380.3",
                                             "0.011", "0.012", "0.013", "=2.1",  "=3.1",  "=4.1",
                                             "~2.2",  "~3.2",  "~4.2",  "=2.3",  "=3.3",  "=4.3",
                                             "0.997", "0.998", "0.999", "50.08"};
  std::vector<std::string> got;
  for (const LabelText& t : ThreePhaseReadings(r, 1, 1, kU)) got.push_back(t.text);
  EXPECT_EQ(got, expected);
}

struct ColumnCase {
  const char* why;
  ThreePhaseWords words;
  uint16_t pt, ct;
  uint8_t signHi;
  ThreePhaseColumn column;
  // Labels left out are not checked, so each case names only the rows it is about.
  std::map<std::string, std::string> expected;  // label -> text, a subset
};

void PrintTo(const ColumnCase& c, std::ostream* os) {
  *os << c.why;
}

const ColumnCase kColumnCases[] = {
    {"unit ratios, voltage output",
     {2201, 3804, 5, 11, 1000, 5008},
     1,
     1,
     0x80,
     kU,
     {{"lbl_U_Ua", "220.1"},
      {"lbl_U_UAB", "380.4"},
      {"lbl_U_Ia", "0.005"},
      {"lbl_U_Pa", "=1.1"},
      {"lbl_U_Qb", "~1.1"},
      {"lbl_U_PFa", "1.000"},
      {"lbl_U_Freq", "50.08"}}},
    {"unit ratios, current output",
     {2201, 3804, 5, 11, 999, 5008},
     1,
     1,
     0x80,
     kI,
     {{"lbl_I_Ua", "220.1"},
      {"lbl_I_Uab", "380.4"},
      {"lbl_I_Ia", "0.01"},
      {"lbl_I_Sa", "=0.001"},
      {"lbl_I_Pc", "~0.001"},
      {"lbl_I_PFb", "0.999"},
      {"lbl_I_Freq", "50.08"}}},
    {"PT 100 CT 50, voltage output",
     {1000, 1000, 100, 10, 999, 5000},
     100,
     50,
     0xE0,
     kU,
     {{"lbl_U_Ua", "10000.0"},
      {"lbl_U_UBC", "10000.0"},
      {"lbl_U_Ia", "5.000"},
      {"lbl_U_Pa", "=5000.0"},
      {"lbl_U_Sc", "=5000.0"},
      {"lbl_U_PFc", "0.999"},
      {"lbl_U_Freq", "50.00"}}},
    {"PT 100 CT 50, current output",
     {1000, 1000, 100, 10, 999, 5000},
     100,
     50,
     0x00,
     kI,
     {{"lbl_I_Ua", "10000.0"},
      {"lbl_I_Ubc", "10000.0"},
      {"lbl_I_Ia", "5.00"},
      {"lbl_I_Pa", "~5.000"},
      {"lbl_I_Qb", "~5.000"},
      {"lbl_I_PFc", "0.999"},
      {"lbl_I_Freq", "50.00"}}},
    {"PT not read yet",
     {2201, 3804, 1234, 11, 998, 4990},
     0,
     7,
     0x20,
     kU,
     {{"lbl_U_Ua", "0.0"},
      {"lbl_U_UCA", "0.0"},
      {"lbl_U_Ia", "8.638"},
      {"lbl_U_Pa", "~0.0"},
      {"lbl_U_Qc", "=0.0"},
      {"lbl_U_PFa", "0.998"},
      {"lbl_U_Freq", "49.90"}}},
    {"CT not read yet",
     {2201, 3804, 1234, 11, 998, 4990},
     3,
     0,
     0x00,
     kI,
     {{"lbl_I_Ua", "660.3"},
      {"lbl_I_Ia", "0.00"},
      {"lbl_I_Pa", "~0.000"},
      {"lbl_I_Sc", "~0.000"},
      {"lbl_I_PFa", "0.998"},
      {"lbl_I_Freq", "49.90"}}},
    {"ties away from zero in the current-output column",
     {0, 0, 1005, 12345, 0, 0},
     1,
     1,
     0xE0,
     kI,
     {{"lbl_I_Ia", "1.01"}, {"lbl_I_Pa", "=1.235"}}},
    {"0.015 is not below the tie",
     {0, 0, 15, 15, 0, 0},
     1,
     1,
     0x00,
     kI,
     {{"lbl_I_Ia", "0.02"}, {"lbl_I_Pa", "~0.002"}}},
    {"products beyond 2^31 are exact, never negative",
     {60000, 65535, 60000, 2, 0, 0},
     40000,
     40000,
     0x00,
     kU,
     {{"lbl_U_Ua", "240000000.0"},
      {"lbl_U_UAB", "262140000.0"},
      {"lbl_U_Ia", "2400000.000"},
      {"lbl_U_Pa", "~320000000.0"}}},
    {"largest words and ratios, voltage output",
     {65535, 65535, 65535, 65535, 65535, 65535},
     65535,
     65535,
     0xE0,
     kU,
     {{"lbl_U_Ua", "429483622.5"},
      {"lbl_U_UCA", "429483622.5"},
      {"lbl_U_Ib", "4294836.225"},
      {"lbl_U_Pa", "=28146209200537.5"},
      {"lbl_U_Sc", "=28146209200537.5"},
      {"lbl_U_PFa", "65.535"},
      {"lbl_U_Freq", "655.35"}}},
    {"largest words and ratios, current output",
     {65535, 65535, 65535, 65535, 65535, 65535},
     65535,
     65535,
     0x00,
     kI,
     {{"lbl_I_Ua", "429483622.5"},
      {"lbl_I_Ic", "4294836.23"},
      {"lbl_I_Qa", "~28146209200.538"},
      {"lbl_I_PFc", "65.535"},
      {"lbl_I_Freq", "655.35"}}},
};

class ColumnTest : public testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnTest, Texts) {
  const ColumnCase& c = GetParam();
  const auto texts =
      ByLabel(ThreePhaseReadings(Record3AC(c.words, c.signHi), c.pt, c.ct, c.column));
  // The label is added to the message because one case checks several rows.
  for (const auto& [label, text] : c.expected) EXPECT_EQ(texts.at(label), text) << label;
}

INSTANTIATE_TEST_SUITE_P(Examples, ColumnTest, testing::ValuesIn(kColumnCases));

struct SignCase {
  uint8_t signHi;
  // One character for each phase, in the order A, B, C.
  const char* prefixes;  // phases A, B, C
};

TEST(ThreePhase, SignBitsChooseThePowerPrefix) {
  // Bit 7 belongs to phase A, bit 6 to B and bit 5 to C; a set bit gives "=", a cleared one "~".
  // So 0x40 reads "~=~", and 0x1F, which sets only the five lower bits, reads the same as 0x00.
  const SignCase cases[] = {{0xA0, "=~="}, {0xE0, "==="}, {0x00, "~~~"}, {0x1F, "~~~"},
                            {0x80, "=~~"}, {0x40, "~=~"}, {0x20, "~~="}, {0xFF, "==="}};
  const char* phases[] = {"a", "b", "c"};
  for (const SignCase& c : cases) {
    // Both columns must read the bits alike, although they scale the powers differently.
    for (ThreePhaseColumn column : {kU, kI}) {
      const auto texts =
          ByLabel(ThreePhaseReadings(Record3AC({1, 1, 1, 10, 1, 1}, c.signHi), 1, 1, column));
      const std::string col = column == kU ? "lbl_U_" : "lbl_I_";
      for (int p = 0; p < 3; ++p)
        for (const char* kind : {"P", "Q", "S"}) {
          const std::string label = col + kind + phases[p];
          // Only the first character is compared, so the figure behind it does not matter. The
          // cast to int in the message makes the byte print as a number instead of a character.
          EXPECT_EQ(texts.at(label).substr(0, 1), std::string(1, c.prefixes[p]))
              << std::hex << int{c.signHi} << " " << label;
        }
      // Only powers carry a prefix.
      for (const char* label : {"Ua", "Ia", "PFa", "Freq"}) {
        const std::string text = texts.at(col + label);
        EXPECT_TRUE(text[0] != '=' && text[0] != '~') << label << " " << text;
      }
    }
  }
}

// Neither the sign low byte nor the totals are shown.
TEST(ThreePhase, IgnoredFieldsChangeNothing) {
  // The two records agree in every displayed word and in the high sign byte. They differ in the
  // low sign byte here and in the totals, address and checksum below.
  const TRecord_3AC plain = Record3AC({2201, 3804, 5, 11, 999, 5008}, 0xA0, 0x00);
  TRecord_3AC noisy = Record3AC({2201, 3804, 5, 11, 999, 5008}, 0xA0, 0xFF);
  noisy.Pt = 0x1234;
  noisy.Qt = 0xFFFF;
  noisy.St = 0x8000;
  noisy.PFt = 0x0001;
  noisy.Address = 9;
  noisy.CRC16 = 0xDEAD;
  for (ThreePhaseColumn column : {kU, kI}) {
    // Ratios other than 1 are used so that the comparison also covers the scaling.
    const auto a = ThreePhaseReadings(plain, 100, 50, column);
    const auto b = ThreePhaseReadings(noisy, 100, 50, column);
    // Both arrays come from the same column, so equal positions hold the same label.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].text, b[i].text) << a[i].label;
  }
}

TEST(ThreePhase, CommaSeparator) {
  // The separator replaces only the decimal point. Rounding and prefix stay as they are: 11 /
  // 10000 is 0.0011 and shows as "=0,001".
  const auto texts =
      ByLabel(ThreePhaseReadings(Record3AC({2201, 0, 5, 11, 0, 5008}, 0x80), 1, 1, kI, ","));
  EXPECT_EQ(texts.at("lbl_I_Ua"), "220,1");
  EXPECT_EQ(texts.at("lbl_I_Ia"), "0,01");
  EXPECT_EQ(texts.at("lbl_I_Pa"), "=0,001");
  EXPECT_EQ(texts.at("lbl_I_Freq"), "50,08");
}

// ---------------------------------------------------------------------------
// Single phase

TRecord_1AC Record1AC(uint32_t u, uint32_t i, uint32_t p, uint32_t q, uint32_t s, uint32_t pf,
                      uint32_t freq) {
  // Fields that are not parameters stay zero.
  TRecord_1AC r;
  std::memset(&r, 0, sizeof r);
  r.U = u, r.I = i, r.P = p, r.Q = q, r.S = s, r.PF = pf, r.Freq = freq;
  return r;
}

// Keeps the order of the readings, so the expected lists can be written as plain rows.
std::vector<std::string> Texts(const std::array<LabelText, 7>& texts) {
  std::vector<std::string> v;
  for (const LabelText& t : texts) v.push_back(t.text);
  return v;
}

struct SinglePhaseCase {
  const char* why;
  TRecord_1AC record;
  // All seven texts are compared in this order, so a swapped field shows up as well.
  std::vector<std::string> expected;  // U I P Q S PF Freq
};

void PrintTo(const SinglePhaseCase& c, std::ostream* os) {
  *os << c.why;
}

// Each word counts thousandths. Voltage and frequency are shown with two decimals, the others with
// three, so only those two ever round: 220005 is 220.005 and shows as 220.01, while 15 shows in
// full as 0.015. The words are unsigned: 2147483648 gives 2147483.648, not a negative figure. At
// the largest count, 4294967.295 rounds up to 4294967.30.
const SinglePhaseCase kSinglePhaseCases[] = {
    {"bench values",
     Record1AC(220000, 5000, 1100000, 1, 2, 900, 50080),
     {"220.00", "5.000", "1100.000", "0.001", "0.002", "0.900", "50.08"}},
    {"ties away from zero",
     Record1AC(220005, 15, 0, 0, 0, 0, 50085),
     {"220.01", "0.015", "0.000", "0.000", "0.000", "0.000", "50.09"}},
    {"zero",
     Record1AC(0, 0, 0, 0, 0, 0, 0),
     {"0.00", "0.000", "0.000", "0.000", "0.000", "0.000", "0.00"}},
    {"2^31 is not negative",
     Record1AC(2147483648U, 2147483648U, 2147483647U, 0, 0, 0, 2147483648U),
     {"2147483.65", "2147483.648", "2147483.647", "0.000", "0.000", "0.000", "2147483.65"}},
    {"largest count",
     Record1AC(4294967295U, 4294967295U, 4294967295U, 4294967295U, 4294967295U, 4294967295U,
               4294967295U),
     {"4294967.30", "4294967.295", "4294967.295", "4294967.295", "4294967.295", "4294967.295",
      "4294967.30"}},
};

class SinglePhaseTest : public testing::TestWithParam<SinglePhaseCase> {};

TEST_P(SinglePhaseTest, Texts) {
  EXPECT_EQ(Texts(SinglePhaseReadings(GetParam().record)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, SinglePhaseTest, testing::ValuesIn(kSinglePhaseCases));

TEST(SinglePhase, LabelsInOrderAndComma) {
  const auto texts = SinglePhaseReadings(Record1AC(220000, 5000, 1, 2, 3, 900, 50080), ",");
  const std::vector<std::string> labels = {"lbl_U", "lbl_I",  "lbl_P",   "lbl_Q",
                                           "lbl_S", "lbl_PF", "lbl_Freq"};
  // Labels are compared by position, as the texts are in the cases above.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].label, labels[i]);
  EXPECT_EQ(texts[0].text, "220,00");
  EXPECT_EQ(texts[6].text, "50,08");
}

// ---------------------------------------------------------------------------
// DC

TEST(DC, SingleValues) {
  // Rounding works on the value the float really holds. 0.25 and 2.25 are exact ties and go away
  // from zero; 0.35F lies just below its tie and gives 0.3, and 0.15F just above and gives 0.2. A
  // small negative that rounds to zero loses its sign. NaN and the infinities become words, and
  // 1e19 switches to exponent form with 18 significant digits, which shows the float's own error.
  const struct {
    float volts;
    const char* expected;
  } cases[] = {
      {220.0F, "220.0"},
      {-12.34F, "-12.3"},
      {-0.04F, "0.0"},
      {-0.0F, "0.0"},
      {0.25F, "0.3"},
      {0.35F, "0.3"},
      {0.15F, "0.2"},
      {2.25F, "2.3"},
      {-2.25F, "-2.3"},
      {std::numeric_limits<float>::quiet_NaN(), "NAN"},
      {std::numeric_limits<float>::infinity(), "INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
      {1e19F, "9.99999998050644787E+18"},
      {-1e20F, "-1.00000002004087734E+20"},
  };
  for (const auto& c : cases) {
    TRecord_UDC r;
    std::memset(&r, 0, sizeof r);
    r.singleU = c.volts;
    const LabelText text = DCReading(r);
    EXPECT_EQ(text.label, "lbl_UDC");
    // The input is added to the message because all cases share one test.
    EXPECT_EQ(text.text, c.expected) << c.volts;
  }
}

TEST(DC, FromTheWireWithComma) {
  // Bytes four to seven hold the float with its high byte first: 0x435C8000 has an exponent of 2^7
  // and a mantissa of 1.72265625, which makes 220.5.
  const uint8_t wire[] = {0x04, 0x03, 0x04, 0x43, 0x5C, 0x80, 0x00, 0x00, 0x00};  // 220.5
  TRecord_UDC r;
  // Copies the whole record, so the array must be at least as long as it.
  std::memcpy(&r, wire, sizeof r);
  // Has to come before the reading is formatted, since until then the float is still in the byte
  // order of the wire.
  ConvertToHost(r);
  EXPECT_EQ(DCReading(r, ",").text, "220,5");
}

// ---------------------------------------------------------------------------
// The value labels as a whole

TEST(ValueLabels, EveryReadingHasExactlyOneLabel) {
  const auto& names = ValueLabelNames();
  // A set drops repeats, so equal sizes mean that every name is distinct.
  const std::set<std::string_view> all(names.begin(), names.end());
  EXPECT_EQ(all.size(), names.size()) << "duplicate names";

  // A multiset keeps repeats. The set comparison shows that the written labels and the window's
  // names are the same, and the size check after it that no label was written twice. Together: 22
  // for each three-phase column, 7 single-phase and 1 DC, or 52.
  std::multiset<std::string_view> written;
  const TRecord_3AC r3 = Record3AC({});
  for (ThreePhaseColumn column : {kU, kI})
    for (const LabelText& t : ThreePhaseReadings(r3, 1, 1, column)) written.insert(t.label);
  for (const LabelText& t : SinglePhaseReadings(Record1AC(0, 0, 0, 0, 0, 0, 0)))
    written.insert(t.label);
  TRecord_UDC rDC;
  std::memset(&rDC, 0, sizeof rDC);
  written.insert(DCReading(rDC).label);
  EXPECT_EQ(std::set<std::string_view>(written.begin(), written.end()), all);
  EXPECT_EQ(written.size(), all.size());
}

TEST(ValueLabels, WindowTableOrder) {
  // The window's table has its own order, unlike that of the captions: it starts with UAB, where
  // the readings start with Ua. Index 44 follows the 2 * 22 three-phase labels.
  const auto& names = ValueLabelNames();
  EXPECT_EQ(names.front(), "lbl_U_UAB");
  EXPECT_EQ(names[3], "lbl_U_Freq");
  EXPECT_EQ(names[22], "lbl_I_Ia");
  EXPECT_EQ(names[26], "lbl_I_Uab");
  EXPECT_EQ(names[44], "lbl_U");
  EXPECT_EQ(names.back(), "lbl_UDC");
}

}  // namespace
