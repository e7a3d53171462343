// The history of the readings: bounded rings per instrument, gap markers,
// oldest-first order across the ring's wrap, and the feed from the window's
// reading events.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "display/history/ReadingHistory.h"

namespace history {
namespace {

std::vector<double> Values(std::size_t width, double first) {
  std::vector<double> v(width);
  for (std::size_t i = 0; i < width; ++i) v[i] = first + static_cast<double>(i);
  return v;
}

// The entries as (time, gap, first value) for compact comparisons.
struct Flat {
  int64_t t;
  bool gap;
  double first;
  bool operator==(const Flat&) const = default;
};

std::vector<Flat> Flatten(const InstrumentHistory& h) {
  std::vector<Flat> out;
  for (std::size_t i = 0; i < h.Size(); ++i) {
    const EntryView e = h.At(i);
    out.push_back({e.timeMs, e.gap, e.gap ? 0.0 : e.values.front()});
  }
  return out;
}

TEST(InstrumentHistoryTest, KeepsTheNewestEntriesOldestFirstAcrossTheWrap) {
  InstrumentHistory h(3, 4);
  for (int i = 0; i < 7; ++i) h.AddSample(i * 900, Values(3, i));
  EXPECT_EQ(h.Size(), 4u);
  EXPECT_EQ(h.Added(), 7u);
  EXPECT_EQ(
      Flatten(h),
      (std::vector<Flat>{{2700, false, 3}, {3600, false, 4}, {4500, false, 5}, {5400, false, 6}}));
  // Numbers address the same entries as positions.
  EXPECT_EQ(h.Numbered(3).timeMs, 2700);
  EXPECT_EQ(h.Numbered(6).values[2], 8.0);
}

TEST(InstrumentHistoryTest, GapsAreMarkedOnceBetweenSamplesAndNeverFirst) {
  InstrumentHistory h(1, 16);
  h.AddGap(10);  // nothing before it: no boundary to mark
  h.AddSample(900, Values(1, 1));
  h.AddGap(1000);
  h.AddGap(1100);  // still the same gap
  h.AddSample(1800, Values(1, 2));
  EXPECT_EQ(Flatten(h), (std::vector<Flat>{{900, false, 1}, {1000, true, 0}, {1800, false, 2}}));
  EXPECT_TRUE(h.At(1).values.empty());
}

TEST(InstrumentHistoryTest, AClockSetBackStartsANewLineAfterAGap) {
  InstrumentHistory h(1, 16);
  h.AddSample(5000, Values(1, 1));
  h.AddSample(4000, Values(1, 2));
  h.AddSample(4900, Values(1, 3));
  EXPECT_EQ(
      Flatten(h),
      (std::vector<Flat>{{5000, false, 1}, {4000, true, 0}, {4000, false, 2}, {4900, false, 3}}));
}

TEST(InstrumentHistoryTest, AnOverwrittenSlotTakesOnlyTheNewValues) {
  InstrumentHistory h(2, 2);
  h.AddSample(1, std::vector<double>{7, 8});
  h.AddSample(2, std::vector<double>{9, 10});
  h.AddSample(3, std::vector<double>{11});  // short: the rest reads 0, not 8
  EXPECT_EQ(h.At(1).values[0], 11.0);
  EXPECT_EQ(h.At(1).values[1], 0.0);
}

TEST(ReadingHistoryTest, HoldsAnHourAtTheRefreshEvenWhenEveryOtherEntryIsAGap) {
  ReadingHistory history;
  InstrumentHistory& h = history.Of(Instrument::UDC);
  constexpr int64_t kHourMs = 3600 * 1000;
  const int samples = static_cast<int>(kHourMs / 900) + 1;
  for (int i = 0; i < samples; ++i) {
    h.AddSample(i * 900, Values(1, i));
    h.AddGap(i * 900 + 450);
  }
  EXPECT_LE(h.At(0).timeMs, (samples - 1) * 900 - kHourMs);
}

// A simulated day of 900 ms cycles with failures and closings: the memory
// stays what it was after the first hour, and the newest entries are there.
TEST(ReadingHistoryTest, MemoryIsBoundedAfterADay) {
  ReadingHistory history;
  const std::size_t before = history.MemoryBytes();
  const int cycles = 24 * 3600 * 1000 / 900;
  std::size_t afterHour = 0;
  for (int i = 0; i < cycles; ++i) {
    const int64_t t = int64_t{i} * 900;
    for (Instrument instrument :
         {Instrument::U3AC, Instrument::I3AC, Instrument::OneAC, Instrument::UDC}) {
      InstrumentHistory& h = history.Of(instrument);
      if (i % 97 == 5 && instrument == Instrument::OneAC) {
        h.AddGap(t);
      } else {
        h.AddSample(t, Values(h.Width(), i));
      }
    }
    if (i % 1000 == 999) history.AddGapToAll(t + 1);
    if (i == 4000) afterHour = history.MemoryBytes();
  }
  EXPECT_EQ(history.MemoryBytes(), before);
  EXPECT_EQ(history.MemoryBytes(), afterHour);
  EXPECT_LT(history.MemoryBytes(), 4u << 20);
  const InstrumentHistory& u = history.Of(Instrument::U3AC);
  EXPECT_EQ(u.Size(), u.Capacity());
  EXPECT_GE(u.At(u.Size() - 1).timeMs, int64_t{cycles - 1} * 900);  // the newest is kept
  for (std::size_t i = 1; i < u.Size(); ++i) EXPECT_GE(u.At(i).timeMs, u.At(i - 1).timeMs);
}

TEST(ReadingHistoryTest, ColumnsOfTheValueLabels) {
  Instrument instrument{};
  std::size_t column = 99;
  ASSERT_TRUE(FindColumn("lbl_I_Ib", instrument, column));
  EXPECT_EQ(instrument, Instrument::I3AC);
  EXPECT_EQ(QuantitiesOf(instrument)[column].name, "Ib");
  ASSERT_TRUE(FindColumn("lbl_UDC", instrument, column));
  EXPECT_EQ(instrument, Instrument::UDC);
  EXPECT_EQ(column, 0u);
  EXPECT_FALSE(FindColumn("lbl_none", instrument, column));
  std::size_t total = 0;
  for (Instrument i : {Instrument::U3AC, Instrument::I3AC, Instrument::OneAC, Instrument::UDC}) {
    EXPECT_EQ(QuantitiesOf(i).size(), ReadingHistory().Of(i).Width());
    total += QuantitiesOf(i).size();
  }
  EXPECT_EQ(total, 52u);
}

// The feed: numbers of the shown records at the time of the reply; an
// instrument that turns stale gets a gap at the time it turned, others none.
TEST(HistoryRecorderTest, RecordsShownReadingsAndGaps) {
  ReadingHistory history;
  int64_t nowMs = 50'000;
  HistoryRecorder recorder(
      history, [&nowMs] { return Clock::time_point(std::chrono::milliseconds(nowMs)); });
  TRecord_3AC r{};
  r.UAB = 3804;
  recorder.ReadingsShown({.instrument = Instrument::U3AC,
                          .time = Clock::time_point(std::chrono::milliseconds(1000)),
                          .threePhase = &r,
                          .pt = 10,
                          .ct = 1});
  TRecord_UDC dc{};
  dc.singleU = -12.5f;
  recorder.ReadingsShown({.instrument = Instrument::UDC,
                          .time = Clock::time_point(std::chrono::milliseconds(1100)),
                          .dc = &dc});
  recorder.ReadingsShown({.instrument = Instrument::OneAC});  // no record: ignored
  const auto at = [](int64_t ms) { return Clock::time_point(std::chrono::milliseconds(ms)); };
  recorder.FreshnessChanged(Instrument::U3AC, Freshness::Stale, StaleCause::NoReply, {});
  recorder.FreshnessChanged(Instrument::U3AC, Freshness::Stale, StaleCause::NoReply, at(55'000));
  recorder.FreshnessChanged(Instrument::UDC, Freshness::Stale, StaleCause::PortClosed, at(60'000));
  recorder.FreshnessChanged(Instrument::OneAC, Freshness::Stale, StaleCause::PortClosed,
                            at(60'000));  // never read: nothing to break

  const InstrumentHistory& u = history.Of(Instrument::U3AC);
  ASSERT_EQ(u.Size(), 2u);
  std::size_t column = 0;
  Instrument instrument{};
  ASSERT_TRUE(FindColumn("lbl_U_UAB", instrument, column));
  EXPECT_EQ(u.At(0).timeMs, 1000);
  EXPECT_DOUBLE_EQ(u.At(0).values[column], 3804.0);  // 380.4 V times PT 10
  EXPECT_EQ(u.At(1).timeMs, 50'000);
  EXPECT_TRUE(u.At(1).gap);
  const InstrumentHistory& d = history.Of(Instrument::UDC);
  ASSERT_EQ(d.Size(), 2u);
  EXPECT_EQ(d.At(0).values[0], -12.5);
  EXPECT_TRUE(d.At(1).gap);
  EXPECT_EQ(d.At(1).timeMs, 60'000);
  EXPECT_EQ(history.Of(Instrument::OneAC).Size(), 0u);
}

}  // namespace
}  // namespace history
