// The bench logic wired to its fakes, for one build.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "acquisition/Acquisition.h"
#include "tests/acquisition/BenchFakes.h"
#include "tests/acquisition/Replies.h"

namespace bench_fakes {

// Order in which one cycle asks the instruments. Tests build the expected writes and index their
// log lines from it, so it has to match the order the logic sends in.
inline constexpr std::array<Transaction, 4> kPollOrder{Transaction::U3AC, Transaction::I3AC,
                                                       Transaction::OneAC, Transaction::UDC};

struct Bench {
  explicit Bench(BuildKind buildKind)
      : kind(buildKind),
        clock(&trace),
        link(clock, &trace),
        dialog(link),
        acq(buildKind, link, view, clock, &counter, &dialog) {}

  bool IsSerial() const { return kind == BuildKind::Serial; }

  // Every poll instrument answers every request, readings derived from `base`.
  void AnswerPoll(uint16_t base) {
    // These are standing replies: a reply queued for the same request is used first, and calling
    // this again replaces the earlier base.
    for (Transaction t : kPollOrder)
      link.AnswerAlways(replies::RequestOf(t), ScriptedLink::Whole(replies::GoodReply(t, base)));
  }
  void AnswerRatios(uint16_t u3acPt, uint16_t u3acCt, uint16_t i3acPt, uint16_t i3acCt) {
    link.AnswerAlways(replies::RequestOf(Transaction::U3ACRatios),
                      ScriptedLink::Whole(replies::Ratios(1, u3acPt, u3acCt)));
    link.AnswerAlways(replies::RequestOf(Transaction::I3ACRatios),
                      ScriptedLink::Whole(replies::Ratios(2, i3acPt, i3acCt)));
  }
  // Clears the records of past calls but not the state. Shown readings, errors, cyclesFinished,
  // messagePasses, dialogs and the fake time go on from where they were.
  void Forget() {
    trace.clear();
    clock.sleeps.clear();
    link.writes.clear();
    view.log.clear();
    view.events.clear();
  }
  void ExpectAutoRefresh(bool on) const {
    EXPECT_EQ(acq.IsAutoRefresh, on);
    EXPECT_EQ(view.refreshTimer, on);
    EXPECT_EQ(view.caption, on ? Caption::kAutoRefreshOn : Caption::kAutoRefreshOff);
  }
  int WritesTo(uint8_t slave) const {
    int n = 0;
    // The first byte of a request is the slave address; the empty check comes first so that w[0]
    // is not read on an empty frame.
    for (const Bytes& w : link.writes) n += (!w.empty() && w[0] == slave) ? 1 : 0;
    return n;
  }

  // Members are built in this order, whatever the initialiser list says. The clock and link share
  // one trace, and acq takes five of the others, so it must stay last. A copied Bench would still
  // refer to the original's trace and clock.
  BuildKind kind;
  Trace trace;
  FakeClock clock;
  ScriptedLink link;
  ScriptedSettingsDialog dialog;
  FakeView view;
  FakeDeviceCounter counter;
  Acquisition acq;
};

// Fields of the packed records may sit at odd addresses; assertion macros
// bind their arguments to references, so such a field is copied first.
template <typename T>
constexpr T Copy(T value) {
  return value;
}

inline std::string BuildName(BuildKind kind) {
  return kind == BuildKind::Serial ? "Serial" : "Monitored";
}

class BothBuilds : public ::testing::TestWithParam<BuildKind> {
 protected:
  // GoogleTest sets the parameter before it builds the fixture, and builds a new fixture for each
  // test, so no bench state passes between tests.
  Bench b{GetParam()};
};

inline std::string BuildParamName(const ::testing::TestParamInfo<BuildKind>& info) {
  return BuildName(info.param);
}

}  // namespace bench_fakes

#define INSTANTIATE_FOR_BOTH_BUILDS(Suite)                                             \
  INSTANTIATE_TEST_SUITE_P(Builds, Suite,                                              \
                           ::testing::Values(BuildKind::Serial, BuildKind::Monitored), \
                           bench_fakes::BuildParamName)
