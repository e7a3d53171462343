/*
 * Builds and seals Modbus RTU frames and reorders received bytes. BuildRequest and AppendCRC16
 * both take their checksum from CalcCRC16, which feeds bytes one at a time through UpdateCRC16.
 */
#include "protocol/UnitUtils.h"

#include <bit>
#include <cstring>

void UpdateCRC16(uint8_t b, uint16_t& crc) {
  crc ^= b;
  for (int bit = 0; bit < 8; ++bit) {
    // The low bit is read before the shift drops it; it decides whether the reflected polynomial
    // 0xA001 is folded in.
    const bool lowBit = (crc & 1U) != 0;
    crc = static_cast<uint16_t>(crc >> 1);
    if (lowBit) crc ^= 0xA001;
  }
}

uint16_t CalcCRC16(const uint8_t* data, int first, int last) {
  uint16_t crc = 0xFFFF;
  for (int i = first; i <= last; ++i) UpdateCRC16(data[i], crc);
  return crc;
}

uint16_t Swap16(uint16_t value) {
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t Swap32(uint32_t value) {
  return ((value & 0x000000FFU) << 24) | ((value & 0x0000FF00U) << 8) |
         ((value & 0x00FF0000U) >> 8) | ((value & 0xFF000000U) >> 24);
}

float BigEndianToSingle(const uint8_t* wire) {
  const uint32_t bits = (uint32_t{wire[0]} << 24) | (uint32_t{wire[1]} << 16) |
                        (uint32_t{wire[2]} << 8) | uint32_t{wire[3]};
  return std::bit_cast<float>(bits);
}

bool GetBitFromTop(uint32_t value, uint8_t n, uint8_t width) {
  // Here n counts from 1 at the top: n = 1 with width 16 tests bit 15. The mask keeps the shift
  // below 32, where it is defined.
  const unsigned shift = static_cast<unsigned>(width - n) & 31U;
  return ((value >> shift) & 1U) != 0;
}

RequestFrame BuildRequest(uint8_t slave, uint8_t function, uint16_t start, uint16_t count) {
  RequestFrame frame{slave,
                     function,
                     static_cast<uint8_t>(start >> 8),
                     static_cast<uint8_t>(start & 0xFF),
                     static_cast<uint8_t>(count >> 8),
                     static_cast<uint8_t>(count & 0xFF),
                     0,
                     0};
  const uint16_t crc = CalcCRC16(frame.data(), 0, 5);
  frame[6] = static_cast<uint8_t>(crc & 0xFF);
  frame[7] = static_cast<uint8_t>(crc >> 8);
  return frame;
}

void AppendCRC16(std::vector<uint8_t>& frame) {
  // Computed before the frame grows, so the CRC does not cover itself; an empty frame gets FF FF.
  const uint16_t crc = CalcCRC16(frame.data(), 0, static_cast<int>(frame.size()) - 1);
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
}
