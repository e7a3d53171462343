// The freshness model on its own: what makes a reading live, stale or never
// read, decided by age, the latest verdict and the port, whatever the cause.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "display/Freshness.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = FreshnessModel::TimePoint;

// A reading is live only while its age is below this. The table checks both sides of the edge:
// 2499 ms is still live, 2500 ms is already stale.
constexpr auto kLimit = 2500ms;
constexpr Instrument kOne = Instrument::OneAC;

struct Case {
  const char* name;
  // Runs against a model whose port is open. The expected state is checked at whatever time this
  // leaves behind, so a case ages its reading by moving the time on.
  std::function<void(FreshnessModel&, TimePoint&)> run;  // may move the time on
  Freshness expected;
  StaleCause cause;
};

// Built on the first call and then kept, so the parameter range, the test names and the test
// bodies all index the same table.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      {"NeverRead", [](FreshnessModel&, TimePoint&) {}, Freshness::Placeholder, StaleCause::None},
      {"FirstPollFails", [](FreshnessModel& m, TimePoint&) { m.Failed(kOne); },
       Freshness::Placeholder, StaleCause::None},
      {"JustAccepted", [](FreshnessModel& m, TimePoint& t) { m.Accepted(kOne, t); },
       Freshness::Live, StaleCause::None},
      {"YoungerThanTheLimit",
       [](FreshnessModel& m, TimePoint& t) {
         m.Accepted(kOne, t);
         t += kLimit - 1ms;
       },
       Freshness::Live, StaleCause::None},
      {"AsOldAsTheLimit",
       [](FreshnessModel& m, TimePoint& t) {
         m.Accepted(kOne, t);
         t += kLimit;
       },
       Freshness::Stale, StaleCause::NotRefreshed},
      {"LatestReplyFailedWhileYoung",
       [](FreshnessModel& m, TimePoint& t) {
         m.Accepted(kOne, t);
         t += 100ms;
         // The reading is only 100 ms old, so age cannot be the reason. The failed verdict alone
         // makes it stale, with NoReply as the cause.
         m.Failed(kOne);
       },
       Freshness::Stale, StaleCause::NoReply},
      {"PortClosed",
       [](FreshnessModel& m, TimePoint& t) {
         m.Accepted(kOne, t);
         m.SetPortOpen(false);
       },
       Freshness::Stale, StaleCause::PortClosed},
      {"ReopenedAtOnceWithoutANewReply",
       [](FreshnessModel& m, TimePoint& t) {
         m.Accepted(kOne, t);
         m.SetPortOpen(false);
         // Opening the port again does not revive the old reading. The cause moves from PortClosed
         // to NoReply, and only a newly accepted reply would make it live.
         m.SetPortOpen(true);
       },
       Freshness::Stale, StaleCause::NoReply},
      {"AnsweringAgain",
       [](FreshnessModel& m, TimePoint& t) {
         m.Accepted(kOne, t);
         m.Failed(kOne);
         // Far past the limit for the first reading. The case ends live because age is counted
         // from the second acceptance.
         t += 10s;
         m.Accepted(kOne, t);
       },
       Freshness::Live, StaleCause::None},
  };
  return cases;
}

class FreshnessCases : public testing::TestWithParam<std::size_t> {};

TEST_P(FreshnessCases, StateAndCauseFollowAgeVerdictAndPort) {
  const Case& c = Cases()[GetParam()];
  FreshnessModel model(kLimit);
  model.SetPortOpen(true);
  TimePoint now{1h};
  c.run(model, now);
  EXPECT_EQ(model.StateAt(kOne, now), c.expected);
  EXPECT_EQ(model.CauseAt(kOne, now), c.cause);
  // StateAt and CauseAt work from the time passed in. State takes no time, so it is read after
  // Update has been given one.
  model.Update(now);
  EXPECT_EQ(model.State(kOne), c.expected);
  // The others never had a reply.
  EXPECT_EQ(model.State(Instrument::U3AC), Freshness::Placeholder);
}

// The parameter is an index into the table. The case names become test names, so they must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Table, FreshnessCases, testing::Range(std::size_t(0), Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

// Outputs act on changes: each change is reported once, not on every check.
TEST(FreshnessUpdates, EachChangeIsReportedOnce) {
  FreshnessModel model(kLimit);
  model.SetPortOpen(true);
  TimePoint t{1h};
  // Slot 1 is the one that follows I3AC here. Never having been read is the starting state, so the
  // first check reports no change.
  EXPECT_FALSE(model.Update(t)[1]);
  model.Accepted(Instrument::I3AC, t);
  EXPECT_TRUE(model.Update(t)[1]);
  EXPECT_FALSE(model.Update(t + 1s)[1]);
  EXPECT_TRUE(model.Update(t + kLimit)[1]);  // aged
  EXPECT_EQ(model.State(Instrument::I3AC), Freshness::Stale);
  EXPECT_FALSE(model.Update(t + kLimit + 1min)[1]);
  // Age is measured to the time passed in, not to the last Update, which was later than this. An
  // instrument without a reading has no age at all.
  EXPECT_EQ(model.AgeAt(Instrument::I3AC, t + 12s), std::chrono::milliseconds(12s));
  EXPECT_FALSE(model.AgeAt(Instrument::UDC, t));
}

TEST(FreshnessWords, TheRecordingsStateWords) {
  EXPECT_EQ(FreshnessWord(Freshness::Live), "live");
  EXPECT_EQ(FreshnessWord(Freshness::Stale), "stale");
  EXPECT_EQ(FreshnessWord(Freshness::Placeholder), "none");
}

}  // namespace
