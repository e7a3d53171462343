/*
 * Formats decimal numbers by integer arithmetic alone and computes a Modbus CRC. A number travels
 * as digits and a scale, worth digits / 10^scale. SingleText splits a float into that exact form,
 * and ScaledText rounds it to 18 significant digits, then to the wanted decimals, and picks fixed
 * or scientific notation. The CRC shares nothing with the formatting.
 */
#include "bench/reference/Reference.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace reference {
namespace {

constexpr int kSignificantDigits = 18;
constexpr int kWideDigitsOfSingle = 40;  // 2^24 * 5^40 still fits in 128 bits

int DigitCount(Wide value) {
  return static_cast<int>(Digits(value).size());
}

// Lowers scale by the digits dropped, so the value stays the same but for rounding; scale may turn
// negative. Nineteen nines at scale 0 round up to 10^18, then become 10^17 at scale -2.
Wide RoundToSignificant(Wide value, int& scale) {
  const int excess = DigitCount(value) - kSignificantDigits;
  if (excess <= 0) return value;
  scale -= excess;
  value = DropDigits(value, excess, true);
  if (DigitCount(value) > kSignificantDigits) {  // a carry out of the top: 10^18
    value /= 10;
    --scale;
  }
  return value;
}

std::string FixedText(Wide scaled, int decimals, std::string_view separator) {
  std::string digits = Digits(scaled);
  // Pads so that a digit precedes the separator: 5 with one decimal becomes "05", then "0",
  // separator, "5".
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, static_cast<std::size_t>(decimals + 1) - digits.size(), '0');
  const std::size_t intLength = digits.size() - static_cast<std::size_t>(decimals);
  return digits.substr(0, intLength) + std::string(separator) + digits.substr(intLength);
}

// Needs at most 18 digits, or the padding count wraps, and a non-negative exponent, since "E+" is
// fixed.
std::string ScientificText(Wide digits, int scale, std::string_view separator) {
  std::string text = Digits(digits);
  const int exponent = static_cast<int>(text.size()) - 1 - scale;
  text.append(static_cast<std::size_t>(kSignificantDigits) - text.size(), '0');
  const std::string exponentDigits = std::to_string(exponent);
  return text.substr(0, 1) + std::string(separator) + text.substr(1) + "E+" +
         (exponentDigits.size() < 2 ? "0" : "") + exponentDigits;
}

}  // namespace

Wide PowerOfTen(int n) {
  Wide value = 1;
  for (int i = 0; i < n; ++i) value *= 10;
  return value;
}

std::string Digits(Wide value) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return text;
}

// An exact half rounds up, or with tieToEven to the even neighbour: dropping one digit of 25 gives
// 3 or 2.
Wide DropDigits(Wide value, int count, bool tieToEven) {
  const Wide divisor = PowerOfTen(count);
  Wide kept = value / divisor;
  const Wide rest = value % divisor;
  const bool above = rest * 2 > divisor;
  const bool tie = rest * 2 == divisor;
  if (above || (tie && (!tieToEven || kept % 2 == 1))) ++kept;
  return kept;
}

std::string ScaledText(bool negative, Wide digits, int scale, int decimals, std::string_view prefix,
                       std::string_view separator) {
  digits = RoundToSignificant(digits, scale);
  // More than 18 integer digits: 2^60 becomes 115292150460684698 at scale -1, and 18 + 1 exceeds
  // 18.
  const bool huge = digits != 0 && DigitCount(digits) - scale > kSignificantDigits;
  std::string text(prefix);
  if (huge) return text + (negative ? "-" : "") + ScientificText(digits, scale, separator);
  const Wide scaled = decimals >= scale ? digits * PowerOfTen(decimals - scale)
                                        : DropDigits(digits, scale - decimals, false);
  // Tested after rounding, so -0.04 at one decimal prints no minus sign.
  if (negative && scaled != 0) text += '-';
  return text + FixedText(scaled, decimals, separator);
}

std::string SingleText(float value, std::string_view separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const Wide mantissa = (bits & 0x7FFFFF) | (biased != 0 ? 0x800000U : 0U);
  // Subnormals lack the implicit top bit and share the exponent of biased value 1.
  const int exponent = (biased != 0 ? biased : 1) - 150;  // value = mantissa * 2^exponent
  // The shift is at most 104, so the 24-bit mantissa still fits in 128 bits.
  if (exponent >= 0) return ScaledText(negative, mantissa << exponent, 0, 1, {}, separator);
  // mantissa / 2^k = mantissa * 5^k / 10^k; below 2^-17 nothing survives one decimal.
  if (-exponent > kWideDigitsOfSingle) return FixedText(0, 1, separator);
  Wide digits = mantissa;
  for (int i = 0; i < -exponent; ++i) digits *= 5;
  return ScaledText(negative, digits, -exponent, 1, {}, separator);
}

// Works low bit first, hence the right shifts; empty input returns 0xFFFF.
uint16_t Crc16Modbus(const uint8_t* data, std::size_t count) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>(crc ^ data[i]);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1);
  }
  return crc;
}

}  // namespace reference
