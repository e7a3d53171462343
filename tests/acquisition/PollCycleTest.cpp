/*
 * Runs whole poll cycles in both builds and checks what is sent, shown, logged and waited for. The
 * port is marked open directly and replies are scripted per request, so a button click or timer
 * tick drives four transactions without a connect first. Hooks in the fake link and window change
 * things in mid-cycle: a nested tick, a disconnect or a request to end. The later suites replace
 * one reply or make the port throw. A rejected reply lets the cycle go on and stops automatic
 * refresh in the serial build, while a port error ends the cycle and leaves refresh on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/acquisition/Bench.h"

using namespace bench_fakes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Same order as kPollOrder; RejectedReply picks a line by position, so the two must change
// together.
const std::vector<std::string> kCycleLines{
    std::string(LogText::kU3ACUpdated), std::string(LogText::kI3ACUpdated),
    std::string(LogText::k1ACUpdated), std::string(LogText::kUDCUpdated)};

class PollCycle : public BothBuilds {
 protected:
  void SetUp() override {
    // Setting the flag skips the connect command, so no ratio requests or connection lines mix
    // with the cycle's records.
    b.link.open = true;
    b.AnswerPoll(100);
  }
};
INSTANTIATE_FOR_BOTH_BUILDS(PollCycle);

TEST_P(PollCycle, ShowsEveryInstrumentInHostOrderWithItsCappedLine) {
  b.acq.btnRefreshClick();

  EXPECT_EQ(b.view.LogTexts(), kCycleLines);
  for (const LogLine& line : b.view.log) EXPECT_TRUE(line.capped) << line.text;
  ASSERT_EQ(b.view.shownU3AC.size(), 1U);
  EXPECT_EQ(Copy(b.view.shownU3AC[0].record.Ua), 100);
  // Readings count up from the base of 100: Ua is 100, Ia is 106 and Freq is 126. Different values
  // per field reveal a shifted record.
  EXPECT_EQ(Copy(b.view.shownU3AC[0].record.Freq), 126);
  ASSERT_EQ(b.view.shownI3AC.size(), 1U);
  EXPECT_EQ(Copy(b.view.shownI3AC[0].record.Ia), 106);
  ASSERT_EQ(b.view.shown1AC.size(), 1U);
  EXPECT_EQ(Copy(b.view.shown1AC[0].U), 100U);
  EXPECT_EQ(Copy(b.view.shown1AC[0].Freq), 106U);
  ASSERT_EQ(b.view.shownUDC.size(), 1U);
  EXPECT_FLOAT_EQ(Copy(b.view.shownUDC[0].singleU), 100.5F);
  // One message pass for each accepted reply.
  EXPECT_EQ(b.view.messagePasses, 4);
  EXPECT_EQ(b.view.cyclesFinished, 1);
  EXPECT_TRUE(b.view.errors.empty());
}

TEST_P(PollCycle, EachInstrumentIsClearedAskedWaitedForAndReadInTurn) {
  b.acq.btnRefreshClick();

  // After each write comes the instrument's own wait (100, 100, 60, 50 ms), then the read. The 100
  // ms pause separates instruments, so none follows the last.
  EXPECT_THAT(b.trace, ElementsAre("clear", "write 1", "sleep 100", "read 59->59", "sleep 100",  //
                                   "clear", "write 2", "sleep 100", "read 59->59", "sleep 100",  //
                                   "clear", "write 3", "sleep 60", "read 33->33", "sleep 100",   //
                                   "clear", "write 4", "sleep 50", "read 9->9"));
  // 100 + 100 + 60 + 50 before the reads, plus 3 * 100 between instruments, makes 610.
  EXPECT_EQ(b.clock.Total(), 610);
  std::vector<Bytes> expected;
  for (Transaction t : kPollOrder) expected.push_back(BytesOf(replies::RequestOf(t)));
  EXPECT_EQ(b.link.writes, expected);
}

TEST_P(PollCycle, EventsOfOneInstrumentComeShowLineThenMessages) {
  b.acq.btnRefreshClick();

  EXPECT_THAT(b.view.events,
              ElementsAre("show U3AC", "capped 三相调压输出已更新", "messages",  //
                          "show I3AC", "capped 三相调流输出已更新", "messages",  //
                          "show 1AC", "capped 单相调压输出已更新", "messages",   //
                          "show UDC", "capped 直流调压输出已更新", "messages", "cycle finished"));
}

TEST_P(PollCycle, RequestKindIsStoredBeforeEachRequest) {
  std::vector<TCommandType> kinds;
  // Captured while the frame is being written; looking after the cycle would show just the last
  // kind.
  b.link.onWrite = [&](const Bytes&) { kinds.push_back(b.acq.FCommandType); };

  b.acq.btnRefreshClick();

  if (b.IsSerial())
    EXPECT_THAT(kinds, ElementsAre(ctTest, ctTest, ctTest, ctTest));
  else
    EXPECT_THAT(kinds, ElementsAre(ctU3AC, ctI3AC, ct1AC, ctUDC));
}

TEST_P(PollCycle, ThreePhaseDisplaysGetTheirOwnRatioWords) {
  b.acq.FU3AC_PT = 10;
  b.acq.FU3AC_CT = 20;
  b.acq.FI3AC_PT = 30;
  b.acq.FI3AC_CT = 40;

  b.acq.btnRefreshClick();

  ASSERT_EQ(b.view.shownU3AC.size(), 1U);
  EXPECT_EQ(b.view.shownU3AC[0].pt, 10);
  EXPECT_EQ(b.view.shownU3AC[0].ct, 20);
  ASSERT_EQ(b.view.shownI3AC.size(), 1U);
  EXPECT_EQ(b.view.shownI3AC[0].pt, 30);
  EXPECT_EQ(b.view.shownI3AC[0].ct, 40);
  EXPECT_EQ(b.acq.FU3AC_PT, 10);  // refreshing never touches the ratio words
  EXPECT_EQ(b.acq.FI3AC_CT, 40);
}

TEST_P(PollCycle, StaleInputAndTheTailOfALongReplyAreDroppedBeforeTheNextRequest) {
  // Seven leftover bytes that begin like a reply of instrument 1 (0x36 is 54 data bytes, and 3 +
  // 54 + 2 = 59). Without the clear before the write they would be read as the start of the real
  // reply.
  b.link.AddStale({0x01, 0x04, 0x36, 0xAA, 0xBB, 0xCC, 0xDD});
  Bytes longReply = replies::GoodReply(Transaction::U3AC, 500);
  // The reply grows to 63 bytes. The read takes 59, and the four left over look like the start of
  // instrument 2's reply until the next clear drops them.
  longReply.insert(longReply.end(), {0x02, 0x04, 0x36, 0x00});
  // A queued reply goes ahead of the standing one, hence 500 and not 100 in the display.
  b.link.Queue(replies::RequestOf(Transaction::U3AC), ScriptedLink::Whole(longReply));

  b.acq.btnRefreshClick();

  EXPECT_EQ(b.view.LogTexts(), kCycleLines);
  ASSERT_EQ(b.view.shownU3AC.size(), 1U);
  EXPECT_EQ(Copy(b.view.shownU3AC[0].record.Ua), 500);
  EXPECT_EQ(b.view.shownI3AC.size(), 1U);
}

// The serial build's read returns what has arrived, so a reply still on its
// way fails; the monitored build's read waits for the rest. Either way its
// tail must not spoil the next instrument's reply.
TEST_P(PollCycle, ReplyArrivingInPartsOnlyTheWaitingReadAssembles) {
  // Cut into 30 and 29 bytes. The serial read lets one chunk arrive and gets 30 of 59; the other
  // 29 arrive at the next clear and are dropped. The waiting read takes both.
  b.link.Queue(replies::RequestOf(Transaction::U3AC),
               ScriptedLink::Split(replies::GoodReply(Transaction::U3AC, 700), {30}));

  b.acq.btnRefreshClick();

  const std::size_t expectedShown = b.IsSerial() ? 0 : 1;
  EXPECT_EQ(b.view.shownU3AC.size(), expectedShown);
  EXPECT_EQ(b.view.shownI3AC.size(), 1U);
  EXPECT_EQ(b.view.shown1AC.size(), 1U);
  EXPECT_EQ(b.view.shownUDC.size(), 1U);
  // Automatic refresh is off here, so the failed serial reply adds no stop line: 3 lines against
  // 4.
  EXPECT_EQ(b.view.log.size(), 3 + expectedShown);
}

TEST_P(PollCycle, TickRunsTheSameCycleAsTheButton) {
  b.acq.RefreshTimerTick();
  EXPECT_EQ(b.view.LogTexts(), kCycleLines);
}

TEST_P(PollCycle, ManualRefreshLeavesRunningAutomaticRefreshOn) {
  b.acq.btnAuotRefreshClick();
  b.acq.btnRefreshClick();

  b.ExpectAutoRefresh(true);
  // One line from switching automatic refresh on, which runs no cycle by itself, and four from the
  // manual cycle.
  EXPECT_EQ(b.view.log.size(), 5U);
}

TEST_P(PollCycle, CycleRunFromMessageProcessingCompletesBeforeTheOuterResumes) {
  // The fake empties this hook before calling it, so the inner tick's own message passes do not
  // start further cycles.
  b.view.onProcessMessages = [this] { b.acq.RefreshTimerTick(); };

  b.acq.btnRefreshClick();

  // The outer cycle shows its first instrument, the inner one runs all four, then the outer one
  // finishes its other three: 1 + 4 + 3 lines and 8 writes.
  EXPECT_THAT(b.view.LogTexts(),
              ElementsAre(LogText::kU3ACUpdated, LogText::kU3ACUpdated, LogText::kI3ACUpdated,
                          LogText::k1ACUpdated, LogText::kUDCUpdated, LogText::kI3ACUpdated,
                          LogText::k1ACUpdated, LogText::kUDCUpdated));
  EXPECT_EQ(b.view.cyclesFinished, 2);
  EXPECT_EQ(b.link.writes.size(), 8U);
}

// Disconnecting from inside a cycle: the rest of that cycle sends nothing,
// its transactions fail quietly, and only the serial build stops refreshing.
TEST_P(PollCycle, DisconnectDuringMessageProcessingEndsTheCycleQuietly) {
  b.acq.btnAuotRefreshClick();
  b.Forget();
  // Fires in the message pass after the first accepted reply, with three transactions still to
  // come.
  b.view.onProcessMessages = [this] { b.acq.btnCloseComPortClick(); };

  b.acq.RefreshTimerTick();

  // No stop line appears, although the serial build does switch refreshing off; the disconnect
  // line stands alone.
  EXPECT_THAT(b.view.LogTexts(), ElementsAre(LogText::kU3ACUpdated, "COM1 端口已关闭"));
  EXPECT_EQ(b.link.writes.size(), 1U);
  EXPECT_THAT(b.view.errors, IsEmpty());
  b.ExpectAutoRefresh(!b.IsSerial());
}

// The program is asked to end while a cycle runs (a termination signal,
// seen by the logic before the event loop runs again): the transaction in
// progress runs to its verdict, no pause and no further transaction follow,
// the cycle counts as finished only when that was its last transaction, and
// no later click or tick starts another.
TEST_P(PollCycle, EndRequestedInATransactionMakesItTheLast) {
  // Ends at each position in turn. With last = 0 one request goes out and the cycle does not
  // finish; with last = 3 all four go out and it does.
  for (std::size_t last = 0; last < kPollOrder.size(); ++last) {
    SCOPED_TRACE(last);
    // A new bench per round, because a bench whose end was requested starts no more cycles.
    Bench bench(GetParam());
    bench.link.open = true;
    bench.AnswerPoll(100);
    bool ending = false;
    bench.acq.SetEndCheck([&ending] { return ending; });
    bench.acq.btnAuotRefreshClick();
    bench.Forget();
    bench.link.onWrite = [&](const Bytes& frame) {
      // The flag flips between the write and the read of the chosen instrument, so its reply is
      // still outstanding when the end is requested.
      if (frame[0] == DefinitionOf(kPollOrder[last]).slave) ending = true;
    };

    bench.acq.RefreshTimerTick();
    EXPECT_EQ(bench.link.writes.size(), last + 1);
    EXPECT_EQ(bench.view.LogTexts().size(), last + 1);  // its reply was still shown
    EXPECT_EQ(bench.view.cyclesFinished, last + 1 == kPollOrder.size() ? 1 : 0);
    ASSERT_FALSE(bench.trace.empty());
    // rfind with position 0 is a prefix test. A read as the last trace entry means no pause was
    // slept after it.
    EXPECT_EQ(bench.trace.back().rfind("read ", 0), 0U) << bench.trace.back();

    // Both ways of starting a cycle are tried, and the totals below must not move.
    bench.acq.RefreshTimerTick();
    bench.acq.btnRefreshClick();
    EXPECT_EQ(bench.link.writes.size(), last + 1);
    EXPECT_EQ(bench.view.LogTexts().size(), last + 1);
  }
}

// The end seen by the event loop after an accepted reply: nothing more is sent.
TEST_P(PollCycle, EndSeenWhileMessagesAreProcessedStartsNoFurtherTransaction) {
  bool ending = false;
  b.acq.SetEndCheck([&ending] { return ending; });
  // Unlike the test above, the end comes after the reply was shown, during the message pass, so
  // the second instrument must not be asked.
  b.view.onProcessMessages = [&ending] { ending = true; };

  b.acq.btnRefreshClick();

  EXPECT_EQ(b.link.writes.size(), 1U);
  EXPECT_THAT(b.view.LogTexts(), ElementsAre(LogText::kU3ACUpdated));
  EXPECT_EQ(b.view.cyclesFinished, 0);
}

struct PortErrorCase {
  const char* name;
  // Pointer to the error knob to set, so that one test body covers both write and read failures.
  std::optional<std::string> ScriptedLink::*knob;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const PortErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class PollCyclePortError : public ::testing::TestWithParam<std::tuple<BuildKind, PortErrorCase>> {
 protected:
  Bench b{std::get<0>(GetParam())};
};

TEST_P(PollCyclePortError, EndsTheCycleAndReachesTheOperatorOnly) {
  b.link.open = true;
  b.AnswerPoll(100);
  b.acq.btnAuotRefreshClick();
  b.Forget();
  // Set after refresh was switched on and the records were cleared, so the tick below is the first
  // to meet the error.
  b.link.*(std::get<1>(GetParam()).knob) = "ReadFile function failed";

  b.acq.RefreshTimerTick();

  // Exactly one message, though the knob would fail each later transaction too: the cycle ended at
  // the first throw.
  EXPECT_THAT(b.view.errors, ElementsAre("ReadFile function failed"));
  EXPECT_THAT(b.view.log, IsEmpty());
  // A failing write throws before the frame is recorded (0 writes); a failing read comes after one
  // write.
  EXPECT_LE(b.link.writes.size(), 1U);
  EXPECT_EQ(b.view.cyclesFinished, 0);
  // Holds in the serial build as well, where a rejected reply would have stopped refreshing.
  b.ExpectAutoRefresh(true);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, PollCyclePortError,
    ::testing::Combine(::testing::Values(BuildKind::Serial, BuildKind::Monitored),
                       ::testing::Values(PortErrorCase{"Write", &ScriptedLink::writeError},
                                         PortErrorCase{"Read", &ScriptedLink::readError})),
    [](const auto& info) {
      return BuildName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

// ---- rejected replies ----

struct Fault {
  const char* name;
  // Builds the reply for a given transaction, so that one fault can be applied to instruments with
  // different addresses, functions and lengths.
  std::function<ScriptedLink::Reply(Transaction)> reply;
};

// Replaces one byte of a reply. With fixCrc the two CRC bytes are cut off and computed again, so
// the changed byte is the sole reason to reject the reply. The index is not checked; callers use 0
// to 2.
Bytes Corrupt(Bytes bytes, std::size_t at, uint8_t value, bool fixCrc) {
  bytes[at] = value;
  if (fixCrc) {
    bytes.resize(bytes.size() - 2);
    AppendCRC16(bytes);
  }
  return bytes;
}

const Fault kFaults[] = {
    {"Silent", [](Transaction) { return ScriptedLink::Reply{}; }},
    {"Partial",
     [](Transaction t) {
       Bytes half = replies::GoodReply(t, 200);
       // Rounds down: 59 bytes become 29, 33 become 16 and 9 become 4.
       half.resize(half.size() / 2);
       return ScriptedLink::Whole(half);
     }},
    {"Exception",
     [](Transaction t) {
       return ScriptedLink::Whole(
           replies::ExceptionReply(DefinitionOf(t).slave, DefinitionOf(t).function, 0x02));
     }},
    {"OtherAddress",
     [](Transaction t) {
       // Address 5 is outside the polled addresses 1 to 4, so it cannot match another instrument's
       // request.
       return ScriptedLink::Whole(Corrupt(replies::GoodReply(t, 200), 0, 5, true));
     }},
    {"BadCrc",
     [](Transaction t) {
       Bytes bytes = replies::GoodReply(t, 200);
       // XOR with a value other than zero changes the byte whatever it was, so the CRC is sure to
       // be wrong.
       bytes.back() ^= 0x5A;
       return ScriptedLink::Whole(bytes);
     }},
    {"WrongFunction",
     [](Transaction t) {
       // Swaps 3 and 4, so the reply carries the function that was not asked for.
       const uint8_t other = DefinitionOf(t).function == 3 ? 4 : 3;
       return ScriptedLink::Whole(Corrupt(replies::GoodReply(t, 200), 1, other, true));
     }},
    {"WrongByteCount",
     [](Transaction t) {
       // 0x10 claims 16 data bytes, while the real replies carry 54, 28 or 4, so the count is
       // wrong for each instrument.
       return ScriptedLink::Whole(Corrupt(replies::GoodReply(t, 200), 2, 0x10, true));
     }},
};

void PrintTo(const Fault& fault, std::ostream* os) {
  *os << fault.name;
}

// 2 builds, 7 faults and 4 instruments give 56 cases.
class RejectedReply : public ::testing::TestWithParam<std::tuple<BuildKind, Fault, Transaction>> {
 protected:
  void SetUp() override {
    b.link.open = true;
    // Three replies per instrument, one for each cycle the test runs: 100, then 200 or the fault,
    // then 300. There is no standing reply, so a fourth cycle would meet silence.
    for (Transaction t : kPollOrder) {
      const RequestFrame request = replies::RequestOf(t);
      b.link.Queue(request, ScriptedLink::Whole(replies::GoodReply(t, 100)));
      b.link.Queue(request, t == Faulty() ? std::get<1>(GetParam()).reply(t)
                                          : ScriptedLink::Whole(replies::GoodReply(t, 200)));
      b.link.Queue(request, ScriptedLink::Whole(replies::GoodReply(t, 300)));
    }
  }
  Transaction Faulty() const { return std::get<2>(GetParam()); }

  // How many times the faulty instrument's display was set, and to what first value.
  std::vector<double> ShownValues() const {
    std::vector<double> values;
    switch (Faulty()) {
      case Transaction::U3AC:
        // push_back takes a double, so the packed field is converted to a temporary and no
        // reference binds to an unaligned address.
        for (const auto& s : b.view.shownU3AC) values.push_back(s.record.Ua);
        break;
      case Transaction::I3AC:
        for (const auto& s : b.view.shownI3AC) values.push_back(s.record.Ua);
        break;
      case Transaction::OneAC:
        for (const auto& r : b.view.shown1AC) values.push_back(r.U);
        break;
      case Transaction::UDC:
        for (const auto& r : b.view.shownUDC) values.push_back(r.singleU);
        break;
      default:
        break;
    }
    return values;
  }
  // The DC reading is the base plus 0.5. Halves are exact in float and double, so the lists can be
  // compared for equality.
  double Expected(uint16_t base) const { return Faulty() == Transaction::UDC ? base + 0.5 : base; }

  Bench b{std::get<0>(GetParam())};
};

// RM4620 says why refreshing stopped, once, with the catalogue's stop line.
TEST_P(RejectedReply, LeavesTheDisplayAloneAndOnlySerialStopsRefreshingSayingSo) {
  // Uses up the first reply while refresh is still off, so the display already holds 100 when the
  // fault arrives in the tick.
  b.acq.btnRefreshClick();
  b.acq.btnAuotRefreshClick();
  b.Forget();

  b.acq.RefreshTimerTick();

  // Three instruments still log their update; the serial build adds its stop line, making four.
  ASSERT_EQ(b.view.log.size(), b.IsSerial() ? 4U : 3U);
  if (b.IsSerial()) {
    const auto stops = std::count_if(b.view.log.begin(), b.view.log.end(), [](const LogLine& l) {
      return l.text == LogText::kAutoRefreshStop;
    });
    EXPECT_EQ(stops, 1);
  }
  for (const LogLine& line : b.view.log) {
    // Needs the poll transactions to have the enum values 2 to 5 in poll order. Another numbering
    // would pick the wrong line or run past the list.
    const auto index = static_cast<std::size_t>(Faulty()) - 2;
    EXPECT_NE(line.text, kCycleLines[index]);
  }
  // Forget keeps the shown readings, so the 100 from the first cycle remains and nothing from the
  // faulty reply may follow it.
  EXPECT_THAT(ShownValues(), ElementsAre(Expected(100)));
  EXPECT_EQ(b.link.writes.size(), 4U);  // the cycle goes on after the failure
  b.ExpectAutoRefresh(!b.IsSerial());
  EXPECT_THAT(b.view.errors, IsEmpty());

  // The next accepted reply is converted from wire order exactly once.
  b.acq.btnRefreshClick();
  // A second byte swap would turn 300 (0x012C) into 11265 (0x2C01) in the integer readings.
  EXPECT_THAT(ShownValues(), ElementsAre(Expected(100), Expected(300)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RejectedReply,
    ::testing::Combine(::testing::Values(BuildKind::Serial, BuildKind::Monitored),
                       ::testing::ValuesIn(kFaults), ::testing::ValuesIn(kPollOrder)),
    [](const auto& info) {
      // Build, fault and operation together keep the names unique, which GoogleTest requires
      // within a suite.
      return BuildName(std::get<0>(info.param)) + std::get<1>(info.param).name +
             std::string(DefinitionOf(std::get<2>(info.param)).operation);
    });

}  // namespace
