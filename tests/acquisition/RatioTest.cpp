#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Timing.h"
#include "tests/acquisition/Bench.h"

using namespace bench_fakes;
using ::testing::Each;
using ::testing::ElementsAre;

namespace {

const RequestFrame kU3ACRatioRequest = replies::RequestOf(Transaction::U3ACRatios);
const RequestFrame kI3ACRatioRequest = replies::RequestOf(Transaction::I3ACRatios);

ScriptedLink::Reply RatioReply(uint8_t slave, uint16_t pt, uint16_t ct) {
  return ScriptedLink::Whole(replies::Ratios(slave, pt, ct));
}

ScriptedLink::Reply CorruptRatioReply(uint8_t slave, uint16_t pt, uint16_t ct) {
  Bytes bytes = replies::Ratios(slave, pt, ct);
  bytes.back() ^= 0xFF;
  return ScriptedLink::Whole(bytes);
}

class Ratios : public BothBuilds {
 protected:
  void SetUp() override {
    b.acq.FU3AC_PT = 7;
    b.acq.FU3AC_CT = 8;
    b.acq.FI3AC_PT = 9;
    b.acq.FI3AC_CT = 6;
  }
  // Sleeps spent on one slave's requests: the waits before its reads.
  std::vector<int> SleepsOfSlave(char slave) const {
    std::vector<int> sleeps;
    bool ours = false;
    for (const std::string& step : b.trace) {
      if (step.rfind("write ", 0) == 0) ours = step.back() == slave;
      if (ours && step.rfind("sleep ", 0) == 0 && step != "sleep 100")
        sleeps.push_back(std::stoi(step.substr(6)));
    }
    return sleeps;
  }
};
INSTANTIATE_FOR_BOTH_BUILDS(Ratios);

TEST_P(Ratios, ZeroRatioIsAskedForAgainUntilBothWordsAreSet) {
  b.link.AnswerAlways(kU3ACRatioRequest, RatioReply(1, 100, 5));
  b.link.Queue(kI3ACRatioRequest, RatioReply(2, 30, 0));
  b.link.Queue(kI3ACRatioRequest, RatioReply(2, 30, 50));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(2), 2);
  EXPECT_THAT(SleepsOfSlave('2'), ElementsAre(50, 50));
  EXPECT_EQ(b.acq.FI3AC_PT, 30);
  EXPECT_EQ(b.acq.FI3AC_CT, 50);
  EXPECT_THAT(b.view.LogTexts(),
              ElementsAre("COM1 端口已打开", "三相调压变比已读", "三相调流变比已读"));
}

// The serial build asks the voltage-output instrument again; the monitored
// build reads it once and keeps what a valid reply said.
TEST_P(Ratios, ZeroVoltageOutputRatioDependsOnTheBuildsReadForm) {
  b.link.Queue(kU3ACRatioRequest, RatioReply(1, 0, 5));
  b.link.Queue(kU3ACRatioRequest, RatioReply(1, 100, 5));
  b.link.AnswerAlways(kI3ACRatioRequest, RatioReply(2, 30, 40));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(1), b.IsSerial() ? 2 : 1);
  EXPECT_EQ(b.acq.FU3AC_PT, b.IsSerial() ? 100 : 0);
  EXPECT_EQ(b.acq.FU3AC_CT, 5);
  EXPECT_THAT(b.view.LogTexts(),
              ElementsAre("COM1 端口已打开", "三相调压变比已读", "三相调流变比已读"));
}

TEST_P(Ratios, SilentCurrentOutputInstrumentGivesUpAfterTheBoundAndKeepsTheWords) {
  b.link.AnswerAlways(kU3ACRatioRequest, RatioReply(1, 100, 5));

  b.acq.btnOpenComPortClick();

  // The serial build's reads do not wait: the attempts run out first. In the
  // monitored build each attempt also waits out its read's bound, 50 + 119
  // ms: attempts start at 0, 169, ..., 845, and the sixth ends at the budget.
  EXPECT_EQ(b.WritesTo(2), b.IsSerial() ? Timing::kRatioRetryAttempts : 6);
  EXPECT_LE(Timing::kRatioRetryAttempts * Timing::kWaitBeforeReadRatios, Timing::kRatioRetryBudget);
  EXPECT_THAT(SleepsOfSlave('2'), Each(Timing::kWaitBeforeReadRatios));
  EXPECT_EQ(b.acq.FI3AC_PT, 9);
  EXPECT_EQ(b.acq.FI3AC_CT, 6);
  EXPECT_THAT(b.view.LogTexts(),
              ElementsAre("COM1 端口已打开", "三相调压变比已读", "三相调流变比读取失败"));
  EXPECT_TRUE(b.view.log.back().capped);
}

TEST_P(Ratios, SilentVoltageOutputInstrumentIsBoundedAndLoggedAsFailed) {
  b.link.AnswerAlways(kI3ACRatioRequest, RatioReply(2, 30, 40));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(1), b.IsSerial() ? Timing::kRatioRetryAttempts : 1);
  EXPECT_EQ(b.acq.FU3AC_PT, 7);
  EXPECT_EQ(b.acq.FU3AC_CT, 8);
  EXPECT_THAT(b.view.LogTexts(),
              ElementsAre("COM1 端口已打开", "三相调压变比读取失败", "三相调流变比已读"));
  EXPECT_EQ(b.acq.FI3AC_CT, 40);
}

TEST_P(Ratios, InstrumentReportingZeroForeverEndsWithTheLastValidWords) {
  b.link.AnswerAlways(kU3ACRatioRequest, RatioReply(1, 100, 5));
  b.link.AnswerAlways(kI3ACRatioRequest, RatioReply(2, 0, 40));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(2), Timing::kRatioRetryAttempts);
  EXPECT_EQ(b.acq.FI3AC_PT, 0);
  EXPECT_EQ(b.acq.FI3AC_CT, 40);
  EXPECT_EQ(b.view.LogTexts().back(), "三相调流变比读取失败");
}

TEST_P(Ratios, WordsAreTakenOnlyFromValidReplies) {
  b.link.Queue(kU3ACRatioRequest, CorruptRatioReply(1, 99, 99));
  b.link.AnswerAlways(kU3ACRatioRequest, RatioReply(1, 100, 5));
  b.link.Queue(kI3ACRatioRequest, CorruptRatioReply(2, 99, 99));
  b.link.Queue(kI3ACRatioRequest, ScriptedLink::Whole(replies::ExceptionReply(2, 4, 0x02)));
  b.link.AnswerAlways(kI3ACRatioRequest, RatioReply(2, 30, 40));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(2), 3);
  EXPECT_EQ(b.acq.FI3AC_PT, 30);
  EXPECT_EQ(b.acq.FI3AC_CT, 40);
  if (b.IsSerial()) {
    EXPECT_EQ(b.acq.FU3AC_PT, 100);
    EXPECT_THAT(b.view.LogTexts(),
                ElementsAre("COM1 端口已打开", "三相调压变比已读", "三相调流变比已读"));
  } else {
    EXPECT_EQ(b.acq.FU3AC_PT, 7);
    EXPECT_THAT(b.view.LogTexts(),
                ElementsAre("COM1 端口已打开", "三相调压变比读取失败", "三相调流变比已读"));
  }
}

// A whole, valid reply from another slave is no ratio of this instrument:
// the words stay, and the read goes on (or fails) as for any bad reply.
TEST_P(Ratios, AReplyFromAnotherSlaveIsNoRatio) {
  b.link.Queue(kU3ACRatioRequest, RatioReply(2, 88, 88));
  b.link.AnswerAlways(kU3ACRatioRequest, RatioReply(1, 100, 5));
  b.link.Queue(kI3ACRatioRequest, RatioReply(1, 77, 77));
  b.link.AnswerAlways(kI3ACRatioRequest, RatioReply(2, 30, 40));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(2), 2);
  EXPECT_EQ(b.acq.FI3AC_PT, 30);
  EXPECT_EQ(b.acq.FI3AC_CT, 40);
  if (b.IsSerial()) {
    EXPECT_EQ(b.WritesTo(1), 2);
    EXPECT_EQ(b.acq.FU3AC_PT, 100);
    EXPECT_EQ(b.acq.FU3AC_CT, 5);
  } else {
    EXPECT_EQ(b.acq.FU3AC_PT, 7);
    EXPECT_EQ(b.acq.FU3AC_CT, 8);
    EXPECT_THAT(b.view.LogTexts(),
                ElementsAre("COM1 端口已打开", "三相调压变比读取失败", "三相调流变比已读"));
  }
}

// An instrument that answers 0 first and a valid ratio next is asked again:
// a single attempt would leave every current and power of its column at 0.
TEST_P(Ratios, ZeroThenValidCurrentOutputRatioIsAskedAgain) {
  b.link.AnswerAlways(kU3ACRatioRequest, RatioReply(1, 100, 5));
  b.link.Queue(kI3ACRatioRequest, RatioReply(2, 30, 0));
  b.link.AnswerAlways(kI3ACRatioRequest, RatioReply(2, 30, 50));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(2), 2);
  EXPECT_EQ(b.acq.FI3AC_PT, 30);
  EXPECT_EQ(b.acq.FI3AC_CT, 50);
  EXPECT_EQ(b.view.LogTexts().back(), "三相调流变比已读");
}

// The retry read ends when its budget is spent, whatever an attempt costs:
// with a slow line (200 ms to send a request) the serial build makes four
// attempts of 250 ms; the monitored build's sixth attempt is cut at the
// budget. Only the budget can end either before the attempts run out.
TEST_P(Ratios, SilentInstrumentGivesUpExactlyAtTheBudget) {
  b.link.AnswerAlways(kU3ACRatioRequest, RatioReply(1, 100, 5));
  if (b.IsSerial()) b.link.writeTime = std::chrono::milliseconds(200);

  b.acq.btnOpenComPortClick();

  // Before the current-output read: the voltage-output read (its request and
  // its wait) and the pause between the two reads.
  const long long before = b.IsSerial() ? 200 + Timing::kWaitBeforeReadRatios + 100 : 100;
  EXPECT_EQ(b.clock.ElapsedMs() - before, Timing::kRatioRetryBudget);
  EXPECT_EQ(b.WritesTo(2), b.IsSerial() ? 4 : 6);
  EXPECT_EQ(b.view.LogTexts().back(), "三相调流变比读取失败");
}

// A ratio reply whose tail arrives late must not be taken for the next
// instrument's reply: both reads start from an empty input queue.
TEST_P(Ratios, LateTailOfTheFirstReplyDoesNotReachTheSecondRead) {
  Bytes first = replies::Ratios(1, 100, 5);
  first.insert(first.end(), {0x01, 0x04});
  b.link.AnswerAlways(kU3ACRatioRequest, ScriptedLink::Split(first, {9}));
  b.link.AnswerAlways(kI3ACRatioRequest, RatioReply(2, 30, 40));

  b.acq.btnOpenComPortClick();

  EXPECT_EQ(b.WritesTo(2), 1);
  EXPECT_EQ(b.acq.FI3AC_PT, 30);
  EXPECT_EQ(b.link.PendingInput(), 0U);
}

}  // namespace
