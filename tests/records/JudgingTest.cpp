// Judging against limits: the table of a reading against its limits, with
// and without a guard band, and how verdicts combine into a step's and a
// record's.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "display/Freshness.h"
#include "display/Readings.h"
#include "records/Judging.h"
#include "records/QuantityTitle.h"
#include "records/SnapshotTaker.h"

namespace records {
namespace {

// One row of the table: a reading, the guard band put on the fixed limits, and the verdict that
// must come out.
struct LimitCase {
  const char* name;
  std::optional<double> value;  // none: not live
  double guardBand;
  Verdict expected;
};

// Shows the case by name in GoogleTest's messages rather than as a dump of bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class LimitTable : public testing::TestWithParam<LimitCase> {};

// Limits 198.0 to 242.0 V; a guard band of 2.2 narrows them to 200.2 to 239.8.
TEST_P(LimitTable, JudgesAgainstTheNarrowedLimits) {
  const LimitCase& c = GetParam();
  // The guard band moves both limits inward: 198.0 + 2.2 = 200.2 and 242.0 - 2.2 = 239.8.
  const Limit limit{"lbl_U_Ua", 198.0, 242.0, c.guardBand};
  EXPECT_EQ(Judge(limit, c.value), c.expected) << VerdictWord(Judge(limit, c.value));
}

// Readings exactly on a limit pass, with or without the guard band. GuardWithinPlainLimits is the
// same 198.0 that passes as AtLower, failed by the band alone. NaN needs its own case: it compares
// false with everything, so a bare "below or above" test would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitTable,
    testing::Values(LimitCase{"Below", 197.9, 0, Verdict::Fail},
                    LimitCase{"AtLower", 198.0, 0, Verdict::Pass},
                    LimitCase{"Inside", 220.0, 0, Verdict::Pass},
                    LimitCase{"AtUpper", 242.0, 0, Verdict::Pass},
                    LimitCase{"Above", 242.1, 0, Verdict::Fail},
                    LimitCase{"NotLive", std::nullopt, 0, Verdict::NotMeasured},
                    LimitCase{"NotANumber", std::nan(""), 0, Verdict::NotMeasured},
                    LimitCase{"GuardBelow", 200.1, 2.2, Verdict::Fail},
                    LimitCase{"GuardAtLower", 200.2, 2.2, Verdict::Pass},
                    LimitCase{"GuardInside", 220.0, 2.2, Verdict::Pass},
                    LimitCase{"GuardAtUpper", 239.8, 2.2, Verdict::Pass},
                    LimitCase{"GuardAbove", 239.9, 2.2, Verdict::Fail},
                    LimitCase{"GuardWithinPlainLimits", 198.0, 2.2, Verdict::Fail},
                    LimitCase{"GuardNotLive", std::nullopt, 2.2, Verdict::NotMeasured}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// A reading equal to a limit in decimals passes, whatever the last bits of
// its double (1.2 + 0.1 is not 1.3 in binary).
TEST(Judging, DecimalEqualityAtANarrowedLimitPasses) {
  // The band leaves 1.3 to 1.4, and both ends must pass. 1.2999 must still fail, so any allowance
  // for rounding has to stay under 0.0001.
  const Limit limit{"lbl_I", 1.2, 1.5, 0.1};
  EXPECT_EQ(Judge(limit, 1.3), Verdict::Pass);
  EXPECT_EQ(Judge(limit, 1.4), Verdict::Pass);
  EXPECT_EQ(Judge(limit, 1.2999), Verdict::Fail);
}

// A limit without a value leaves that side open, however far out the reading is; the side that is
// given still judges.
TEST(Judging, OneSidedLimits) {
  EXPECT_EQ(Judge({"lbl_I", std::nullopt, 5.0, 0}, -100.0), Verdict::Pass);
  EXPECT_EQ(Judge({"lbl_I", 5.0, std::nullopt, 0}, 1e9), Verdict::Pass);
  EXPECT_EQ(Judge({"lbl_I", 5.0, std::nullopt, 0}, 4.999), Verdict::Fail);
}

Snapshot WithReading(std::string label, std::optional<double> value) {
  // The state follows whether a value is present, not its size, so a reading of 0.0 would still be
  // live.
  return {0, "t", "", {{std::move(label), "V", value, value ? "live" : "stale", 0}}};
}

// The worst verdict wins; a limit whose quantity was not measured can never
// let its step or record pass.
TEST(Judging, StepAndRecordTakeTheWorst) {
  // From worst to best the order is Fail, NotMeasured, Pass, and None counts only when nothing
  // else is there.
  const std::vector<Limit> limits{{"lbl_U_Ua", 198.0, 242.0, 0}};
  const Step passed{1, "a", limits, {WithReading("lbl_U_Ua", 220.0)}};
  // One good snapshot does not make up for a later one without a figure.
  const Step unmeasured{
      2, "b", limits, {WithReading("lbl_U_Ua", 220.0), WithReading("lbl_U_Ua", {})}};
  // 300.0 is above 242.0, and that failure outweighs the missing figure before it.
  const Step failed{3, "c", limits, {WithReading("lbl_U_Ua", {}), WithReading("lbl_U_Ua", 300.0)}};
  // Limits with no snapshot at all count as not measured, whereas a step without limits gives None
  // whatever it read.
  const Step empty{4, "d", limits, {}};
  const Step unlimited{5, "e", {}, {WithReading("lbl_U_Ua", 1.0)}};
  EXPECT_EQ(JudgeStep(passed), Verdict::Pass);
  EXPECT_EQ(JudgeStep(unmeasured), Verdict::NotMeasured);
  EXPECT_EQ(JudgeStep(failed), Verdict::Fail);
  EXPECT_EQ(JudgeStep(empty), Verdict::NotMeasured);
  EXPECT_EQ(JudgeStep(unlimited), Verdict::None);
  // The unlimited step neither spoils nor earns the Pass; alone, as in the last of these four, it
  // leaves the record at None.
  EXPECT_EQ(JudgeRecord({{}, {passed, unlimited}}), Verdict::Pass);
  EXPECT_EQ(JudgeRecord({{}, {passed, unmeasured}}), Verdict::NotMeasured);
  EXPECT_EQ(JudgeRecord({{}, {unmeasured, failed}}), Verdict::Fail);
  EXPECT_EQ(JudgeRecord({{}, {unlimited}}), Verdict::None);
  // A limited quantity missing from the snapshot is not measured either.
  EXPECT_EQ(JudgeSnapshot(limits, WithReading("lbl_I_Ia", 220.0)), Verdict::NotMeasured);
}

TEST(FigureText, PlainDecimalsAndShortestFloats) {
  EXPECT_EQ(FigureText(220.0, 1), "220.0");
  EXPECT_EQ(FigureText(0.9851, 3), "0.985");
  EXPECT_EQ(FigureText(static_cast<double>(219.27849f), -1), "219.27849");
  EXPECT_EQ(FigureText(0.1, -1), "0.1");
  EXPECT_EQ(FigureText(198.5, -1), "198.5");
  EXPECT_EQ(FigureText(std::nan(""), -1), "NaN");
}

TEST(Judging, WordsReadBack) {
  // Verdict::None is not in this list, so nothing is promised here about its word.
  for (Verdict v : {Verdict::Pass, Verdict::Fail, Verdict::NotMeasured})
    EXPECT_EQ(VerdictFromWord(VerdictWord(v)), v);
}

// The braces zero the remaining fields, so only singleU carries a figure.
TRecord_UDC DcRecord(float volts) {
  TRecord_UDC r{};
  r.singleU = volts;
  return r;
}

// A snapshot holds figures of live instruments only; a stale one keeps its
// state and age, a never-read one its state.
TEST(SnapshotTaker, StoresFiguresOfLiveInstrumentsOnly) {
  using namespace std::chrono_literals;
  FreshnessModel freshness(2500ms);
  SnapshotTaker taker;
  const FreshnessModel::TimePoint t0{};
  freshness.SetPortOpen(true);
  const TRecord_UDC dc = DcRecord(220.5f);
  // Each instrument needs two calls: ReadingsShown hands the taker the figures, Accepted tells the
  // freshness model when they came.
  taker.ReadingsShown({.instrument = Instrument::UDC, .dc = &dc});
  freshness.Accepted(Instrument::UDC, t0);
  TRecord_1AC ac{};
  taker.ReadingsShown({.instrument = Instrument::OneAC, .singlePhase = &ac});
  freshness.Accepted(Instrument::OneAC, t0);
  freshness.Failed(Instrument::OneAC);  // its latest poll went unanswered
  freshness.Update(t0 + 1s);
  // Taken at the same moment as the update, one second after both replies. That is less than the
  // 2500 ms given to the model, so OneAC is stale because of its failed poll, not its age.
  const Snapshot s = taker.Take(freshness, t0 + 1s, "2026-12-17T10:00:00.000+08:00");
  // The snapshot has a row for labels of silent instruments too, though only two instruments
  // delivered anything.
  ASSERT_EQ(s.readings.size(), 52u);
  const Reading* udc = FindReading(s, "lbl_UDC");
  ASSERT_NE(udc, nullptr);
  ASSERT_TRUE(udc->value);
  EXPECT_FLOAT_EQ(static_cast<float>(*udc->value), 220.5f);
  EXPECT_EQ(udc->state, "live");
  EXPECT_EQ(udc->unit, "V");
  const Reading* u = FindReading(s, "lbl_U");
  // The taker was given this figure, yet it is withheld; the age, 1000 ms from t0 to t0 + 1s,
  // stays.
  EXPECT_FALSE(u->value);
  EXPECT_EQ(u->state, "stale");
  EXPECT_EQ(u->ageMs, 1000);
  const Reading* ua = FindReading(s, "lbl_U_Ua");
  EXPECT_FALSE(ua->value);
  EXPECT_EQ(ua->state, "none");
  EXPECT_FALSE(ua->ageMs);
  // Stale and never-read instruments both count as not measured. The comparison is exact, so the
  // order matters too.
  EXPECT_EQ(NotMeasuredInstruments(s),
            (std::vector<Instrument>{Instrument::U3AC, Instrument::I3AC, Instrument::OneAC}));
}

// The labels overlap at the start: lbl_U, lbl_UDC and lbl_U_PFc belong to three instruments, so
// matching on "lbl_U" alone would mix them up.
TEST(SnapshotTaker, EveryLabelBelongsToItsInstrument) {
  EXPECT_EQ(InstrumentOfLabel("lbl_U_PFc"), Instrument::U3AC);
  EXPECT_EQ(InstrumentOfLabel("lbl_I_Ia"), Instrument::I3AC);
  EXPECT_EQ(InstrumentOfLabel("lbl_I_PFc"), Instrument::I3AC);
  EXPECT_EQ(InstrumentOfLabel("lbl_U"), Instrument::OneAC);
  EXPECT_EQ(InstrumentOfLabel("lbl_Freq"), Instrument::OneAC);
  EXPECT_EQ(InstrumentOfLabel("lbl_UDC"), Instrument::UDC);
}

}  // namespace
}  // namespace records
