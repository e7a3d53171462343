// The operator log's catalogue and its cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "display/OperatorLog.h"

namespace {

// Catalogue texts byte for byte; the escapes make the easily confused
// characters visible: U+FF01 is the full-width exclamation mark (EF BC 81).
TEST(LogCatalogue, ExactTexts) {
  // Start and stop are not mirror images. The log's start line equals the caption of the button
  // when refresh is off, but the log's stop line puts the verb last while the caption puts it
  // first. Both keep two spaces in the middle.
  const struct {
    std::string_view text;
    const char* expected;
  } cases[] = {
      {LogText::kU3ACRatiosRead, "三相调压变比已读"},
      {LogText::kI3ACRatiosRead, "三相调流变比已读"},
      {LogText::kU3ACUpdated, "三相调压输出已更新"},
      {LogText::kI3ACUpdated, "三相调流输出已更新"},
      {LogText::k1ACUpdated, "单相调压输出已更新"},
      {LogText::kUDCUpdated, "直流调压输出已更新"},
      {LogText::kPortNotOpen, "串口没打开\xEF\xBC\x81"},
      {LogText::kDeviceLost, "串口设备掉线\xEF\xBC\x81"},
      {LogText::kAutoRefreshStart, "开始\x20\x20自动更新"},
      {LogText::kAutoRefreshStop, "自动更新\x20\x20停止"},
      {Caption::kAutoRefreshOff, "开始\x20\x20自动更新"},
      {Caption::kAutoRefreshOn, "停止\x20\x20自动更新"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(LogCatalogue, PortLinesWithOneOrdinarySpace) {
  EXPECT_EQ(LogText::PortOpened("COM3"), "COM3\x20端口已打开");
  EXPECT_EQ(LogText::PortClosed("COM3"), "COM3\x20端口已关闭");
  EXPECT_EQ(LogText::PortOpened("/dev/ttyUSB0"), "/dev/ttyUSB0 端口已打开");
  // An empty port name is not special: the separating space stays in front.
  EXPECT_EQ(LogText::PortClosed(""), " 端口已关闭");
}

MemoryLogStore StoreWith(int lines) {
  MemoryLogStore store;
  for (int i = 0; i < lines; ++i) store.AppendLine("line " + std::to_string(i));
  return store;
}

struct CapCase {
  // Line counts before and after a single append.
  int before;
  bool capped;
  int after;
};

void PrintTo(const CapCase& c, std::ostream* os) {
  *os << (c.capped ? "capped" : "plain") << " append to " << c.before << " lines";
}

class LogCapTest : public testing::TestWithParam<CapCase> {};

TEST_P(LogCapTest, LineCountAfterOneAppend) {
  const CapCase& c = GetParam();
  MemoryLogStore store = StoreWith(c.before);
  if (c.capped)
    AppendLogCapped(store, LogText::kUDCUpdated);
  else
    AppendLog(store, LogText::kUDCUpdated);
  ASSERT_EQ(store.LineCount(), c.after);
  EXPECT_EQ(store.Lines().back(), LogText::kUDCUpdated);
  // With more than one line left, the old ones must have survived. With exactly one, the front is
  // the new line itself, so there is nothing older to check.
  if (c.after > 1) {
    EXPECT_EQ(store.Lines().front(), "line 0");
  }
}

// The capped append looks at the count before adding. At 1000 lines it still adds, giving 1001; at
// 1001 it clears first and leaves only the new line. The plain append grows past the cap without
// clearing.
INSTANTIATE_TEST_SUITE_P(Cap, LogCapTest,
                         testing::Values(CapCase{0, true, 1}, CapCase{999, true, 1000},
                                         CapCase{1000, true, 1001}, CapCase{1001, true, 1},
                                         CapCase{1002, true, 1}, CapCase{1000, false, 1001},
                                         CapCase{1001, false, 1002}, CapCase{5000, false, 5001}),
                         [](const auto& info) {
                           return (info.param.capped ? "Capped" : "Plain") +
                                  std::to_string(info.param.before);
                         });

TEST(LogCap, PlainLinesPastTheCapAreClearedByTheNextCappedOne) {
  MemoryLogStore store = StoreWith(1000);
  AppendLogCapped(store, LogText::kU3ACUpdated);  // 1001
  AppendLog(store, LogText::kAutoRefreshStop);    // 1002: plain appends never clear
  EXPECT_EQ(store.LineCount(), 1002);
  AppendLogCapped(store, LogText::kI3ACUpdated);
  ASSERT_EQ(store.LineCount(), 1);
  EXPECT_EQ(store.Lines().front(), LogText::kI3ACUpdated);
}

// A long run of capped appends never holds more than 1001 lines.
TEST(LogCap, SteadyStateStaysBounded) {
  // The count climbs from 1 to 1001, and the next append starts again at 1, so the cycle is 1001
  // appends long.
  MemoryLogStore store;
  int most = 0;
  for (int i = 0; i < 3005; ++i) {
    AppendLogCapped(store, LogText::k1ACUpdated);
    most = std::max(most, store.LineCount());
  }
  EXPECT_EQ(most, 1001);
  // 3005 is three full cycles of 1001 plus 2, so two lines remain.
  EXPECT_EQ(store.LineCount(), 3005 % 1001);
}

}  // namespace
