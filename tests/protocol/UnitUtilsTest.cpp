// CRC-16/MODBUS, byte order, bit tests and the request frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "protocol/UnitTypesRM4620.h"
#include "protocol/UnitUtils.h"

namespace {

// The view of a literal stops before its terminating zero, so "123456789" gives nine bytes and the
// CRC never covers the terminator.
std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Gives 0x00 to 0xFF in order, so a CRC over it takes in each byte value once.
std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

struct CrcCase {
  const char* name;
  std::vector<uint8_t> data;
  uint16_t crc;  // as CalcCRC16 returns it: the low byte travels first
};

// Expected values computed once with pymodbus 3.0.0
// (pymodbus.utilities.computeCRC, byte-swapped because pymodbus returns the
// wire bytes high-first), an implementation independent of ours.
const std::vector<CrcCase>& CrcCases() {
  // Built on the first call and shared afterwards. The three request headers return below as whole
  // frames: 0x05F0 for U3ACRequestHeader is the F0 05 that ends the U3AC frame.
  static const std::vector<CrcCase> cases{
      {"CheckString", Bytes("123456789"), 0x4B37},
      {"SingleZero", {0x00}, 0x40BF},
      {"SingleFF", {0xFF}, 0x00FF},
      {"AllByteValues", AllByteValues(), 0xDE6C},
      {"RatioReplyBody", {0x01, 0x04, 0x04, 0x00, 0x0A, 0x00, 0x32}, 0x535A},
      {"DCReplyBody", {0x04, 0x03, 0x04, 0x43, 0x5C, 0x00, 0x00}, 0xA57A},
      {"ExceptionReplyBody", {0x01, 0x84, 0x02}, 0xC1C2},
      {"U3ACRequestHeader", {0x01, 0x04, 0x00, 0x14, 0x00, 0x1B}, 0x05F0},
      {"OneACRequestHeader", {0x03, 0x03, 0x00, 0x00, 0x00, 0x0E}, 0xECC5},
      {"UDCRequestHeader", {0x04, 0x03, 0x00, 0x06, 0x00, 0x02}, 0x5F24},
  };
  return cases;
}

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const CrcCase& c, std::ostream* os) {
  *os << c.name;
}

class CrcTest : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcTest, MatchesIndependentImplementation) {
  const CrcCase& c = GetParam();
  // The last argument is the index of the last byte, not a length: the nine bytes of CheckString
  // are the range 0 to 8.
  EXPECT_EQ(CalcCRC16(c.data.data(), 0, static_cast<int>(c.data.size()) - 1), c.crc);
}

// UpdateCRC16 changes the running value in place. Seeded with 0xFFFF, it must reach the table's
// value with no closing step, so bytes can be summed as they come in.
TEST_P(CrcTest, StepwiseEqualsWhole) {
  const CrcCase& c = GetParam();
  uint16_t crc = 0xFFFF;
  for (uint8_t b : c.data) UpdateCRC16(b, crc);
  EXPECT_EQ(crc, c.crc);
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Vectors, CrcTest, testing::ValuesIn(CrcCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A last index one below the first means no bytes, and the seed comes back unchanged. The second
// call shows that this holds away from index 0 too.
TEST(Crc, EmptyRangeIsInitialValue) {
  const uint8_t data[] = {0x12, 0x34};
  EXPECT_EQ(CalcCRC16(data, 0, -1), 0xFFFF);
  EXPECT_EQ(CalcCRC16(data, 1, 0), 0xFFFF);
}

TEST(Crc, CoversOnlyTheGivenRange) {
  // The DC reply body from pymodbus's table, framed by foreign bytes.
  const uint8_t data[] = {0xAA, 0x04, 0x03, 0x04, 0x43, 0x5C, 0x00, 0x00, 0x55};
  // Both ends are inclusive: indexes 1 to 7 are the seven body bytes. A range one too wide would
  // take in 0xAA or 0x55.
  EXPECT_EQ(CalcCRC16(data, 1, 7), 0xA57A);
}

TEST(ByteOrder, Swap16ExchangesTheBytes) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap16(0x00FF), 0xFF00);
  EXPECT_EQ(Swap16(Swap16(0xBEEF)), 0xBEEF);
}

TEST(ByteOrder, Swap32ReversesTheBytes) {
  EXPECT_EQ(Swap32(0x44332211U), 0x11223344U);
  EXPECT_EQ(Swap32(0x000000FFU), 0xFF000000U);
  EXPECT_EQ(Swap32(Swap32(0xDEADBEEFU)), 0xDEADBEEFU);
}

struct SingleCase {
  uint8_t wire[4];
  float value;
};

// Exact comparison is right here because four bytes name exactly one float. For 43 5C 00 00 the
// exponent is 134 - 127 = 7 and the fraction 1.71875, so 1.71875 * 128 = 220.
TEST(ByteOrder, BigEndianToSingle) {
  const SingleCase cases[] = {
      {{0x43, 0x5C, 0x00, 0x00}, 220.0F},
      {{0x00, 0x00, 0x00, 0x00}, 0.0F},
      {{0xC1, 0x45, 0x70, 0xA4}, -12.34F},
      {{0x3F, 0x80, 0x00, 0x00}, 1.0F},
  };
  for (const SingleCase& c : cases) EXPECT_EQ(BigEndianToSingle(c.wire), c.value) << c.value;
  // NaN is unequal even to itself, so it can't be a row of the table above.
  const uint8_t nan[] = {0x7F, 0xC0, 0x00, 0x00};
  EXPECT_TRUE(std::isnan(BigEndianToSingle(nan)));
}

struct BitCase {
  uint32_t value;
  uint8_t n;
  uint8_t width;
  bool expected;
};

// Bits count from 1 at the top of the given width, so n tests bit width - n. 0xA0 is 1010 0000: n
// = 1 and 3 are set, 2 is not. 0x8000 has its top bit set at width 16, but at width 8 n = 1 looks
// at bit 7, which is clear.
TEST(Bits, GetBitFromTop) {
  const BitCase cases[] = {
      {0xA0, 1, 8, true},          {0xA0, 2, 8, false},   {0xA0, 3, 8, true},
      {0x1F, 1, 8, false},         {0x1F, 2, 8, false},   {0x1F, 3, 8, false},
      {0x1F, 4, 8, true},          {0x01, 8, 8, true},    {0x80, 8, 8, false},
      {0x8000, 1, 16, true},       {0x8000, 1, 8, false}, {0x80000000U, 1, 32, true},
      {0x00000001U, 32, 32, true},
  };
  // The int casts make the uint8_t fields print as numbers, not characters. std::hex stays in
  // force, so they print in hex as well.
  for (const BitCase& c : cases)
    EXPECT_EQ(GetBitFromTop(c.value, c.n, c.width), c.expected)
        << std::hex << c.value << " n=" << int{c.n} << " width=" << int{c.width};
}

struct FrameCase {
  Transaction transaction;
  RequestFrame frame;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << DefinitionOf(c.transaction).operation;
}

class RequestFrameTest : public testing::TestWithParam<FrameCase> {};

// Whole frames, CRC included, as pymodbus frames the same requests.
TEST_P(RequestFrameTest, FrameOfEachTransaction) {
  // The request's fields come from the transaction's own definition, so a changed slave, function,
  // start or count there fails here just as a framing error does.
  const TransactionDef& txn = DefinitionOf(GetParam().transaction);
  EXPECT_EQ(BuildRequest(txn.slave, txn.function, txn.start, txn.count), GetParam().frame);
}

// The operation texts serve as test names, so they must stay unique and valid as such.
INSTANTIATE_TEST_SUITE_P(
    SixTransactions, RequestFrameTest,
    testing::Values(
        FrameCase{Transaction::U3ACRatios, {0x01, 0x04, 0x00, 0x02, 0x00, 0x02, 0xD0, 0x0B}},
        FrameCase{Transaction::I3ACRatios, {0x02, 0x04, 0x00, 0x02, 0x00, 0x02, 0xD0, 0x38}},
        FrameCase{Transaction::U3AC, {0x01, 0x04, 0x00, 0x14, 0x00, 0x1B, 0xF0, 0x05}},
        FrameCase{Transaction::I3AC, {0x02, 0x04, 0x00, 0x14, 0x00, 0x1B, 0xF0, 0x36}},
        FrameCase{Transaction::OneAC, {0x03, 0x03, 0x00, 0x00, 0x00, 0x0E, 0xC5, 0xEC}},
        FrameCase{Transaction::UDC, {0x04, 0x03, 0x00, 0x06, 0x00, 0x02, 0x24, 0x5F}}),
    [](const auto& info) { return std::string(DefinitionOf(info.param.transaction).operation); });

// In the six transactions the high bytes of start and count are zero; four different bytes here
// show up any exchange. The CRC covers bytes 0 to 5 and goes the other way round, low byte first.
TEST(RequestFrame, StartAndCountTravelHighByteFirst) {
  const RequestFrame frame = BuildRequest(0x11, 0x03, 0x1234, 0xABCD);
  EXPECT_EQ(frame[2], 0x12);
  EXPECT_EQ(frame[3], 0x34);
  EXPECT_EQ(frame[4], 0xAB);
  EXPECT_EQ(frame[5], 0xCD);
  const uint16_t crc = CalcCRC16(frame.data(), 0, 5);
  EXPECT_EQ(frame[6], crc & 0xFF);
  EXPECT_EQ(frame[7], crc >> 8);
}

}  // namespace
