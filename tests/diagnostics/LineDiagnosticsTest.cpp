// The statistics and trace of the bus exchanges, fed by the real logic over a
// scripted line: for every kind of line fault, in both builds, the faulty
// instrument's counters and verdicts are exactly what was injected and the
// other instruments' are all accepted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/LineDiagnostics.h"
#include "tests/acquisition/Bench.h"

using namespace bench_fakes;

namespace {

constexpr int kCycles = 3;
constexpr Transaction kFaulty = Transaction::OneAC;  // slave 3

struct FaultCase {
  const char* name;
  std::function<ScriptedLink::Reply(const Bytes& good)> reply;
  // The expected counters of the faulty instrument after kCycles cycles.
  std::function<void(InstrumentStats&)> expect;
  const char* verdict;  // the words of its reply lines
  uint64_t leftOverPerReply;
};

Bytes Cut(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases{
      {"silent", [](const Bytes&) { return ScriptedLink::Reply{}; },
       [](InstrumentStats& s) { s.nothingArrived = kCycles; }, "nothing arrived", 0},
      {"truncate", [](const Bytes& g) { return ScriptedLink::Whole(Cut(g, 3)); },
       [](InstrumentStats& s) { s.shortReplies = kCycles; }, "short: 3 of 33 bytes", 0},
      {"badcrc",
       [](const Bytes& g) {
         Bytes b = g;
         b.back() ^= 0xFF;
         return ScriptedLink::Whole(b);
       },
       [](InstrumentStats& s) { s.badCrc = kCycles; }, "CRC error", 0},
      {"wrongaddr",
       [](const Bytes& g) {
         Bytes b = Cut(g, g.size() - 2);
         b[0] = 5;
         AppendCRC16(b);
         return ScriptedLink::Whole(b);
       },
       [](InstrumentStats& s) { s.wrongAddress = kCycles; }, "wrong address: slave 5 answered", 0},
      {"exception",
       [](const Bytes&) { return ScriptedLink::Whole(replies::ExceptionReply(3, 3, 2)); },
       [](InstrumentStats& s) {
         s.exceptions = kCycles;
         s.lastExceptionCode = 2;
       },
       "exception 02", 0},
      {"garbage",
       [](const Bytes& g) {
         Bytes b{0xAA, 0x55, 0xF0, 0x0F};
         b.insert(b.end(), g.begin(), g.end());
         return ScriptedLink::Whole(b);
       },
       [](InstrumentStats& s) { s.wrongAddress = kCycles; }, "wrong address: slave 170 answered",
       4},
      {"wrongfunction",
       [](const Bytes& g) {
         Bytes b = Cut(g, g.size() - 2);
         b[1] = 4;
         AppendCRC16(b);
         return ScriptedLink::Whole(b);
       },
       [](InstrumentStats& s) { s.wrongFunction = kCycles; }, "wrong function: 04", 0},
  };
  return cases;
}

class FaultTable : public testing::TestWithParam<std::tuple<BuildKind, std::size_t>> {
 protected:
  FaultTable() : b(std::get<0>(GetParam())) {}
  const FaultCase& Case() const { return Cases()[std::get<1>(GetParam())]; }

  Bench b;
  WallTime wall = WallTime(std::chrono::hours(24 * 365 * 50));
  LineDiagnostics diag{&b.link, [this] { return wall; }};
};

TEST_P(FaultTable, FaultyInstrumentCountsExactlyTheFaultOthersAllAccepted) {
  b.link.open = true;
  b.AnswerPoll(100);
  const Bytes good = replies::GoodReply(kFaulty, 100);
  b.link.AnswerAlways(replies::RequestOf(kFaulty), Case().reply(good));
  b.acq.SetTransactionObserver(&diag);
  for (int i = 0; i < kCycles; ++i) b.acq.btnRefreshClick();

  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    const auto instrument = static_cast<Instrument>(i);
    const InstrumentStats& s = diag.Stats().Of(instrument);
    InstrumentStats expected;
    expected.requests = kCycles;
    if (instrument == Instrument::OneAC) {
      Case().expect(expected);
    } else {
      expected.accepted = kCycles;
    }
    SCOPED_TRACE(testing::Message() << "instrument " << i);
    EXPECT_EQ(s.requests, expected.requests);
    EXPECT_EQ(s.accepted, expected.accepted);
    EXPECT_EQ(s.nothingArrived, expected.nothingArrived);
    EXPECT_EQ(s.shortReplies, expected.shortReplies);
    EXPECT_EQ(s.badCrc, expected.badCrc);
    EXPECT_EQ(s.wrongAddress, expected.wrongAddress);
    EXPECT_EQ(s.wrongFunction, expected.wrongFunction);
    EXPECT_EQ(s.wrongByteCount, expected.wrongByteCount);
    EXPECT_EQ(s.exceptions, expected.exceptions);
    EXPECT_EQ(s.lastExceptionCode, expected.lastExceptionCode);
    EXPECT_EQ(s.requests, s.accepted + s.Failed());
    EXPECT_EQ(s.lastAccepted.has_value(), expected.accepted > 0);
    // Both builds measure an accepted reply's response time on this link.
    EXPECT_EQ(s.response.samples, expected.accepted);
  }
  // The bytes the faulty read left behind are counted after it, once: the
  // flush before the next request takes them and does not count them again.
  EXPECT_EQ(diag.Stats().Line().leftOverBytes, Case().leftOverPerReply * kCycles);
  EXPECT_EQ(diag.Stats().Line().flushedBytes, 0U);

  // Two frames per transaction, each reply with the validator's verdict.
  const FrameRing& ring = diag.Frames();
  ASSERT_EQ(ring.Size(), std::size_t(8 * kCycles));
  for (std::size_t i = 0; i < ring.Size(); ++i) {
    const TracedFrame& f = ring.At(i);
    EXPECT_EQ(f.request, i % 2 == 0);
    EXPECT_EQ(f.id, kPollOrder[(i / 2) % 4]);
    if (f.request) continue;
    const std::string words = VerdictInWords(f);
    if (f.id == kFaulty) {
      EXPECT_EQ(words, Case().verdict);
    } else {
      EXPECT_TRUE(words.starts_with("accepted")) << words;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable,
                         testing::Combine(testing::Values(BuildKind::Serial, BuildKind::Monitored),
                                          testing::Range(std::size_t(0), Cases().size())),
                         [](const auto& info) {
                           return BuildName(std::get<0>(info.param)) + "_" +
                                  Cases()[std::get<1>(info.param)].name;
                         });

class Diagnostics : public BothBuilds {
 protected:
  WallTime wall = WallTime(std::chrono::hours(24 * 365 * 50));
  LineDiagnostics diag{&b.link, [this] { return wall; }};
};
INSTANTIATE_FOR_BOTH_BUILDS(Diagnostics);

// RM4620U times a reply from the written request to its read's return;
// RM4620 from the request to the port's report of the last chunk, and only
// when the port reports arrivals.
TEST_P(Diagnostics, ResponseTimeFollowsTheBuildsReadStyle) {
  b.link.open = true;
  b.link.chunkGap = std::chrono::milliseconds(5);
  // RM4620U: 50 ms wait, then two chunks 5 ms apart; RM4620: the wait, then
  // the whole reply, which its read lets arrive.
  const Bytes good = replies::GoodReply(Transaction::UDC, 7);
  b.link.AnswerAlways(replies::RequestOf(Transaction::UDC),
                      b.IsSerial() ? ScriptedLink::Whole(good) : ScriptedLink::Split(good, {4}));
  b.acq.SetTransactionObserver(&diag);
  b.acq.ReadUDC();
  const ResponseTimes& r = diag.Stats().Of(Instrument::UDC).response;
  ASSERT_EQ(r.samples, 1U);
  EXPECT_EQ(r.last, std::chrono::milliseconds(b.IsSerial() ? 50 : 60));

  b.link.reportsArrival = false;
  b.acq.ReadUDC();
  EXPECT_EQ(r.samples, b.IsSerial() ? 1U : 2U) << "RM4620 without arrival times: not measured";
  // ...but known to be within its wait before the read, and said so.
  const auto& atMost = diag.Stats().Of(Instrument::UDC).responseAtMost;
  if (b.IsSerial()) {
    EXPECT_EQ(atMost, std::chrono::milliseconds(50));
  } else {
    EXPECT_FALSE(atMost.has_value());
  }
}

TEST_P(Diagnostics, RatioReadsAreCountedApartFromThePollAndResetClearsAll) {
  b.link.open = true;
  b.link.AnswerAlways(replies::RequestOf(Transaction::U3ACRatios),
                      ScriptedLink::Whole(replies::Ratios(1, 10, 5)));
  b.link.lineErrors = LineErrorTotals{1, 2, 3, 4};
  b.acq.SetTransactionObserver(&diag);
  b.acq.btnOpenComPortClick();  // U3AC ratios answered, I3AC ratios silent
  const InstrumentStats& u = diag.Stats().Of(Instrument::U3AC);
  const InstrumentStats& i = diag.Stats().Of(Instrument::I3AC);
  EXPECT_EQ(u.ratioAttempts, 1U);
  EXPECT_EQ(u.ratioFailures, 0U);
  EXPECT_GE(i.ratioAttempts, 1U);
  EXPECT_EQ(i.ratioFailures, i.ratioAttempts);
  EXPECT_EQ(u.requests + i.requests + i.nothingArrived, 0U) << "no poll transaction yet";

  EXPECT_EQ(diag.LineErrors()->parity, 2U);
  diag.ResetCounters();
  b.link.lineErrors = LineErrorTotals{1, 2, 5, 4};
  EXPECT_EQ(diag.Stats().Of(Instrument::I3AC).ratioAttempts, 0U);
  EXPECT_EQ(diag.LineErrors()->parity, 0U);
  EXPECT_EQ(diag.LineErrors()->overrun, 2U);
}

// "Since when" is state, not a count: a reset of the counters keeps the last
// accepted reply, the time the failing began and the run of failures, so the
// maintainer following the guide does not lose them; the next failure does
// not move the start of the run, the next accepted reply ends it.
TEST_P(Diagnostics, ResetKeepsTheLastAcceptedReplyAndSinceWhenFailing) {
  b.link.open = true;
  b.acq.SetTransactionObserver(&diag);
  b.link.AnswerAlways(replies::RequestOf(Transaction::OneAC),
                      ScriptedLink::Whole(replies::GoodReply(Transaction::OneAC, 7)));
  b.acq.Read1AC();
  const WallTime accepted = wall;
  b.link.AnswerAlways(replies::RequestOf(Transaction::OneAC), ScriptedLink::Reply{});
  wall += std::chrono::seconds(3);
  const WallTime firstFailure = wall;
  b.acq.Read1AC();
  wall += std::chrono::seconds(1);
  b.acq.Read1AC();
  const InstrumentStats& s = diag.Stats().Of(Instrument::OneAC);
  EXPECT_EQ(s.consecutiveFailures, 2U);

  diag.ResetCounters();
  EXPECT_EQ(s.requests, 0U);
  EXPECT_EQ(s.nothingArrived, 0U);
  EXPECT_EQ(s.lastAccepted, accepted);
  EXPECT_EQ(s.failingSince, firstFailure);
  EXPECT_EQ(s.consecutiveFailures, 2U);

  wall += std::chrono::seconds(1);
  b.acq.Read1AC();
  EXPECT_EQ(s.failingSince, firstFailure);
  EXPECT_EQ(s.consecutiveFailures, 3U);
  b.link.AnswerAlways(replies::RequestOf(Transaction::OneAC),
                      ScriptedLink::Whole(replies::GoodReply(Transaction::OneAC, 8)));
  b.acq.Read1AC();
  EXPECT_FALSE(s.failingSince);
  EXPECT_EQ(s.consecutiveFailures, 0U);
}

TEST(FrameRingTest, KeepsTheLast2000FramesOldestFirst) {
  FrameRing ring;
  for (int i = 0; i < 2100; ++i) {
    TracedFrame f;
    f.total = static_cast<std::size_t>(i);
    ring.Add(f);
  }
  ASSERT_EQ(ring.Size(), 2000U);
  EXPECT_EQ(ring.At(0).total, 100U);
  EXPECT_EQ(ring.At(1999).total, 2099U);
  EXPECT_EQ(ring.Added(), 2100U);
  ring.Clear();
  EXPECT_EQ(ring.Size(), 0U);
}

// The device goes away in the middle of an instrument's read (the link
// throws): the cycle ends with the error, and every request counted still
// has exactly one verdict, the lost one as nothing arrived.
TEST(LineCounters, RequestsEqualVerdictsWhenTheDeviceIsLostMidRead) {
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
    for (Transaction lost : kPollOrder) {
      SCOPED_TRACE(BuildName(kind) + " lost in the read of slave " +
                   std::to_string(DefinitionOf(lost).slave));
      Bench b(kind);
      LineDiagnostics diag(&b.link);
      b.link.open = true;
      b.AnswerPoll(100);
      b.acq.SetTransactionObserver(&diag);
      b.acq.btnRefreshClick();
      b.link.onWrite = [&](const Bytes& frame) {
        if (frame[0] == DefinitionOf(lost).slave)
          b.link.readError = "ReadFile function failed (Error: 5)";
      };
      b.acq.btnRefreshClick();

      EXPECT_EQ(b.view.errors.size(), 1U);
      for (Transaction t : kPollOrder) {
        const InstrumentStats& s = diag.Stats().Of(InstrumentOfSlave(t));
        EXPECT_EQ(s.requests, s.accepted + s.Failed()) << "slave " << int(DefinitionOf(t).slave);
      }
      const InstrumentStats& l = diag.Stats().Of(InstrumentOfSlave(lost));
      EXPECT_EQ(l.requests, 2U);
      EXPECT_EQ(l.nothingArrived, 1U);
    }
  }
}

// Stray bytes on the line (outside every reply the reads take in), each
// counted once in the first bucket that sees it: left after a read, dropped
// between reads (while the window handles its events), or flushed before a
// request. Requests equal verdicts on every path, a lost device included.
TEST(LineCounters, EveryStrayByteLandsInExactlyOneBucket) {
  struct Case {
    const char* fault;
    std::size_t tail;         // after slave 3's reply, in the same burst
    std::size_t babble;       // before each cycle
    std::size_t otherMaster;  // between two transactions of a cycle
    bool lostInLastCycle;     // slave 2's read fails as its device goes
  };
  const Case cases[] = {
      {"late tail", 5, 0, 0, false},
      {"babble between cycles", 0, 7, 0, false},
      {"a second master", 0, 0, 8, false},
      {"device lost mid-read", 5, 7, 8, true},
  };
  constexpr int kCycles = 3;
  const Bytes noise(64, 0xA5);
  for (const Case& c : cases) {
    for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
      for (bool drops : {false, true}) {
        SCOPED_TRACE(std::string(c.fault) + ", " + BuildName(kind) +
                     (drops ? ", dropped between reads" : ", flushed only"));
        Bench b(kind);
        LineDiagnostics diag(&b.link);
        b.link.open = true;
        b.link.dropsBetweenReads = drops;
        b.AnswerPoll(100);
        Bytes withTail = replies::GoodReply(Transaction::OneAC, 100);
        withTail.insert(withTail.end(), noise.begin(), noise.begin() + long(c.tail));
        b.link.AnswerAlways(replies::RequestOf(Transaction::OneAC), ScriptedLink::Whole(withTail));
        b.acq.SetTransactionObserver(&diag);
        std::size_t stray = 0;
        uint8_t lastSlave = 0;
        b.link.onWrite = [&](const Bytes& frame) { lastSlave = frame[0]; };
        b.view.onProcessMessages = [&] {
          if (lastSlave != 4) {  // another transaction of this cycle follows
            b.link.AddStale(Bytes(noise.begin(), noise.begin() + long(c.otherMaster)));
            stray += c.otherMaster;
          }
          if (drops) b.link.DropArrived();
        };
        for (int cycle = 0; cycle < kCycles; ++cycle) {
          b.link.AddStale(Bytes(noise.begin(), noise.begin() + long(c.babble)));
          stray += c.babble;
          if (c.lostInLastCycle && cycle == kCycles - 1) {
            b.link.Queue(replies::RequestOf(Transaction::I3AC), {});  // nothing comes any more
            b.link.onWrite = [&](const Bytes& frame) {
              lastSlave = frame[0];
              if (frame[0] == 2) b.link.readError = "ReadFile function failed (Error: 5)";
            };
          }
          b.acq.btnRefreshClick();
          const bool lostNow = c.lostInLastCycle && cycle == kCycles - 1;
          if (!lostNow) stray += c.tail;
        }

        const LineStats& line = diag.Stats().Line();
        EXPECT_EQ(line.flushedBytes + line.droppedBytes + line.leftOverBytes, stray)
            << line.flushedBytes << " flushed, " << line.droppedBytes << " dropped, "
            << line.leftOverBytes << " left";
        EXPECT_EQ(line.dropMeasured, drops);
        if (!drops) {
          EXPECT_EQ(line.droppedBytes, 0U);
        }
        for (Transaction t : kPollOrder) {
          const InstrumentStats& s = diag.Stats().Of(InstrumentOfSlave(t));
          EXPECT_EQ(s.requests, s.accepted + s.Failed()) << "slave " << int(DefinitionOf(t).slave);
        }
      }
    }
  }
}

// The process's time zone for one test, restored after it.
class InTimeZone {
 public:
  explicit InTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~InTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  InTimeZone(const InTimeZone&) = delete;
  InTimeZone& operator=(const InTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(TraceLineTest, NamesDirectionSlaveFunctionBytesAndVerdict) {
  InTimeZone utc("UTC0");
  TracedFrame f;
  f.time = std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(42);
  f.request = false;
  f.id = Transaction::UDC;
  f.verdict = ReplyVerdict::Short;
  f.expected = 9;
  f.total = 2;
  f.count = 2;
  f.bytes[0] = 0x04;
  f.bytes[1] = 0x03;
  const std::string line = TraceLine(f);
  EXPECT_EQ(line, "1970-01-01 00:00:00.042+00:00 RX slave 4 fn 03 [2] 04 03 : short: 2 of 9 bytes");
}

// In the hour when clocks go back every wall-clock time comes twice; the
// offset tells the two apart, west of UTC as well as east.
TEST(TraceLineTest, LocalTimeCarriesItsOffsetFromUtc) {
  struct Case {
    const char* zone;
    std::time_t utc;
    const char* stamp;
  };
  constexpr std::time_t kFallBackEurope = 1792888200;  // 2026-10-25 00:30 UTC
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", kFallBackEurope, "2026-10-25 02:30:00.007+02:00 TX"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kFallBackEurope + 3600, "2026-10-25 02:30:00.007+01:00 TX"},
      {"<-0330>3:30", kFallBackEurope, "2026-10-24 21:00:00.007-03:30 TX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    InTimeZone zone(c.zone);
    TracedFrame f;
    f.time = std::chrono::system_clock::from_time_t(c.utc) + std::chrono::milliseconds(7);
    EXPECT_EQ(TraceLine(f).substr(0, std::string_view(c.stamp).size()), c.stamp);
  }
}

}  // namespace
