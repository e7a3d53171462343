// The texts of a recording's cells: figures read as the nearest double in
// every shape the window writes, times with their offsets; anything else is
// refused.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/history/FigureText.h"

namespace history {
namespace {

TEST(FigureTextTest, FiguresReadAsTheNearestDouble) {
  struct Case {
    const char* text;
    double value;
  };
  // A leading "=" or "~" is dropped, a comma counts as the decimal point, and a point with nothing
  // after it is accepted.
  for (const Case& c :
       {Case{"380.4", 380.4}, Case{"-0.5", -0.5}, Case{"=1,125", 1.125}, Case{"~0.001", 0.001},
        Case{"0.1", 0.1}, Case{"1.", 1.0}, Case{"123456789012345", 123456789012345.0},
        Case{"1234567890.1234567", 1234567890.1234567},
        Case{"1.23456789012345678E+18", 1.23456789012345678e18},
        Case{"-1.00000000000000000E+30", -1e30}}) {
    double v = 0;
    ASSERT_TRUE(ParseFigure(c.text, v)) << c.text;
    // Compared exactly, so a result one step away from the nearest double fails.
    EXPECT_EQ(v, c.value) << c.text;
  }
  // A second separator, a missing digit, a plus sign in front, hexadecimal and the words for
  // non-numbers are all refused.
  for (const char* bad :
       {"1.2.3", "--1", "+1", "1e", "x", "1 2", "-", ".", "=", "nan", "inf", "0x10", "1,2,3"}) {
    double v = 0;
    EXPECT_FALSE(ParseFigure(bad, v)) << bad;
  }
}

TEST(FigureTextTest, TimesAcrossTheEpochAndOffsets) {
  int64_t ms = 0;
  ASSERT_TRUE(ParseIsoTime("1970-01-01T00:00:00.000Z", ms));
  EXPECT_EQ(ms, 0);
  // 08:00 at +08:00 is midnight UTC, so only the millisecond is left.
  ASSERT_TRUE(ParseIsoTime("1970-01-01T08:00:00.001+08:00", ms));
  EXPECT_EQ(ms, 1);
  // The day after a leap day, 11017 days past the epoch.
  ASSERT_TRUE(ParseIsoTime("2000-03-01T00:00:00Z", ms));
  EXPECT_EQ(ms, 951'868'800'000);
  ASSERT_TRUE(ParseIsoTime("2024-02-29T12:00:00.1234+00:00", ms));
  // Digits past the third are accepted but cut off: .1234 gives 123.
  EXPECT_EQ(ms % 1000, 123);
  for (const char* bad :
       {"", "2024-02-29", "2024-02-29T12:00:00", "2024-02-29T12:00:00.Z",
        "2024-02-29T12:00:00+0100", "2024-02-29T12:00:00Z ", "2024-0a-29T12:00:00Z"})
    EXPECT_FALSE(ParseIsoTime(bad, ms)) << bad;
}

}  // namespace
}  // namespace history
