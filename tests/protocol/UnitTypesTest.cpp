// The transaction table, reply validation and the in-place record conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/UnitTypesRM4620.h"
#include "protocol/UnitUtils.h"

// Names in test listings rather than raw bytes.
void PrintTo(Transaction t, std::ostream* os) {
  *os << DefinitionOf(t).operation;
}

namespace {

// The numeric values are fixed here at compile time, so inserting or reordering a command type
// stops the build instead of silently shifting the numbers after it.
static_assert(ctU3AC_PTCT == 0 && ctI3AC_PTCT == 1 && ct1AC_PTCT == 2 && ctU3AC == 3 &&
              ctI3AC == 4 && ct1AC == 5 && ctU3AC_U == 6 && ctI3AC_I == 7 && ct1AC_UI == 8 &&
              ctUDC == 9 && ctTest == 10);

// Expected values are typed out by hand rather than derived from the table under test. Rows are
// filled by position, so the field order here must match the order of the initialisers.
struct TransactionRow {
  Transaction id;
  uint8_t slave, function;
  uint16_t start, count;
  std::size_t replyBytes;
  int waitSerialMs, waitMonitoredMs;
  TCommandType kindSerial, kindMonitored;
};

TEST(Transactions, TableOfSix) {
  const TransactionRow rows[] = {
      {Transaction::U3ACRatios, 1, 4, 2, 2, 9, 50, 0, ctU3AC_PTCT, ctU3AC_PTCT},
      {Transaction::I3ACRatios, 2, 4, 2, 2, 9, 50, 50, ctI3AC_PTCT, ctI3AC_PTCT},
      {Transaction::U3AC, 1, 4, 20, 27, 59, 100, 100, ctTest, ctU3AC},
      {Transaction::I3AC, 2, 4, 20, 27, 59, 100, 100, ctTest, ctI3AC},
      {Transaction::OneAC, 3, 3, 0, 14, 33, 60, 60, ctTest, ct1AC},
      {Transaction::UDC, 4, 3, 6, 2, 9, 50, 50, ctTest, ctUDC},
  };
  // The lookups below go by id and would not notice an extra table entry, so the size is compared
  // first.
  ASSERT_EQ(AllTransactions().size(), std::size(rows));
  for (const TransactionRow& row : rows) {
    const TransactionDef& txn = DefinitionOf(row.id);
    SCOPED_TRACE(std::string(txn.operation));
    EXPECT_EQ(txn.id, row.id);
    EXPECT_EQ(txn.slave, row.slave);
    EXPECT_EQ(txn.function, row.function);
    EXPECT_EQ(txn.start, row.start);
    EXPECT_EQ(txn.count, row.count);
    EXPECT_EQ(txn.replyBytes, row.replyBytes);
    // Three header bytes, two bytes per register and two CRC bytes: 27 registers give 5 + 54 = 59.
    // The literal sizes in the rows are thereby checked against the register counts too.
    EXPECT_EQ(txn.replyBytes, 5U + 2U * txn.count);
    EXPECT_EQ(txn.waitSerialMs, row.waitSerialMs);
    EXPECT_EQ(txn.waitMonitoredMs, row.waitMonitoredMs);
    EXPECT_EQ(txn.kindSerial, row.kindSerial);
    EXPECT_EQ(txn.kindMonitored, row.kindMonitored);
  }
}

// ---------------------------------------------------------------------------
// Record conversion

// Distinct, recognisable wire bytes: byte i holds 0x10 + 7 * i (mod 256).
// Packed fields cannot bind to the references EXPECT_EQ takes: copy them out.
template <typename T>
T Value(T field) {
  return field;
}

// The step 7 is odd, so no value repeats within 256 bytes and neighbours differ: a missed swap or
// a wrong offset shows. Bytes 3 and 4, for example, are 0x25 and 0x2C, which read as 0x252C on the
// wire and as 0x2C25 when swapped.
template <typename Record>
std::vector<uint8_t> PatternWire() {
  std::vector<uint8_t> wire(sizeof(Record));
  for (std::size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<uint8_t>(0x10 + 7 * i);
  return wire;
}

// Copying the bytes avoids alignment and aliasing trouble. The caller must pass at least
// sizeof(Record) bytes, as the length is not checked.
template <typename Record>
Record FromWire(const std::vector<uint8_t>& wire) {
  Record r;
  std::memcpy(&r, wire.data(), sizeof r);
  return r;
}

// Returns the record's bytes as they lie in memory, which is wire order only until ConvertToHost
// has run on it.
template <typename Record>
std::vector<uint8_t> WireOf(const Record& r) {
  std::vector<uint8_t> bytes(sizeof r);
  std::memcpy(bytes.data(), &r, sizeof r);
  return bytes;
}

// Computes the expected value by shifts, independently of the conversion under test: 0x08, 0x98
// gives 0x0898 = 2200. Both `at` and `at + 1` must lie inside the vector.
uint16_t BigEndian16(const std::vector<uint8_t>& w, std::size_t at) {
  return static_cast<uint16_t>(w[at] << 8 | w[at + 1]);
}

// Each byte is widened to unsigned before the shift, because a byte of 0x80 or more moved up by 24
// would reach the sign bit of an int. 00 03 5B 60 gives 196608 + 23392 = 220000.
uint32_t BigEndian32(const std::vector<uint8_t>& w, std::size_t at) {
  return uint32_t{w[at]} << 24 | uint32_t{w[at + 1]} << 16 | uint32_t{w[at + 2]} << 8 |
         uint32_t{w[at + 3]};
}

// Offsets of the 22 converted words of the three-phase record.
constexpr std::size_t kConverted3AC[] = {3,  5,  7,  9,  11, 13, 15, 17, 19, 23, 25,
                                         27, 31, 33, 35, 39, 41, 43, 47, 49, 51, 55};
// Bytes left as received: header, sign bytes, the four totals, CRC.
constexpr std::size_t kUntouched3AC[] = {0, 1, 2, 21, 22, 29, 30, 37, 38, 45, 46, 53, 54, 57, 58};

TEST(Convert3AC, SwapsExactlyTheDisplayedWords) {
  const auto wire = PatternWire<TRecord_3AC>();
  TRecord_3AC r = FromWire<TRecord_3AC>(wire);
  ConvertToHost(r);
  const auto host = WireOf(r);
  for (std::size_t at : kConverted3AC) {
    // The converted words start at odd offsets, so each is copied out rather than read through a
    // cast pointer.
    uint16_t word;
    std::memcpy(&word, host.data() + at, 2);
    EXPECT_EQ(word, BigEndian16(wire, at)) << "offset " << at;
  }
  for (std::size_t at : kUntouched3AC) EXPECT_EQ(host[at], wire[at]) << "offset " << at;
  // Proves the two lists account for the whole record: 22 words of 2 bytes plus 15 single bytes
  // make 59. A changed layout has to be reflected in one of the lists.
  EXPECT_EQ(std::size(kConverted3AC) * 2 + std::size(kUntouched3AC), sizeof(TRecord_3AC));
}

TEST(Convert3AC, KnownWords) {
  auto wire = PatternWire<TRecord_3AC>();
  wire[3] = 0x08;
  wire[4] = 0x98;  // Ua = 2200
  wire[55] = 0x13;
  wire[56] = 0x90;  // Freq = 5008
  TRecord_3AC r = FromWire<TRecord_3AC>(wire);
  ConvertToHost(r);
  EXPECT_EQ(Value(r.Ua), 2200);
  EXPECT_EQ(Value(r.Freq), 5008);
  EXPECT_EQ(WireOf(r)[29], wire[29]);  // Pt keeps wire order
  EXPECT_EQ(WireOf(r)[30], wire[30]);
}

TEST(Convert1AC, SwapsAllSevenCounts) {
  auto wire = PatternWire<TRecord_1AC>();
  const uint8_t u[] = {0x00, 0x03, 0x5B, 0x60};  // 220000
  std::memcpy(wire.data() + 3, u, 4);
  std::memset(wire.data() + 27, 0xFF, 4);  // Freq = 2^32 - 1
  TRecord_1AC r = FromWire<TRecord_1AC>(wire);
  ConvertToHost(r);
  EXPECT_EQ(Value(r.U), 220000U);
  EXPECT_EQ(Value(r.I), BigEndian32(wire, 7));
  EXPECT_EQ(Value(r.P), BigEndian32(wire, 11));
  EXPECT_EQ(Value(r.Q), BigEndian32(wire, 15));
  EXPECT_EQ(Value(r.S), BigEndian32(wire, 19));
  EXPECT_EQ(Value(r.PF), BigEndian32(wire, 23));
  EXPECT_EQ(Value(r.Freq), 4294967295U);
  const auto host = WireOf(r);
  // The seven 4-byte counts fill offsets 3 to 30, which leaves the three header bytes and the CRC
  // at 31 and 32 to stay as received.
  for (std::size_t at : {0, 1, 2, 31, 32}) EXPECT_EQ(host[at], wire[at]) << "offset " << at;
}

// The four data bytes are in arrival order, most significant first.
struct UdcCase {
  uint8_t wire[4];
  float value;
};

TEST(ConvertUDC, SingleFromBigEndianBytes) {
  // 0x435C0000 has exponent 134 - 127 = 7 and significand 1.71875, and 1.71875 * 128 = 220. The
  // comparison can be exact because each expected literal is itself a single with that bit
  // pattern.
  const UdcCase cases[] = {
      {{0x43, 0x5C, 0x00, 0x00}, 220.0F},
      {{0x00, 0x00, 0x00, 0x00}, 0.0F},
      {{0xC1, 0x45, 0x70, 0xA4}, -12.34F},
      {{0x7F, 0x80, 0x00, 0x00}, INFINITY},
  };
  for (const UdcCase& c : cases) {
    std::vector<uint8_t> wire = {0x04,      0x03,      0x04, c.wire[0], c.wire[1],
                                 c.wire[2], c.wire[3], 0xAB, 0xCD};
    TRecord_UDC r = FromWire<TRecord_UDC>(wire);
    ConvertToHost(r);
    const float value = r.singleU;
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(Value(r.CRC16), 0xCDAB);  // untouched: the low byte arrived first
  }
}

// The conversions are their own inverse: a record converted twice is back in
// wire order, which is why each fresh reply must be converted exactly once.
TEST(ConvertTwice, RestoresWireOrder) {
  const auto wire3 = PatternWire<TRecord_3AC>();
  TRecord_3AC r3 = FromWire<TRecord_3AC>(wire3);
  ConvertToHost(r3);
  // Without this check a conversion that did nothing would also pass the round trip.
  EXPECT_NE(WireOf(r3), wire3);
  ConvertToHost(r3);
  EXPECT_EQ(WireOf(r3), wire3);

  const auto wire1 = PatternWire<TRecord_1AC>();
  TRecord_1AC r1 = FromWire<TRecord_1AC>(wire1);
  ConvertToHost(r1);
  EXPECT_NE(WireOf(r1), wire1);
  ConvertToHost(r1);
  EXPECT_EQ(WireOf(r1), wire1);

  // The data bytes must not read the same in both directions, or the inequality after the first
  // conversion would fail; a reading of 0.0 would do that.
  const std::vector<uint8_t> wireDC = {0x04, 0x03, 0x04, 0x43, 0x5C, 0x00, 0x00, 0x11, 0x22};
  TRecord_UDC rDC = FromWire<TRecord_UDC>(wireDC);
  ConvertToHost(rDC);
  EXPECT_NE(WireOf(rDC), wireDC);
  ConvertToHost(rDC);
  EXPECT_EQ(WireOf(rDC), wireDC);
}

TEST(Ratios, ReadIntoWordsRecordKeepsWireOrder) {
  const std::vector<uint8_t> wire = {0x01, 0x04, 0x04, 0x00, 0x0A, 0x00, 0x32, 0x5A, 0x53};
  const TRecord_3AC_PTCT r = FromWire<TRecord_3AC_PTCT>(wire);
  // The words are returned separately and the record is left alone: 00 0A gives 10 and 00 32 gives
  // 50, while the bytes still equal the wire afterwards.
  const RatioWords words = RatiosOf(r);
  EXPECT_EQ(words.PT, 10);
  EXPECT_EQ(words.CT, 50);
  EXPECT_EQ(WireOf(r), wire);
  // Both words have their top bit set and must come out unsigned: 0x8001 is 32769, not a negative
  // number. The CRC is left zero since this test does not validate the reply.
  const std::vector<uint8_t> largest = {0x02, 0x04, 0x04, 0xFF, 0xFF, 0x80, 0x01, 0, 0};
  const RatioWords big = RatiosOf(FromWire<TRecord_3AC_PTCT>(largest));
  EXPECT_EQ(big.PT, 65535);
  EXPECT_EQ(big.CT, 32769);
}

// ---------------------------------------------------------------------------
// Reply validation

// Replaces the frame's last two bytes with its CRC-16.
void SealCrc(std::vector<uint8_t>& frame) {
  // Dropping two bytes before appending two keeps the length unchanged. The frame must hold at
  // least two bytes, otherwise the unsigned subtraction wraps around.
  frame.resize(frame.size() - 2);
  AppendCRC16(frame);
}

std::vector<uint8_t> ValidReply(const TransactionDef& txn) {
  std::vector<uint8_t> frame(txn.replyBytes);
  frame[0] = txn.slave;
  frame[1] = txn.function;
  frame[2] = static_cast<uint8_t>(2 * txn.count);
  // Fills only the data: the bound stops short of the two CRC bytes, so a 9-byte frame gets
  // offsets 3 to 6.
  for (std::size_t i = 3; i + 2 < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);
  SealCrc(frame);
  return frame;
}

struct Reply {
  std::vector<uint8_t> bytes;  // the record's buffer, always replyBytes long
  std::size_t received;        // how many of them arrived
};

// Each case turns the valid reply into another reply, resealing the CRC
// where only one field is to be wrong.
struct ValidationCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; whatever they need comes
  // from the transaction passed in.
  Reply (*make)(const TransactionDef&);
  ReplyVerdict verdict;
};

Reply Full(std::vector<uint8_t> bytes) {
  // The length is taken before the move, since the moved-from vector no longer has it.
  const std::size_t n = bytes.size();
  return {std::move(bytes), n};
}

// With the CRC recomputed, the verdict has to come from the changed field itself. `at` must lie
// before the last two bytes, which resealing overwrites.
Reply Resealed(const TransactionDef& txn, std::size_t at, uint8_t value) {
  auto frame = ValidReply(txn);
  frame[at] = value;
  SealCrc(frame);
  return Full(std::move(frame));
}

// Every case runs for all the transactions, so wrong values are derived from the definition:
// slaves 1, 2, 3, 4 become 2, 3, 4, 1, and a count of 27 registers announces 56 bytes instead of
// 54.
const ValidationCase kValidationCases[] = {
    {"Valid", [](const TransactionDef& s) { return Full(ValidReply(s)); }, ReplyVerdict::Accepted},
    {"OneByteShort",
     [](const TransactionDef& s) {
       // The buffer still holds the complete valid reply; only the received count says a byte is
       // missing, so a validator that ignored the count would accept it.
       return Reply{ValidReply(s), s.replyBytes - 1};
     },
     ReplyVerdict::Short},
    {"Nothing",
     [](const TransactionDef& s) {
       return Reply{ValidReply(s), 0};
     },
     ReplyVerdict::Short},
    {"AddressOnly",
     [](const TransactionDef& s) {
       return Reply{ValidReply(s), 1};
     },
     ReplyVerdict::Short},
    {"Exception",
     [](const TransactionDef& s) {
       // Illegal data address, the five bytes of an exception reply; the rest
       // of the record still holds an earlier valid reply.
       std::vector<uint8_t> exception = {s.slave, static_cast<uint8_t>(s.function | 0x80), 0x02, 0,
                                         0};
       SealCrc(exception);
       auto bytes = ValidReply(s);
       std::copy(exception.begin(), exception.end(), bytes.begin());
       // Five bytes are fewer than any full reply here, the smallest being 9, so the exception
       // must be recognised before the length is judged short.
       return Reply{bytes, exception.size()};
     },
     ReplyVerdict::Exception},
    {"WrongAddress",
     [](const TransactionDef& s) { return Resealed(s, 0, static_cast<uint8_t>(s.slave % 4 + 1)); },
     ReplyVerdict::WrongAddress},
    {"WrongFunction",
     [](const TransactionDef& s) {
       // Swaps 3 and 4, leaving the 0x80 bit clear so that the reply cannot pass for an exception.
       return Resealed(s, 1, static_cast<uint8_t>(s.function == 3 ? 4 : 3));
     },
     ReplyVerdict::WrongFunction},
    {"WrongByteCount",
     [](const TransactionDef& s) { return Resealed(s, 2, static_cast<uint8_t>(2 * s.count + 2)); },
     ReplyVerdict::WrongByteCount},
    {"CorruptedData",
     [](const TransactionDef& s) {
       auto frame = ValidReply(s);
       // One flipped data bit without resealing: the header still matches, so only the CRC can
       // reveal it.
       frame[3] ^= 0x01;
       return Full(std::move(frame));
     },
     ReplyVerdict::BadCrc},
    {"CorruptedCrc",
     [](const TransactionDef& s) {
       auto frame = ValidReply(s);
       frame.back() ^= 0x80;
       return Full(std::move(frame));
     },
     ReplyVerdict::BadCrc},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValidationCase.
void PrintTo(const ValidationCase& c, std::ostream* os) {
  *os << c.name;
}

class ValidateReplyTest : public testing::TestWithParam<std::tuple<Transaction, ValidationCase>> {};

TEST_P(ValidateReplyTest, Verdict) {
  const auto& [transaction, c] = GetParam();
  const TransactionDef& txn = DefinitionOf(transaction);
  const Reply reply = c.make(txn);
  // ValidateReply gets a pointer and the received count but no buffer size, so the case must
  // supply the full record's storage even for short replies.
  ASSERT_EQ(reply.bytes.size(), txn.replyBytes);
  EXPECT_EQ(ValidateReply(txn, reply.bytes.data(), reply.received), c.verdict)
      << VerdictName(ValidateReply(txn, reply.bytes.data(), reply.received));
}

INSTANTIATE_TEST_SUITE_P(AllTransactions, ValidateReplyTest,
                         testing::Combine(testing::Values(Transaction::U3ACRatios,
                                                          Transaction::I3ACRatios,
                                                          Transaction::U3AC, Transaction::I3AC,
                                                          Transaction::OneAC, Transaction::UDC),
                                          testing::ValuesIn(kValidationCases)),
                         [](const auto& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, which binds the operation names and the case names
                           // alike.
                           return std::string(DefinitionOf(std::get<0>(info.param)).operation) +
                                  "_" + std::get<1>(info.param).name;
                         });

// A foreign slave's exception reply is not mistaken for ours, nor accepted.
TEST(ValidateReply, ForeignExceptionIsRejected) {
  const TransactionDef& txn = DefinitionOf(Transaction::U3AC);
  std::vector<uint8_t> bytes = ValidReply(txn);
  // Slave 2 refuses function 4 (0x84 = 0x80 | 4) while slave 1 was asked. The next two bytes
  // remain data of the valid reply, not a matching CRC, so the test leaves open which rejection is
  // given.
  const uint8_t foreign[] = {0x02, 0x84, 0x02};
  std::copy(std::begin(foreign), std::end(foreign), bytes.begin());
  EXPECT_NE(ValidateReply(txn, bytes.data(), 5), ReplyVerdict::Accepted);
  EXPECT_NE(ValidateReply(txn, bytes.data(), 5), ReplyVerdict::Exception);
}

// A reply that pymodbus framed (its CRC computed there) is accepted.
TEST(ValidateReply, AcceptsIndependentlyFramedReply) {
  // Replies built by ValidReply take their CRC from AppendCRC16, so an error shared with the
  // validator would cancel out; these fixed bytes would expose it.
  const std::vector<uint8_t> reply = {0x01, 0x04, 0x04, 0x00, 0x0A, 0x00, 0x32, 0x5A, 0x53};
  EXPECT_EQ(ValidateReply(DefinitionOf(Transaction::U3ACRatios), reply.data(), reply.size()),
            ReplyVerdict::Accepted);
}

TEST(ValidateReply, EveryVerdictHasAName) {
  // The list is kept by hand: a new verdict must be added here to be covered.
  for (auto v : {ReplyVerdict::Accepted, ReplyVerdict::Short, ReplyVerdict::Exception,
                 ReplyVerdict::WrongAddress, ReplyVerdict::WrongFunction,
                 ReplyVerdict::WrongByteCount, ReplyVerdict::BadCrc})
    EXPECT_NE(VerdictName(v), "unknown");
}

}  // namespace
