// The freshness limit against the cycles the line really allows: at the
// lowest and highest baud rate each build offers, the longest cycle the
// logic reports covers a cycle of four silent instruments, and a healthy
// instrument under automatic refresh answers again well within the limit, so
// its figures never turn grey between two polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "display/Freshness.h"
#include "protocol/Timing.h"
#include "tests/acquisition/Bench.h"

using namespace bench_fakes;
using namespace std::chrono_literals;

namespace {

struct LineCase {
  BuildKind kind;
  int baudRate;
};

class FreshnessLimitAtBaud : public testing::TestWithParam<LineCase> {};

std::chrono::milliseconds SilentCycle(Bench& b) {
  const long long before = b.clock.ElapsedMs();
  b.acq.btnRefreshClick();
  return std::chrono::milliseconds(b.clock.ElapsedMs() - before);
}

TEST_P(FreshnessLimitAtBaud, CoversTheLongestCycleAndTheGapsBetweenReplies) {
  Bench b(GetParam().kind);
  b.link.baudRate = GetParam().baudRate;
  b.link.open = true;
  const std::chrono::milliseconds longest = b.acq.LongestPollCycle();
  const std::chrono::milliseconds limit = FreshnessLimit(longest);

  EXPECT_LE(SilentCycle(b), longest);

  // Instrument 4 answers, the others are silent (RM4620's first failure would
  // stop refreshing, so there all answer). The refresh timer starts a cycle
  // one period after the previous start, or at once when the cycle overran it.
  if (b.IsSerial()) b.AnswerPoll(1);
  b.link.AnswerAlways(replies::RequestOf(Transaction::UDC),
                      ScriptedLink::Whole(replies::GoodReply(Transaction::UDC, 1)));
  long long lastReply = -1;
  long long widestGap = 0;
  for (int cycle = 0; cycle < 6; ++cycle) {
    const long long start = b.clock.ElapsedMs();
    b.acq.btnRefreshClick();
    const long long end = b.clock.ElapsedMs();  // the last instrument answered just now
    if (lastReply >= 0) widestGap = std::max(widestGap, end - lastReply);
    lastReply = end;
    b.clock.AdvanceTo(b.clock.Now() + std::max(0ms, std::chrono::milliseconds(
                                                        start + Timing::kRefreshInterval - end)));
  }
  EXPECT_LT(std::chrono::milliseconds(widestGap), limit)
      << "widest gap " << widestGap << " ms, limit " << limit.count() << " ms";
  EXPECT_GE(limit, 2 * std::chrono::milliseconds(Timing::kRefreshInterval));
}

INSTANTIATE_TEST_SUITE_P(
    OfferedRates, FreshnessLimitAtBaud,
    testing::Values(LineCase{BuildKind::Serial, 110}, LineCase{BuildKind::Serial, 256000},
                    LineCase{BuildKind::Monitored, 1200}, LineCase{BuildKind::Monitored, 115200}),
    [](const auto& info) {
      return BuildName(info.param.kind) + "_" + std::to_string(info.param.baudRate);
    });

// About 2.5 s at 9600 baud for RM4620; RM4620U's read bounds of silent
// instruments lengthen its cycle, and more so at its lowest rate.
TEST(FreshnessLimitFigures, NineThousandSixHundredAndTheLowestRate) {
  Bench serial(BuildKind::Serial);
  const auto serialLimit = FreshnessLimit(serial.acq.LongestPollCycle());
  EXPECT_GE(serialLimit, 2400ms);
  EXPECT_LE(serialLimit, 2600ms);

  Bench monitored(BuildKind::Monitored);
  const auto at9600 = FreshnessLimit(monitored.acq.LongestPollCycle());
  monitored.link.baudRate = 1200;
  const auto at1200 = FreshnessLimit(monitored.acq.LongestPollCycle());
  EXPECT_GT(at9600, serialLimit);
  EXPECT_GT(at1200, at9600 + 2s);
}

}  // namespace
