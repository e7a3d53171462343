// Stateless helpers of the instrument protocol: CRC-16/MODBUS, byte order,
// bit tests and the 8-byte Modbus RTU read request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One step of CalcCRC16: folds byte b into the running CRC.
void UpdateCRC16(uint8_t b, uint16_t& crc);

// CRC-16/MODBUS of data[first..last] (inclusive); 0xFFFF when last < first.
uint16_t CalcCRC16(const uint8_t* data, int first, int last);

// Seals a frame: appends the CRC-16 of all its bytes, low byte first.
void AppendCRC16(std::vector<uint8_t>& frame);

uint16_t Swap16(uint16_t value);
uint32_t Swap32(uint32_t value);

// The IEEE-754 single that four wire bytes encode, most significant byte first.
float BigEndianToSingle(const uint8_t* wire);

// Bit (width - n) of value, bit 0 being the least significant; 1 <= n <= width <= 32.
bool GetBitFromTop(uint32_t value, uint8_t n, uint8_t width);

using RequestFrame = std::array<uint8_t, 8>;

// The read request for function 3 or 4: address, function, start and count
// high byte first, CRC-16 low byte first.
RequestFrame BuildRequest(uint8_t slave, uint8_t function, uint16_t start, uint16_t count);
