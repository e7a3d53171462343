// Reference forms of the reading texts, computed independently of the
// display code: integer arithmetic on exact decimal digits, so that the fuzz
// target can compare every caption character by character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

__extension__ typedef unsigned __int128 Wide;

// 10^n for 0 <= n <= 38.
Wide PowerOfTen(int n);

// The decimal digits of value, no leading zeros ("0" for zero).
std::string Digits(Wide value);

// value / 10^count, the first digit dropped deciding: ties go to the even
// neighbour when tieToEven, else away from zero.
Wide DropDigits(Wide value, int count, bool tieToEven);

// The magnitude digits * 10^-scale, first rounded to 18 significant digits
// (ties to even), then to `decimals` digits (ties away from zero), written in
// fixed or, from 10^18 on, in scientific notation.
std::string ScaledText(bool negative, Wide digits, int scale, int decimals, std::string_view prefix,
                       std::string_view separator);

// The text a single-precision value shows with one decimal.
std::string SingleText(float value, std::string_view separator);

// CRC-16/MODBUS computed bit by bit from its definition.
uint16_t Crc16Modbus(const uint8_t* data, std::size_t count);

}  // namespace reference
