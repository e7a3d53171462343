// The trend axes' tick arithmetic: values in 1-2-5 steps with ends on whole
// steps, times on whole seconds, minutes, hours and days of local time.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "window/trend/NiceTicks.h"

namespace {

struct ValueCase {
  double low, high;
  int maxSteps;
  double wantLow, wantHigh, wantStep;
  int wantDecimals;
};

void PrintTo(const ValueCase& c, std::ostream* out) {
  *out << c.low << ".." << c.high << " in " << c.maxSteps;
}

class NiceValueScaleTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(NiceValueScaleTest, EndsAndStepAreRound) {
  const ValueCase& c = GetParam();
  const ticks::ValueScale s = ticks::NiceValueScale(c.low, c.high, c.maxSteps);
  EXPECT_NEAR(s.low, c.wantLow, 1e-9 * std::fabs(c.wantStep));
  EXPECT_NEAR(s.high, c.wantHigh, 1e-9 * std::fabs(c.wantStep));
  EXPECT_DOUBLE_EQ(s.step, c.wantStep);
  EXPECT_EQ(s.decimals, c.wantDecimals);
  // Every range holds the data and has no more steps than asked.
  EXPECT_LE(s.low, c.low);
  EXPECT_GE(s.high, c.high);
  EXPECT_LE(std::lround((s.high - s.low) / s.step), c.maxSteps);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, NiceValueScaleTest,
    ::testing::Values(
        // The line voltage that gave ticks on 219.03: whole volts now.
        ValueCase{219.03, 221.7, 5, 219, 222, 1, 0},
        ValueCase{0, 219.03, 5, 0, 250, 50, 0},             // steps of 5 x 10
        ValueCase{0.912, 0.998, 5, 0.9, 1.0, 0.02, 2},      // power factors
        ValueCase{49.96, 50.08, 6, 49.96, 50.08, 0.02, 2},  // frequency
        ValueCase{-3.7, 12.2, 4, -5, 15, 5, 0},             // across zero
        ValueCase{380, 380, 5, 360, 400, 10, 0},  // one value: about its own size around it
        ValueCase{0, 0, 5, -1, 1, 0.5, 1},        // zero: 1 either side
        ValueCase{0.0011, 0.0019, 4, 0.001, 0.002, 0.0005, 4},  // small currents
        ValueCase{1000, 61000, 3, 0, 100000, 50000, 0}));       // too many steps: the next size

TEST(NiceValueScale, NonFiniteOrReversedRangesGiveTheDefault) {
  for (auto [low, high] : std::vector<std::pair<double, double>>{
           {NAN, 1}, {0, INFINITY}, {5, 1}, {-INFINITY, INFINITY}}) {
    const ticks::ValueScale s = ticks::NiceValueScale(low, high, 5);
    EXPECT_EQ(s.low, 0);
    EXPECT_EQ(s.high, 1);
    EXPECT_GT(s.step, 0);
  }
}

struct TimeCase {
  double spanMs;
  int maxSteps;
  double wantStepMs;
};

void PrintTo(const TimeCase& c, std::ostream* out) {
  *out << c.spanMs << " ms in " << c.maxSteps;
}

class NiceTimeStepTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(NiceTimeStepTest, WholeUnitsOfTime) {
  EXPECT_DOUBLE_EQ(ticks::NiceTimeStep(GetParam().spanMs, GetParam().maxSteps),
                   GetParam().wantStepMs);
}

constexpr double kS = 1000, kMin = 60 * kS, kH = 60 * kMin, kDay = 24 * kH;
INSTANTIATE_TEST_SUITE_P(
    Spans, NiceTimeStepTest,
    ::testing::Values(TimeCase{3 * kS, 8, 1 * kS},  // never below a second
                      TimeCase{60 * kS, 6, 10 * kS}, TimeCase{100 * kS, 8, 15 * kS},
                      TimeCase{10 * kMin, 6, 2 * kMin}, TimeCase{61 * kMin, 6, 15 * kMin},
                      TimeCase{10 * kH, 6, 2 * kH}, TimeCase{30 * kH, 6, 6 * kH},
                      TimeCase{2.5 * kDay, 6, 12 * kH}, TimeCase{40 * kDay, 6, 10 * kDay}));

// 2027-01-15 17:24:12.345 UTC, and the bench in UTC+8 (01:24:12.345 local).
constexpr double kT0 = 1'800'033'852'345;
constexpr double kChina = 8 * kH;

TEST(TimeTicks, FallOnWholeStepsOfLocalTime) {
  const std::vector<double> t = ticks::TimeTicks(kT0, kT0 + 50 * kS, 10 * kS, kChina);
  ASSERT_EQ(t.size(), 5u);  // 01:24:20, :30, :40, :50, 01:25:00
  for (double tick : t) EXPECT_EQ(std::fmod(tick, 10 * kS), 0);
  EXPECT_EQ(t.front(), kT0 + 7655);
  // Hours fall on the local hour, days on local midnight, not on UTC's.
  for (double step : {kH, kDay}) {
    const std::vector<double> h = ticks::TimeTicks(kT0, kT0 + 3 * step, step, kChina);
    ASSERT_FALSE(h.empty());
    for (double tick : h) EXPECT_EQ(std::fmod(tick + kChina, step), 0) << step;
  }
  // India's half hour is kept too.
  for (double tick : ticks::TimeTicks(kT0, kT0 + 5 * kH, kH, 5.5 * kH))
    EXPECT_EQ(std::fmod(tick + 5.5 * kH, kH), 0);
}

TEST(TimeTicks, EndsThatAreTicksAreKept) {
  const std::vector<double> t = ticks::TimeTicks(10 * kS, 30 * kS, 10 * kS, 0);
  EXPECT_EQ(t, (std::vector<double>{10 * kS, 20 * kS, 30 * kS}));
}

// A step far too small for the range (or none, or a broken range) makes no
// ticks rather than millions.
TEST(TimeTicks, ABadStepOrRangeMakesNone) {
  EXPECT_TRUE(ticks::TimeTicks(0, kDay, 1, 0).empty());
  EXPECT_TRUE(ticks::TimeTicks(0, kDay, 0, 0).empty());
  EXPECT_TRUE(ticks::TimeTicks(kDay, 0, kS, 0).empty());
  EXPECT_TRUE(ticks::TimeTicks(NAN, kDay, kS, 0).empty());
}

// A steady reading with last-digit noise, and readings that do move: the
// scale spans at least ten of the last shown digit, holds the data, and grows
// with it as before.
TEST(HonestValueScale, NeverNarrowerThanTenLastDigits) {
  struct Case {
    double low, high, resolution;
  };
  for (const Case& c : {Case{220.0, 220.1, 0.1}, Case{0.998, 0.999, 0.001}, Case{49.99, 50.0, 0.01},
                        Case{0.0, 0.001, 0.001}, Case{-5.2, -5.2, 0.1}, Case{380.0, 390.0, 0.1},
                        Case{12.34, 12.36, 0}}) {
    const ticks::ValueScale s = ticks::HonestValueScale(c.low, c.high, 6, c.resolution);
    EXPECT_GE(s.high - s.low, 10 * c.resolution - 1e-12) << c.low << ".." << c.high;
    EXPECT_LE(s.low, c.low);
    EXPECT_GE(s.high, c.high);
    if (c.high - c.low >= 10 * c.resolution) {
      const ticks::ValueScale plain = ticks::NiceValueScale(c.low, c.high, 6);
      EXPECT_EQ(s.low, plain.low);
      EXPECT_EQ(s.high, plain.high);
    }
  }
}

// At the plot widths a window from 600 px wide gives (320 px and more), with
// labels of "HH:mm:ss" (about 52 px), spans from ten seconds to days: at least
// three ticks, never closer than a label and a narrow gap.
TEST(TimeStepForWidth, AtLeastThreeLabelsThatFit) {
  constexpr double kText = 52, kGap = 24, kNarrowGap = 6;
  for (double plot : {320.0, 380.0, 500.0, 800.0, 1200.0}) {
    for (double span : {10 * kS, 13 * kS, 60 * kS, 95 * kS, 175 * kS, 10 * kMin, 13 * kMin,
                        61 * kMin, 7 * kH, 30 * kH, 3 * kDay}) {
      for (double offset : {0.0, kChina}) {
        const double from = kT0, to = kT0 + span;
        const double step =
            ticks::TimeStepForWidth(from, to, offset, plot, kText + kGap, kText + kNarrowGap);
        const std::vector<double> t = ticks::TimeTicks(from, to, step, offset);
        EXPECT_GE(t.size(), 3u) << plot << " px, " << span / kS << " s";
        EXPECT_GE(step / span * plot, kText + kNarrowGap - 1e-9)
            << plot << " px, " << span / kS << " s";
      }
    }
  }
}

}  // namespace
