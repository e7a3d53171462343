// The text of a reading: rounding on the 18-digit expansion, signs, prefixes,
// separators, non-finite and huge values.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "display/FormatReading.h"

namespace {

struct ReadingCase {
  const char* why;
  long double value;
  int decimals;
  const char* prefix;
  const char* separator;
  const char* expected;
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
  *os << c.why;
}

constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// Single-precision values widened exactly, as the DC reading passes them.
constexpr long double F(float value) {
  return value;
}

const ReadingCase kReadingCases[] = {
    {"plain", 220.1L, 1, "", ".", "220.1"},
    {"padded decimals", 220.0L, 3, "", ".", "220.000"},
    {"zero", 0.0L, 2, "", ".", "0.00"},
    {"leading zero kept", 0.5L, 3, "", ".", "0.500"},
    {"no decimals, no separator", 1.5L, 0, "", ".", "2"},
    // Ties on the decimal value go away from zero.
    {"tie up", 0.25L, 1, "", ".", "0.3"},
    {"tie away from zero when negative", -0.25L, 1, "", ".", "-0.3"},
    {"tie with carry", 9.95L, 1, "", ".", "10.0"},
    {"carry through every digit", 0.9995L, 3, "", ".", "1.000"},
    {"tie 1.005", 1.005L, 2, "", ".", "1.01"},
    {"tie 1.2345", 1.2345L, 3, "", ".", "1.235"},
    // Factor representation error: the 18-digit expansion absorbs it.
    {"15 x 0.001 in long double", 15 * 0.001L, 2, "", ".", "0.02"},
    {"1005 x 0.001 in long double", 1005 * 0.001L, 2, "", ".", "1.01"},
    {"12345 x 0.0001 in long double", 12345 * 0.0001L, 3, "", ".", "1.235"},
    // A double keeps its own expansion: 15 x 0.001 in double is
    // 0.01499999999999999944..., whose 18 digits lie below the tie.
    {"15 x 0.001 in double", 15 * 0.001, 2, "", ".", "0.01"},
    {"2.675 as a double", 2.675, 2, "", ".", "2.67"},
    // Rule 1 literally: 18 digits first, then the cut.
    {"18 digits then cut", 1.04999999999999999999L, 1, "", ".", "1.1"},
    {"eighteenth digit rounds the integer", 123456789012345678.9L, 1, "", ".",
     "123456789012345679.0"},
    // Single-precision DC values round on their own expansion.
    {"0.35f lies below 0.35", F(0.35F), 1, "", ".", "0.3"},
    {"0.15f lies above 0.15", F(0.15F), 1, "", ".", "0.2"},
    {"0.25f is exact", F(0.25F), 1, "", ".", "0.3"},
    {"2.25f is exact", F(2.25F), 1, "", ".", "2.3"},
    {"0.05f lies above 0.05", F(0.05F), 1, "", ".", "0.1"},
    {"-12.34f", F(-12.34F), 1, "", ".", "-12.3"},
    // No minus sign on a value that rounds to zero.
    {"-0.04 rounds to zero", -0.04L, 1, "", ".", "0.0"},
    {"-0.04f rounds to zero", F(-0.04F), 1, "", ".", "0.0"},
    {"negative zero", -0.0L, 1, "", ".", "0.0"},
    {"tiny negative", -1e-30L, 3, "", ".", "0.000"},
    {"-0.05 rounds away", -0.05L, 1, "", ".", "-0.1"},
    // Prefix in front of everything.
    {"equals prefix", 1.1L, 1, "=", ".", "=1.1"},
    {"tilde prefix", 0.001L, 3, "~", ".", "~0.001"},
    {"prefix before minus", -1.25L, 1, "~", ".", "~-1.3"},
    {"prefix on rounded zero", -0.0001L, 3, "=", ".", "=0.000"},
    // Decimal separator of the user's locale.
    {"comma", 220.1L, 1, "", ",", "220,1"},
    {"comma with prefix and minus", -5.125L, 2, "=", ",", "=-5,13"},
    // Non-finite values, whatever the decimals.
    {"NaN", kNaN, 1, "", ".", "NAN"},
    {"negative NaN", -kNaN, 3, "", ".", "NAN"},
    {"infinity", kInf, 1, "", ".", "INF"},
    {"negative infinity", -kInf, 2, "", ".", "-INF"},
    {"infinity with prefix", kInf, 1, "=", ".", "=INF"},
    // Scientific notation from 1e18 on.
    {"just below 1e18", 999999999999999999.0L, 1, "", ".", "999999999999999999.0"},
    {"1e18", 1e18L, 1, "", ".", "1.00000000000000000E+18"},
    {"1e18 negative", -1e18L, 1, "", ".", "-1.00000000000000000E+18"},
    {"1e18 comma", 1e18L, 1, "", ",", "1,00000000000000000E+18"},
    {"18 digits of mantissa", 1.23456789012345678e20L, 3, "", ".", "1.23456789012345678E+20"},
    {"three-digit exponent", 1e300L, 1, "", ".", "1.00000000000000000E+300"},
    {"float 1e18 lies below 1e18", F(1e18F), 1, "", ".", "999999984306749440.0"},
    {"float 1e19", F(1e19F), 1, "", ".", "9.99999998050644787E+18"},
    {"largest float", F(FLT_MAX), 1, "", ".", "3.40282346638528860E+38"},
    {"largest negative float", F(-FLT_MAX), 1, "", ".", "-3.40282346638528860E+38"},
};

class FormatReadingTest : public testing::TestWithParam<ReadingCase> {};

TEST_P(FormatReadingTest, Text) {
  const ReadingCase& c = GetParam();
  EXPECT_EQ(FormatReading(c.value, c.decimals, c.prefix, c.separator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, FormatReadingTest, testing::ValuesIn(kReadingCases));

struct ScaledCase {
  const char* why;
  long long product;
  int scale;
  int decimals;
  const char* prefix;
  const char* separator;
  const char* expected;
};

void PrintTo(const ScaledCase& c, std::ostream* os) {
  *os << c.why;
}

const ScaledCase kScaledCases[] = {
    {"15 thousandths to two decimals", 15, 3, 2, "", ".", "0.02"},
    {"5 thousandths to two decimals", 5, 3, 2, "", ".", "0.01"},
    {"4 thousandths to two decimals", 4, 3, 2, "", ".", "0.00"},
    {"1005 thousandths", 1005, 3, 2, "", ".", "1.01"},
    {"12345 ten-thousandths", 12345, 4, 3, "", ".", "1.235"},
    {"negative tie away from zero", -12345, 4, 3, "", ".", "-1.235"},
    {"negative rounding to zero", -4, 2, 1, "", ".", "0.0"},
    {"negative tie to -0.1", -5, 2, 1, "", ".", "-0.1"},
    {"zero", 0, 4, 3, "~", ".", "~0.000"},
    {"same scale and decimals", 2201, 1, 1, "", ".", "220.1"},
    {"more decimals than scale", 7, 1, 3, "", ".", "0.700"},
    {"carry into a new digit", 99995, 4, 3, "", ".", "10.000"},
    {"65535 cubed", 65535LL * 65535 * 65535, 1, 1, "=", ".", "=28146209200537.5"},
    {"65535 cubed, four places", 65535LL * 65535 * 65535, 4, 3, "~", ".", "~28146209200.538"},
    {"comma", 50085, 3, 2, "", ",", "50,09"},
    // Beyond 18 digits rule 1 applies to the product too: the 19-digit
    // 1000000000000000.049 becomes 1000000000000000.05 first.
    {"18 digits then cut", 1000000000000000049LL, 3, 1, "", ".", "1000000000000000.1"},
    {"largest product", LLONG_MAX, 4, 3, "", ".", "922337203685477.581"},
    {"most negative product", LLONG_MIN, 0, 0, "", ".", "-9.22337203685477581E+18"},
};

class FormatScaledTest : public testing::TestWithParam<ScaledCase> {};

TEST_P(FormatScaledTest, Text) {
  const ScaledCase& c = GetParam();
  EXPECT_EQ(FormatScaled(c.product, c.scale, c.decimals, c.prefix, c.separator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, FormatScaledTest, testing::ValuesIn(kScaledCases));

// Integer rounding half up of product / 10^(scale - decimals), written with
// `decimals` places: an oracle that shares no code with the formatter.
std::string Oracle(long long product, int scale, int decimals) {
  long long divisor = 1;
  for (int i = decimals; i < scale; ++i) divisor *= 10;
  const long long rounded = (product + divisor / 2) / divisor;
  long long unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  std::string fraction = std::to_string(rounded % unit);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return std::to_string(rounded / unit) + "." + fraction;
}

// Every raw word of the rows that round: currents (0.001 to two decimals)
// and powers (0.0001 to three) of the current-output column. Both the exact
// path and the 80-bit path honour the rule for the whole range.
TEST(FormatReadingRange, EveryRawWordRoundsHalfAwayFromZero) {
  for (long long raw = 0; raw <= 65535; ++raw) {
    const std::string current = Oracle(raw, 3, 2);
    ASSERT_EQ(FormatScaled(raw, 3, 2), current) << raw;
    ASSERT_EQ(FormatReading(raw * 0.001L, 2), current) << raw;
    const std::string power = Oracle(raw, 4, 3);
    ASSERT_EQ(FormatScaled(raw, 4, 3), power) << raw;
    ASSERT_EQ(FormatReading(raw * 0.0001L, 3), power) << raw;
  }
}

}  // namespace
