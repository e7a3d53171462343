// How long the logic may keep the window from handling its events, on the
// fake clock: a silent line at a low baud rate, a peer that trickles bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "protocol/Timing.h"
#include "tests/acquisition/Bench.h"

using namespace bench_fakes;

namespace {

// Longest stretch without a message pass, from the command's start to its end.
long long LongestFreeze(Bench& b, const std::function<void()>& command) {
  std::vector<long long> passes{b.clock.ElapsedMs()};
  b.view.onEveryMessagePass = [&] { passes.push_back(b.clock.ElapsedMs()); };
  command();
  passes.push_back(b.clock.ElapsedMs());
  long long longest = 0;
  for (std::size_t i = 1; i < passes.size(); ++i)
    longest = std::max(longest, passes[i] - passes[i - 1]);
  return longest;
}

using FreezeBound = BothBuilds;

// At 1200 baud every monitored read may wait a whole second: four silent
// instruments would block the window for 4.6 s in one cycle.
TEST_P(FreezeBound, SilentInstrumentsAtEveryOfferedBaudRateKeepTheWindowResponsive) {
  for (int baud : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
    b.link.baudRate = baud;
    b.link.open = true;
    const long long freeze = LongestFreeze(b, [&] { b.acq.btnRefreshClick(); });
    EXPECT_LE(freeze, Timing::kFreezeLimit) << baud << " baud";
    EXPECT_EQ(b.view.cyclesFinished, 1) << baud << " baud";
    b.view.cyclesFinished = 0;
  }
}

// At the bench's 9600 baud a whole cycle fits within the freeze limit: the
// window gets no extra message pass.
TEST_P(FreezeBound, AtNineThousandSixHundredBaudNoExtraMessagePass) {
  b.link.open = true;
  b.acq.btnRefreshClick();
  EXPECT_EQ(b.view.messagePasses, 0);
}

TEST_P(FreezeBound, ConnectToSilentInstrumentsAtTheLowestBaudRateStaysUnderTheLimit) {
  b.link.baudRate = 1200;
  b.link.writeTime = std::chrono::milliseconds(Timing::kRequestSendTime * 8);  // 8 bytes at 1200
  const long long freeze = LongestFreeze(b, [&] { b.acq.btnOpenComPortClick(); });
  EXPECT_LE(freeze, Timing::kFreezeLimit);
  EXPECT_EQ(b.view.LogTexts().back(), "三相调流变比读取失败");
}

// One byte every 80 ms never completes the voltage-output reply: the
// monitored read gives up at its bound, 223 ms at 9600 8N1 (2 * 59 * 10 /
// 9600 + 100 = 222.9), not after the 59 bytes' 4.7 s.
TEST(ReadDeadline, TricklingPeerEndsTheMonitoredReadAtItsBound) {
  Bench b(BuildKind::Monitored);
  b.link.open = true;
  Bytes reply = replies::GoodReply(Transaction::U3AC, 1);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < reply.size(); ++i) cuts.push_back(i);
  b.link.Queue(replies::RequestOf(Transaction::U3AC), ScriptedLink::Split(reply, cuts));
  b.link.chunkGap = std::chrono::milliseconds(80);

  b.acq.ReadU3AC();

  ASSERT_EQ(b.link.deadlines.size(), 1U);
  EXPECT_EQ(b.clock.ElapsedMs(), Timing::kWaitBeforeReadU3AC + 223);
  EXPECT_TRUE(b.view.shownU3AC.empty());
}

// The serial build reads what has arrived when its wait is over.
TEST(ReadDeadline, SerialReadTakesWhatHasArrivedWithoutWaiting) {
  Bench b(BuildKind::Serial);
  b.link.open = true;
  b.acq.ReadU3AC();
  ASSERT_EQ(b.link.deadlines.size(), 1U);
  EXPECT_EQ(b.link.deadlines[0], b.clock.Now());
  EXPECT_EQ(b.clock.ElapsedMs(), Timing::kWaitBeforeReadU3AC);
}

INSTANTIATE_FOR_BOTH_BUILDS(FreezeBound);

}  // namespace
