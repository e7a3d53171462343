// Well-formed and malformed instrument replies for the scripted link.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/UnitTypesRM4620.h"
#include "protocol/UnitUtils.h"

namespace replies {

using Bytes = std::vector<uint8_t>;

inline RequestFrame RequestOf(Transaction t) {
  const TransactionDef& txn = DefinitionOf(t);
  return BuildRequest(txn.slave, txn.function, txn.start, txn.count);
}

// Address, function, byte count, the payload, CRC-16.
inline Bytes Frame(uint8_t slave, uint8_t function, const Bytes& payload) {
  // Built byte by byte: GCC 12 at -O2 misreads a range insert into a
  // three-byte vector as an out-of-bounds copy.
  Bytes frame;
  frame.reserve(payload.size() + 5);
  frame.push_back(slave);
  frame.push_back(function);
  frame.push_back(static_cast<uint8_t>(payload.size()));
  for (uint8_t b : payload) frame.push_back(b);
  AppendCRC16(frame);
  return frame;
}

inline Bytes Registers(uint8_t slave, uint8_t function, const std::vector<uint16_t>& words) {
  Bytes payload;
  for (uint16_t w : words) {
    payload.push_back(static_cast<uint8_t>(w >> 8));
    payload.push_back(static_cast<uint8_t>(w & 0xFF));
  }
  return Frame(slave, function, payload);
}

// 27 registers holding base, base + 1, ...: Ua = base, Freq = base + 26.
inline Bytes ThreePhase(uint8_t slave, uint16_t base) {
  std::vector<uint16_t> words;
  for (uint16_t i = 0; i < 27; ++i) words.push_back(static_cast<uint16_t>(base + i));
  return Registers(slave, 4, words);
}

// Seven 32-bit values base, base + 1, ...: U = base, Freq = base + 6.
inline Bytes SinglePhase(uint32_t base) {
  std::vector<uint16_t> words;
  for (uint32_t i = 0; i < 7; ++i) {
    words.push_back(static_cast<uint16_t>((base + i) >> 16));
    words.push_back(static_cast<uint16_t>((base + i) & 0xFFFF));
  }
  return Registers(3, 3, words);
}

inline Bytes DirectCurrent(float volts) {
  uint32_t bits = 0;
  std::memcpy(&bits, &volts, sizeof bits);
  return Registers(4, 3, {static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF)});
}

inline Bytes Ratios(uint8_t slave, uint16_t pt, uint16_t ct) {
  return Registers(slave, 4, {pt, ct});
}

inline Bytes ExceptionReply(uint8_t slave, uint8_t function, uint8_t code) {
  Bytes frame{slave, static_cast<uint8_t>(function | 0x80), code};
  AppendCRC16(frame);
  return frame;
}

// The accepted reply of a poll transaction, its readings derived from `base`.
inline Bytes GoodReply(Transaction t, uint16_t base) {
  switch (t) {
    case Transaction::U3AC:
      return ThreePhase(1, base);
    case Transaction::I3AC:
      return ThreePhase(2, base);
    case Transaction::OneAC:
      return SinglePhase(base);
    case Transaction::UDC:
      return DirectCurrent(static_cast<float>(base) + 0.5F);
    case Transaction::U3ACRatios:
      return Ratios(1, base, base);
    case Transaction::I3ACRatios:
      return Ratios(2, base, base);
  }
  return {};
}

}  // namespace replies
