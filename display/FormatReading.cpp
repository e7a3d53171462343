#include "display/FormatReading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSignificantDigits = 18;

// A non-negative decimal number: the integer `digits` times 10^exponent.
struct Decimal {
  std::string digits;  // no leading zeros; "0" for zero
  int exponent = 0;
};

bool IsZero(const Decimal& d) {
  return d.digits == "0";
}

void StripLeadingZeros(std::string& digits) {
  const auto first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() - 1 : first);
}

// Adds one to a string of decimal digits, growing it on a carry out of the top.
void Increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Drops the last `count` digits (count >= 1), rounding on the first digit dropped.
// An exact tie goes to the even neighbour when `tieToEven`, else away from zero.
void DropDigits(Decimal& d, int count, bool tieToEven) {
  const int length = static_cast<int>(d.digits.size());
  const int keep = length - count;
  const char firstCut = keep >= 0 ? d.digits[static_cast<std::size_t>(keep)] : '0';
  bool roundUp = firstCut >= '5';
  if (tieToEven && firstCut == '5' && keep >= 0) {
    const bool restZero =
        d.digits.find_first_not_of('0', static_cast<std::size_t>(keep) + 1) == std::string::npos;
    const bool lastKeptEven =
        keep == 0 || (d.digits[static_cast<std::size_t>(keep) - 1] - '0') % 2 == 0;
    if (restZero && lastKeptEven) roundUp = false;
  }
  d.digits = keep > 0 ? d.digits.substr(0, static_cast<std::size_t>(keep)) : "0";
  d.exponent += count;
  if (roundUp) Increment(d.digits);
  StripLeadingZeros(d.digits);
}

// Rounds to nearest at 18 significant digits, like the standard library's
// conversion of a binary value, so that both entry points agree.
void LimitSignificantDigits(Decimal& d) {
  const int excess = static_cast<int>(d.digits.size()) - kSignificantDigits;
  if (excess > 0) DropDigits(d, excess, true);
}

// Exactly `decimals` digits after the point, the first digit cut off rounding
// the last kept one half away from zero.
std::string FixedDigits(Decimal d, int decimals) {
  const int shift = d.exponent + decimals;  // exponent once scaled by 10^decimals
  if (shift >= 0) {
    if (!IsZero(d)) d.digits.append(static_cast<std::size_t>(shift), '0');
  } else {
    DropDigits(d, -shift, false);
  }
  std::string scaled = d.digits;  // the magnitude times 10^decimals, an integer
  if (static_cast<int>(scaled.size()) <= decimals)
    scaled.insert(0, static_cast<std::size_t>(decimals + 1) - scaled.size(), '0');
  return scaled;
}

std::string JoinFixed(const std::string& scaled, int decimals, std::string_view separator) {
  if (decimals <= 0) return scaled;
  const std::size_t intLength = scaled.size() - static_cast<std::size_t>(decimals);
  std::string text = scaled.substr(0, intLength);
  text += separator;
  text += scaled.substr(intLength);
  return text;
}

// d.ddddddddddddddddd E sign exponent (at least two exponent digits).
std::string Scientific(const Decimal& d, std::string_view separator) {
  std::string mantissa = d.digits;
  mantissa.append(static_cast<std::size_t>(kSignificantDigits) - mantissa.size(), '0');
  const int exponent = d.exponent + static_cast<int>(d.digits.size()) - 1;
  char expText[16];
  std::snprintf(expText, sizeof expText, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  std::string text = mantissa.substr(0, 1);
  text += separator;
  text += mantissa.substr(1);
  return text + expText;
}

bool AtLeast1e18(const Decimal& d) {
  return !IsZero(d) && static_cast<int>(d.digits.size()) + d.exponent > kSignificantDigits;
}

std::string Compose(bool negative, Decimal magnitude, int decimals, std::string_view prefix,
                    std::string_view separator) {
  decimals = std::max(decimals, 0);
  LimitSignificantDigits(magnitude);
  std::string text(prefix);
  if (AtLeast1e18(magnitude)) {
    if (negative) text += '-';
    return text + Scientific(magnitude, separator);
  }
  const std::string scaled = FixedDigits(magnitude, decimals);
  const bool roundsToZero = scaled.find_first_not_of('0') == std::string::npos;
  if (negative && !roundsToZero) text += '-';
  return text + JoinFixed(scaled, decimals, separator);
}

// The 18 significant digits of a finite magnitude as the C library rounds them.
Decimal ExpandMagnitude(long double magnitude) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Le", kSignificantDigits - 1, magnitude);
  const std::string text(buffer);  // d.ddddddddddddddddde[+-]xx
  const std::size_t e = text.find('e');
  Decimal d;
  d.digits = text.substr(0, 1) + text.substr(2, e - 2);
  d.exponent = std::atoi(text.c_str() + e + 1) - (kSignificantDigits - 1);
  StripLeadingZeros(d.digits);
  if (IsZero(d)) d.exponent = 0;
  return d;
}

}  // namespace

std::string FormatReading(long double value, int decimals, std::string_view prefix,
                          std::string_view decimalSeparator) {
  std::string text(prefix);
  if (std::isnan(value)) return text + "NAN";
  if (std::isinf(value)) return text + (value < 0 ? "-INF" : "INF");
  return Compose(std::signbit(value), ExpandMagnitude(std::fabs(value)), decimals, prefix,
                 decimalSeparator);
}

std::string FormatScaled(long long product, int scale, int decimals, std::string_view prefix,
                         std::string_view decimalSeparator) {
  const bool negative = product < 0;
  // Negating in unsigned arithmetic keeps the most negative product exact.
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(product)
                                                : static_cast<unsigned long long>(product);
  return Compose(negative, Decimal{std::to_string(magnitude), -scale}, decimals, prefix,
                 decimalSeparator);
}
