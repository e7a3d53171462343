// Hostile input for everything a reply passes through: validation against
// each of the six transactions, the in-place conversion of accepted records
// and the texts shown for them, plus the reading texts of arbitrary numbers.
// Every finding aborts with the offending detail on stderr.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/fuzz/TextShape.h"
#include "bench/reference/Reference.h"
#include "display/FormatReading.h"
#include "display/Readings.h"
#include "protocol/UnitTypesRM4620.h"

namespace {

// Separators a locale may hand the window, several of them multi-byte.
constexpr std::array<std::string_view, 6> kSeparators{".", ",", "\xC2\xB7", "\xD9\xAB", " ", "'"};
constexpr std::array<std::string_view, 3> kPrefixes{"", "=", "~"};

void Require(bool holds, std::string_view what, std::string_view detail) {
  if (holds) return;
  std::fprintf(stderr, "violated: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void RequireText(const std::string& got, const std::string& expected, std::string_view what) {
  Require(got == expected, what, "got \"" + got + "\" expected \"" + expected + "\"");
}

uint16_t BigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// --- formats of the three-phase columns, from the display table -----------

enum class Multiplier { None, PT, CT, PTandCT };
struct Row {
  std::size_t offset;  // of the raw word in the reply
  Multiplier by;
  int scale;
  int decimals;
  int phase;  // sign bit of the power rows, 0 for the others
};

std::vector<Row> ThreePhaseRows(ThreePhaseColumn column) {
  const bool voltage = column == ThreePhaseColumn::VoltageOutput;
  const Row current{0, Multiplier::CT, 3, voltage ? 3 : 2, 0};
  const Row power{0, Multiplier::PTandCT, voltage ? 1 : 4, voltage ? 1 : 3, 0};
  std::vector<Row> rows;
  for (std::size_t offset : {3, 5, 7, 9, 11, 13}) rows.push_back({offset, Multiplier::PT, 1, 1, 0});
  for (std::size_t offset : {15, 17, 19})
    rows.push_back({offset, current.by, 3, current.decimals, 0});
  // Pa Qa Sa, Pb Qb Sb, Pc Qc Sc: P at 23 + 2 * phase, Q eight bytes on, S sixteen.
  for (int phase = 0; phase < 3; ++phase)
    for (std::size_t kind = 0; kind < 3; ++kind)
      rows.push_back({23 + 2 * static_cast<std::size_t>(phase) + 8 * kind, power.by, power.scale,
                      power.decimals, phase + 1});
  for (std::size_t offset : {47, 49, 51}) rows.push_back({offset, Multiplier::None, 3, 3, 0});
  rows.push_back({55, Multiplier::None, 2, 2, 0});
  return rows;
}

unsigned long long ProductOf(uint16_t raw, Multiplier by, uint16_t pt, uint16_t ct) {
  const unsigned long long value = raw;
  switch (by) {
    case Multiplier::None:
      return value;
    case Multiplier::PT:
      return value * pt;
    case Multiplier::CT:
      return value * ct;
    case Multiplier::PTandCT:
      return value * pt * ct;
  }
  return value;
}

// --- accepted replies -------------------------------------------------------

void CheckThreePhase(const uint8_t* wire, ThreePhaseColumn column, uint16_t pt, uint16_t ct,
                     std::string_view separator) {
  TRecord_3AC record;
  std::memcpy(&record, wire, sizeof record);
  ConvertToHost(record);
  const auto texts = ThreePhaseReadings(record, pt, ct, column, separator);
  const std::vector<Row> rows = ThreePhaseRows(column);
  const uint8_t signHi = wire[21];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string_view prefix = row.phase == 0                       ? ""
                                    : ((signHi >> (8 - row.phase)) & 1U) ? "="
                                                                         : "~";
    const auto product = ProductOf(BigEndian16(wire + row.offset), row.by, pt, ct);
    RequireText(texts[i].text,
                reference::ScaledText(false, product, row.scale, row.decimals, prefix, separator),
                std::string("three-phase caption ") + std::string(texts[i].label));
  }
}

void CheckSinglePhase(const uint8_t* wire, std::string_view separator) {
  TRecord_1AC record;
  std::memcpy(&record, wire, sizeof record);
  ConvertToHost(record);
  const auto texts = SinglePhaseReadings(record, separator);
  constexpr std::array<int, 7> kDecimals{2, 3, 3, 3, 3, 3, 2};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const uint32_t count = BigEndian32(wire + 3 + 4 * i);
    RequireText(texts[i].text, reference::ScaledText(false, count, 3, kDecimals[i], {}, separator),
                std::string("single-phase caption ") + std::string(texts[i].label));
  }
}

void CheckDC(const uint8_t* wire, std::string_view separator) {
  TRecord_UDC record;
  std::memcpy(&record, wire, sizeof record);
  ConvertToHost(record);
  const float volts = std::bit_cast<float>(BigEndian32(wire + 3));
  const float converted = record.singleU;
  Require(std::bit_cast<uint32_t>(converted) == std::bit_cast<uint32_t>(volts),
          "DC conversion keeps every bit", std::to_string(BigEndian32(wire + 3)));
  RequireText(DCReading(record, separator).text, reference::SingleText(volts, separator),
              "DC caption");
}

void CheckRatios(const uint8_t* wire) {
  TRecord_3AC_PTCT record;
  std::memcpy(&record, wire, sizeof record);
  const RatioWords words = RatiosOf(record);
  Require(words.PT == BigEndian16(wire + 3) && words.CT == BigEndian16(wire + 5),
          "ratio words are big-endian", "");
}

// What an accepted reply must satisfy: the frame is the one asked for, its
// CRC matches, and its record converts and formats like the reference.
void CheckAccepted(const TransactionDef& txn, const uint8_t* wire, uint16_t pt, uint16_t ct,
                   std::string_view separator) {
  const std::size_t n = txn.replyBytes;
  Require(wire[0] == txn.slave && wire[1] == txn.function && wire[2] == 2 * txn.count,
          "accepted header", std::string(txn.operation));
  Require(reference::Crc16Modbus(wire, n) == 0, "accepted reply's CRC matches",
          std::string(txn.operation));
  switch (txn.id) {
    case Transaction::U3ACRatios:
    case Transaction::I3ACRatios:
      return CheckRatios(wire);
    case Transaction::U3AC:
      return CheckThreePhase(wire, ThreePhaseColumn::VoltageOutput, pt, ct, separator);
    case Transaction::I3AC:
      return CheckThreePhase(wire, ThreePhaseColumn::CurrentOutput, pt, ct, separator);
    case Transaction::OneAC:
      return CheckSinglePhase(wire, separator);
    case Transaction::UDC:
      return CheckDC(wire, separator);
  }
}

// The verdict of the first `size` bytes, checked against the frame's own fields.
void CheckVerdict(const TransactionDef& txn, const uint8_t* bytes, std::size_t size,
                  ReplyVerdict verdict) {
  const bool exception = size >= 2 && bytes[0] == txn.slave && bytes[1] == (txn.function | 0x80);
  Require((verdict == ReplyVerdict::Exception) == exception, "exception replies are named",
          std::string(VerdictName(verdict)));
  if (!exception)
    Require((verdict == ReplyVerdict::Short) == (size < txn.replyBytes), "short replies are named",
            std::string(VerdictName(verdict)));
  if (verdict == ReplyVerdict::BadCrc)
    Require(reference::Crc16Modbus(bytes, txn.replyBytes) != 0, "bad CRC is really bad", "");
}

// Each transaction judges the input as its reply, read into a buffer of
// exactly the received size so that any read beyond it is caught.
void CheckRawReplies(const uint8_t* data, std::size_t size, std::string_view separator) {
  for (const TransactionDef& txn : AllTransactions()) {
    const std::vector<uint8_t> received(data, data + size);
    const ReplyVerdict verdict = ValidateReply(txn, received.data(), received.size());
    CheckVerdict(txn, received.data(), received.size(), verdict);
    if (verdict == ReplyVerdict::Accepted) CheckAccepted(txn, received.data(), 1, 1, separator);
  }
}

// A well-formed frame around arbitrary payload: the path a real instrument's
// reply takes, so that conversion and captions see every possible record.
void CheckFramedReply(FuzzedDataProvider& input, std::string_view separator) {
  const TransactionDef& txn = AllTransactions()[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
  const auto pt = input.ConsumeIntegral<uint16_t>();
  const auto ct = input.ConsumeIntegral<uint16_t>();
  std::vector<uint8_t> frame = input.ConsumeBytes<uint8_t>(txn.replyBytes);
  frame.resize(txn.replyBytes);
  frame[0] = txn.slave;
  frame[1] = txn.function;
  frame[2] = static_cast<uint8_t>(2 * txn.count);
  const uint16_t crc = reference::Crc16Modbus(frame.data(), frame.size() - 2);
  frame[frame.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
  frame[frame.size() - 1] = static_cast<uint8_t>(crc >> 8);
  const ReplyVerdict verdict = ValidateReply(txn, frame.data(), frame.size());
  Require(verdict == ReplyVerdict::Accepted, "a well-formed reply is accepted",
          std::string(VerdictName(verdict)));
  CheckAccepted(txn, frame.data(), pt, ct, separator);
}

// --- reading texts of arbitrary numbers -----------------------------------

// An 80-bit extended value from ten arbitrary bytes. Encodings that no
// arithmetic produces (an integer bit that contradicts the exponent) are
// put right first: the display only ever receives computed values.
long double ExtendedFrom(FuzzedDataProvider& input) {
  std::array<uint8_t, 16> bytes{};
  const std::vector<uint8_t> raw = input.ConsumeBytes<uint8_t>(10);
  std::copy(raw.begin(), raw.end(), bytes.begin());
  const bool zeroExponent = ((bytes[9] & 0x7F) | bytes[8]) == 0;
  bytes[7] = static_cast<uint8_t>(zeroExponent ? bytes[7] & 0x7F : bytes[7] | 0x80);
  long double value = 0;
  std::memcpy(&value, bytes.data(), 10);
  return value;
}

void CheckFormatReading(FuzzedDataProvider& input, std::string_view separator) {
  const long double value = ExtendedFrom(input);
  const int decimals = input.ConsumeIntegralInRange(1, 3);
  const std::string_view prefix = kPrefixes[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
  const std::string text = FormatReading(value, decimals, prefix, separator);
  text_shape::CheckReading(text, value, decimals, prefix, separator, Require);
}

void CheckFormatScaled(FuzzedDataProvider& input, std::string_view separator) {
  const auto product = input.ConsumeIntegral<long long>();
  const int scale = input.ConsumeIntegralInRange(0, 18);
  const int decimals = input.ConsumeIntegralInRange(1, 3);
  const std::string_view prefix = kPrefixes[input.ConsumeIntegralInRange<std::size_t>(0, 2)];
  const unsigned long long magnitude =
      product < 0 ? 0ULL - static_cast<unsigned long long>(product) : product;
  RequireText(FormatScaled(product, scale, decimals, prefix, separator),
              reference::ScaledText(product < 0, magnitude, scale, decimals, prefix, separator),
              "scaled text " + std::to_string(product) + " e-" + std::to_string(scale));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string_view separator =
      kSeparators[input.ConsumeIntegralInRange<std::size_t>(0, kSeparators.size() - 1)];
  CheckRawReplies(data, size, separator);
  CheckFramedReply(input, separator);
  CheckFormatReading(input, separator);
  CheckFormatScaled(input, separator);
  return 0;
}
