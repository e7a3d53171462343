// The simulator's parts on their own: request framing, the instruments'
// register map, fault rules and the frame faults, and its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "protocol/UnitTypesRM4620.h"
#include "protocol/UnitUtils.h"
#include "tools/sim/Faults.h"
#include "tools/sim/Instruments.h"
#include "tools/sim/Options.h"
#include "tools/sim/RtuFramer.h"
#include "tools/sim/Server.h"

namespace {

using sim::ExceptionCode;

// Copies the fixed-size frame into a vector, so that it can be cut into chunks, spoiled, and
// compared directly with what the framer returns. A read request is eight bytes: slave, function,
// start, count and a two-byte CRC.
std::vector<uint8_t> Request(uint8_t slave, uint8_t fn, uint16_t start, uint16_t count) {
  const RequestFrame f = BuildRequest(slave, fn, start, count);
  return {f.begin(), f.end()};
}

void Feed(sim::RtuFramer& framer, const std::vector<uint8_t>& bytes) {
  framer.Feed(bytes.data(), bytes.size());
}

// Next() has to hold back while a frame is incomplete and hand out one frame per call, oldest
// first. The final Discarded() of 4 shows that only the noise is counted, not the bytes of the two
// delivered requests.
TEST(RtuFramer, FindsRequestsAfterNoiseAndAcrossChunks) {
  sim::RtuFramer framer;
  const auto first = Request(1, 4, 20, 27);
  const auto second = Request(4, 3, 6, 2);
  Feed(framer, {0x00, 0xFF, 0x01, 0x04});  // noise, one of it looking like a start
  // Nine bytes are now held: four of noise and five of the request. Counted from the false start
  // 01 04 there are seven, so neither candidate has the eight bytes of a read yet.
  Feed(framer, {first.begin(), first.begin() + 5});
  EXPECT_FALSE(framer.Next());
  Feed(framer, {first.begin() + 5, first.end()});
  Feed(framer, second);
  EXPECT_EQ(framer.Next(), first);
  EXPECT_EQ(framer.Next(), second);
  EXPECT_FALSE(framer.Next());
  EXPECT_EQ(framer.Discarded(), 4U);
}

TEST(RtuFramer, SkipsFrameWithBadCrcButKeepsTheNext) {
  sim::RtuFramer framer;
  auto spoiled = Request(2, 4, 2, 2);
  // Byte 7 is the last CRC byte. The header still describes a valid read, so the checksum alone
  // can tell this frame from the good one.
  spoiled[7] ^= 0x01;
  const auto good = Request(2, 4, 2, 2);
  Feed(framer, spoiled);
  EXPECT_FALSE(framer.Next());
  Feed(framer, good);
  EXPECT_EQ(framer.Next(), good);
}

TEST(RtuFramer, WriteMultipleLengthDoesNotHoldUpAReadBehindNoise) {
  sim::RtuFramer framer;
  // 0x10 as function with a large byte count would mean a 264-byte frame.
  Feed(framer, {0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0xFF});
  // With this request 15 bytes are waiting, far fewer than 264. A framer that trusted the noise's
  // byte count would wait for the rest and leave the master without a reply.
  const auto good = Request(3, 3, 0, 14);
  Feed(framer, good);
  EXPECT_EQ(framer.Next(), good);
}

// Six of the eight bytes arrive, the pending input is dropped, and the request is then sent again
// from its first byte. The result must be the second sending, whole.
TEST(RtuFramer, DropPendingForgetsAPartialFrame) {
  sim::RtuFramer framer;
  const auto good = Request(1, 4, 2, 2);
  Feed(framer, {good.begin(), good.begin() + 6});
  framer.DropPending();
  Feed(framer, good);
  EXPECT_EQ(framer.Next(), good);
}

struct ReadCase {
  uint8_t slave, function;
  uint16_t start, count;
  ExceptionCode expected;
};

// The accepted rows give the map: registers 2-3 and 20-46 by function 4 on slaves 1 and 2, 0-13 by
// function 3 on slave 3, and 6-7 by function 3 on slave 4. Part of a block may be read, as 29+1
// is, but a range may not reach one register outside: 2+3 touches 4 and 19+2 starts too early. The
// count is judged before the address: 0+126 on slave 3 also overruns its block, yet the answer is
// IllegalDataValue, since Modbus allows at most 125 registers in a read.
TEST(Bench, ServesExactlyTheInstrumentsBlocks) {
  const ReadCase cases[] = {
      {1, 4, 2, 2, ExceptionCode::None},
      {2, 4, 20, 27, ExceptionCode::None},
      {1, 4, 29, 1, ExceptionCode::None},
      {3, 3, 0, 14, ExceptionCode::None},
      {3, 3, 12, 2, ExceptionCode::None},
      {4, 3, 6, 2, ExceptionCode::None},
      {1, 3, 20, 27, ExceptionCode::IllegalFunction},
      {3, 4, 0, 14, ExceptionCode::IllegalFunction},
      {4, 6, 6, 1, ExceptionCode::IllegalFunction},
      {1, 4, 2, 3, ExceptionCode::IllegalDataAddress},
      {1, 4, 4, 2, ExceptionCode::IllegalDataAddress},
      {2, 4, 19, 2, ExceptionCode::IllegalDataAddress},
      {2, 4, 20, 28, ExceptionCode::IllegalDataAddress},
      {3, 3, 0, 15, ExceptionCode::IllegalDataAddress},
      {4, 3, 5, 2, ExceptionCode::IllegalDataAddress},
      {4, 3, 6, 0, ExceptionCode::IllegalDataValue},
      {3, 3, 0, 126, ExceptionCode::IllegalDataValue},
  };
  sim::Bench bench(1);
  for (const ReadCase& c : cases) {
    // The casts to int make slave and function print as numbers; a uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(testing::Message() << "slave " << int(c.slave) << " fn " << int(c.function) << " "
                                    << c.start << "+" << c.count);
    const sim::Served served = bench.Read({c.slave, c.function, c.start, c.count});
    EXPECT_EQ(served.exception, c.expected);
    EXPECT_EQ(served.registers.size(), c.expected == ExceptionCode::None ? c.count : 0U);
  }
}

// Ties the simulator to the program's own definitions: a change in either one's framing or
// register map fails here. The ratios differ from each other (100 and 50), so swapped PT and CT
// would show as well.
TEST(Bench, ReplyFramesPassTheProgramsOwnValidation) {
  sim::Bench bench(3, {{{100, 50}, {1, 1}}});
  for (const TransactionDef& txn : AllTransactions()) {
    SCOPED_TRACE(std::string(txn.operation));
    const sim::ReadRequest request{txn.slave, txn.function, txn.start, txn.count};
    const auto frame = sim::BuildReplyFrame(request, bench.Read(request));
    EXPECT_EQ(ValidateReply(txn, frame.data(), frame.size()), ReplyVerdict::Accepted);
  }
  TRecord_3AC_PTCT ratios{};
  const sim::ReadRequest ratioRequest{1, 4, 2, 2};
  const auto frame = sim::BuildReplyFrame(ratioRequest, bench.Read(ratioRequest));
  // The record is laid over the frame from its first byte, so its layout has to match the bytes on
  // the wire.
  std::memcpy(&ratios, frame.data(), sizeof ratios);
  EXPECT_EQ(RatiosOf(ratios).PT, 100);
  EXPECT_EQ(RatiosOf(ratios).CT, 50);
}

// Indexes count from the first register requested, so a[26] is register 46. Each reading is a raw
// integer times its scale: 2200 * 0.1 is 220.0 V.
TEST(Bench, ReadingsAreRealisticAndDriftSlowly) {
  sim::Bench bench(42);
  const auto a = bench.Read({1, 4, 20, 27}).registers;
  const auto b = bench.Read({1, 4, 20, 27}).registers;
  for (int phase = 0; phase < 3; ++phase) {
    EXPECT_NEAR(a[phase] * 0.1, 220.0, 3.0);      // phase voltage
    EXPECT_NEAR(a[3 + phase] * 0.1, 380.0, 5.0);  // line voltage
    EXPECT_NEAR(a[22 + phase] * 0.001, 0.99, 0.01);
    EXPECT_NEAR(a[phase], b[phase], 5);  // 0.5 V between two polls at most
  }
  EXPECT_NEAR(a[26] * 0.01, 50.0, 0.1);
  // Powers as the window shows them, in kW with PT = CT = 1.
  EXPECT_NEAR(a[10] * 0.1, 4.4, 0.2);
  // Slave 2 has the same registers but finer scales for power. 3.3 kW at 0.0001 is 33000 raw,
  // above the signed 16-bit limit of 32767, so the value must stay unsigned.
  const auto heavy = bench.Read({2, 4, 20, 27}).registers;
  EXPECT_NEAR(heavy[10] * 0.0001, 3.3, 0.2);
  EXPECT_NEAR(heavy[6] * 0.001, 15.0, 0.3);
  // Slave 3 sends 32-bit integers, high word first: 220.000 V is 220000, or 0x00035B60, sent as
  // 0x0003 and 0x5B60.
  const auto single = bench.Read({3, 3, 0, 14}).registers;
  EXPECT_NEAR((single[0] << 16 | single[1]) * 0.001, 220.0, 3.0);
  EXPECT_NEAR((single[4] << 16 | single[5]) * 0.001, 2.18, 0.1);  // kW
  // Slave 4 sends an IEEE single, high word first: 220.0 is 0x435C0000, so dc[0] would be 0x435C
  // and dc[1] 0.
  const auto dc = bench.Read({4, 3, 6, 2}).registers;
  EXPECT_NEAR(std::bit_cast<float>(static_cast<uint32_t>(dc[0] << 16 | dc[1])), 220.0F, 3.0F);
}

// The benches are polled in step because readings drift from poll to poll; three rounds compare
// the drift as well as the starting values.
TEST(Bench, SameSeedSameReadings) {
  sim::Bench one(9), two(9), other(10);
  for (int poll = 0; poll < 3; ++poll) {
    const auto a = one.Read({2, 4, 20, 27}).registers;
    EXPECT_EQ(a, two.Read({2, 4, 20, 27}).registers);
    EXPECT_NE(a, other.Read({2, 4, 20, 27}).registers);
  }
}

// The flag affects the one reply only: the next read without it gives slave 2's configured 30 and
// 40 again.
TEST(Bench, ZeroRatiosServesZeroPtAndCt) {
  sim::Bench bench(1, {{{10, 20}, {30, 40}}});
  EXPECT_EQ(bench.Read({2, 4, 2, 2}, true).registers, (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(bench.Read({2, 4, 2, 2}).registers, (std::vector<uint16_t>{30, 40}));
}

// The form is slave:mode, then an optional :argument and an optional @window. "*" is stored as
// slave 0, which is why a literal 0 is refused. "@2" means 2 to 2, "@4-" has no end, and no window
// means from request 1 on. In rows that must fail, the fields after ok are fillers and are not
// compared.
TEST(FaultRules, Parse) {
  struct Case {
    const char* text;
    bool ok;
    int slave;
    sim::FaultMode mode;
    int arg;
    uint32_t first, last;
  };
  const Case cases[] = {
      {"1:silent", true, 1, sim::FaultMode::Silent, 0, 1, sim::kAllRequests},
      {"2:late:350", true, 2, sim::FaultMode::Late, 350, 1, sim::kAllRequests},
      {"*:drop:5", true, 0, sim::FaultMode::Drop, 5, 1, sim::kAllRequests},
      {"3:truncate", true, 3, sim::FaultMode::Truncate, 3, 1, sim::kAllRequests},
      {"4:badcrc@2", true, 4, sim::FaultMode::BadCrc, 0, 2, 2},
      {"1:garbage:7@3-5", true, 1, sim::FaultMode::Garbage, 7, 3, 5},
      {"1:exception:2@4-", true, 1, sim::FaultMode::Exception, 2, 4, sim::kAllRequests},
      {"1:zeroratios:2", true, 1, sim::FaultMode::ZeroRatios, 2, 1, sim::kAllRequests},
      {"1:wrongaddr", true, 1, sim::FaultMode::WrongAddr, 0, 1, sim::kAllRequests},
      {"0:silent", false, 0, {}, 0, 0, 0},
      {"1:sleepy", false, 0, {}, 0, 0, 0},
      {"1:badcrc:3", false, 0, {}, 0, 0, 0},
      {"1:late:x", false, 0, {}, 0, 0, 0},
      {"1:late:5@3-2", false, 0, {}, 0, 0, 0},
      {"silent", false, 0, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto rule = sim::ParseFaultRule(c.text, error);
    // ASSERT rather than EXPECT, because the checks below dereference the rule.
    ASSERT_EQ(rule.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(rule->slave, c.slave);
    EXPECT_EQ(rule->mode, c.mode);
    EXPECT_EQ(rule->arg, c.arg);
    EXPECT_EQ(rule->first, c.first);
    EXPECT_EQ(rule->last, c.last);
  }
}

// Dereferences the result unchecked, so the text must be one that ParseFaultRule accepts.
sim::FaultRule Rule(const char* text) {
  std::string error;
  return *sim::ParseFaultRule(text, error);
}

// Windows are 1-based and include both ends, so "@2-3" hits the second and third requests.
// "drop:4" lets four requests through and acts on the fifth overall, although that one is the
// first to slave 2. The rate of 0 keeps random faults out.
TEST(FaultPlan, RulesApplyToTheirSlaveAndRequestWindow) {
  sim::FaultPlan plan({Rule("1:badcrc@2-3"), Rule("*:drop:4")}, 0, 1);
  const bool expectedBadCrc[] = {false, true, true, false};
  for (uint32_t i = 1; i <= 4; ++i) {
    const auto faults = plan.Decide({1, i, i, false});
    EXPECT_EQ(faults.badCrc, expectedBadCrc[i - 1]) << "request " << i;
    EXPECT_FALSE(faults.drop);
  }
  const auto fifth = plan.Decide({2, 1, 5, false});
  EXPECT_FALSE(fifth.badCrc);
  EXPECT_TRUE(fifth.drop);
}

// The third call is request 3 but only the second ratio request, so it is still zeroed; the fourth
// call is the third and is not. The plan keeps this count between calls, so the order of the
// Decide calls matters.
TEST(FaultPlan, ZeroRatiosCountsRatioRequestsOnly) {
  sim::FaultPlan plan({Rule("1:zeroratios:2")}, 0, 1);
  EXPECT_TRUE(plan.Decide({1, 1, 1, true}).zeroRatios);
  EXPECT_FALSE(plan.Decide({1, 2, 2, false}).zeroRatios);
  EXPECT_TRUE(plan.Decide({1, 3, 3, true}).zeroRatios);
  EXPECT_FALSE(plan.Decide({1, 4, 4, true}).zeroRatios);
}

TEST(FaultPlan, FrameFaultsAsTheProgramSeesThem) {
  const TransactionDef& txn = DefinitionOf(Transaction::UDC);
  sim::Bench bench(5);
  const sim::ReadRequest request{txn.slave, txn.function, txn.start, txn.count};
  const auto reply = sim::BuildReplyFrame(request, bench.Read(request));
  sim::FaultPlan plan({}, 0, 1);
  // Starts from a fresh ReplyFaults each time, so each verdict comes from a single fault applied
  // to the same untouched reply.
  auto with = [&](auto set) {
    sim::ReplyFaults faults;
    set(faults);
    return plan.Apply(faults, reply);
  };
  auto verdict = [&](const std::vector<uint8_t>& bytes) {
    return ValidateReply(txn, bytes.data(), bytes.size());
  };
  EXPECT_EQ(verdict(with([](auto& f) { f.truncateTo = 5; })), ReplyVerdict::Short);
  EXPECT_EQ(verdict(with([](auto& f) { f.badCrc = true; })), ReplyVerdict::BadCrc);
  const auto misaddressed = with([](auto& f) { f.wrongAddr = true; });
  EXPECT_EQ(verdict(misaddressed), ReplyVerdict::WrongAddress);
  // The CRC is made to match the foreign address: over the whole frame it leaves 0.
  EXPECT_EQ(CalcCRC16(misaddressed.data(), 0, static_cast<int>(misaddressed.size()) - 1), 0);
  EXPECT_TRUE(with([](auto& f) { f.silent = true; }).empty());
  const auto noisy = with([](auto& f) { f.garbageBytes = 3; });
  // Must stop the test on a mismatch: the lines below index into noisy and compare a full reply's
  // length after the three noise bytes.
  ASSERT_EQ(noisy.size(), reply.size() + 3);
  // Noise starting with the slave's own address could pass for the beginning of its reply.
  EXPECT_NE(noisy[0], txn.slave);
  EXPECT_TRUE(std::equal(reply.begin(), reply.end(), noisy.begin() + 3));
}

// The pattern records which requests were hit, so equal seeds must agree on positions and not just
// on totals. At a rate of 0.2, 1000 requests give 200 faults on average with a standard deviation
// near 12.6, so the limits of 120 and 280 lie more than six deviations away.
TEST(FaultPlan, RandomRateIsSeededAndRoughlyHonoured) {
  auto count = [](uint64_t seed) {
    sim::FaultPlan plan({}, 0.2, seed);
    std::string pattern;
    for (uint32_t i = 1; i <= 1000; ++i) pattern += plan.Decide({1, i, i, false}).Any() ? 'x' : '.';
    return pattern;
  };
  const std::string a = count(77);
  EXPECT_EQ(a, count(77));
  const auto faulted = std::count(a.begin(), a.end(), 'x');
  EXPECT_GT(faulted, 120);
  EXPECT_LT(faulted, 280);
}

TEST(SimOptions, GoodAndBad) {
  // "1:100" sets PT for slave 1 alone, leaving slave 2 at its default of 1, while a bare "50" sets
  // CT for both. The ratios are indexed by slave minus one.
  const auto parsed = sim::ParseOptions({"--pt", "1:100", "--ct", "50", "--seed", "3", "--fault",
                                         "2:late:100", "--baud", "19200", "--no-pace"});
  ASSERT_TRUE(std::holds_alternative<sim::SimOptions>(parsed));
  const auto& o = std::get<sim::SimOptions>(parsed);
  EXPECT_EQ(o.ratios[0].pt, 100);
  EXPECT_EQ(o.ratios[1].pt, 1);
  EXPECT_EQ(o.ratios[0].ct, 50);
  EXPECT_EQ(o.ratios[1].ct, 50);
  EXPECT_EQ(o.seed, 3U);
  EXPECT_EQ(o.faults.size(), 1U);
  EXPECT_EQ(o.baud, 19200);
  EXPECT_FALSE(o.pace);

  // Covers an unknown option, a missing value, a non-number, a slave without ratios, a ratio above
  // the 16-bit limit of 65535, a bad rule, a rate above 1, and two options that exclude each
  // other.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},           {"--baud"},
      {"--baud", "fast"},    {"--pt", "3:10"},
      {"--pt", "70000"},     {"--fault", "9:nothing"},
      {"--fault-rate", "2"}, {"--device", "/dev/null", "--link", "/tmp/x"},
  };
  for (const auto& args : bad)
    EXPECT_TRUE(std::holds_alternative<sim::OptionError>(sim::ParseOptions(args))) << args[0];
  // Help is an outcome of its own, so a caller can tell it from both a usable set of options and
  // an error.
  EXPECT_TRUE(std::holds_alternative<sim::HelpRequested>(sim::ParseOptions({"--help"})));
}

}  // namespace
