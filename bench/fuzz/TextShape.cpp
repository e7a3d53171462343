/*
 * Checks a formatted reading against the number it came from by parsing the text back, without
 * calling the formatter. CheckReading strips the prefix, settles NaN and infinity, then strips a
 * minus sign and hands the rest to the scientific or the fixed check, depending on whether an E is
 * present. Both check the layout first and the value second. Each check goes through the caller's
 * callback, and later steps index and slice the text relying on earlier ones having held.
 */
#include "bench/fuzz/TextShape.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace text_shape {
namespace {

constexpr long double kHuge = 1e18L;
// 18 significant digits leave at most half a unit of the 18th digit; the
// rest covers the extended arithmetic of the comparison itself.
constexpr long double kRelativeSlack = 1.1e-17L;

// An empty string fails, so a missing integer part or fraction is caught too.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string Describe(const std::string& text, long double value, int decimals) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, " for %.21Lg with %d decimals", value, decimals);
  return "\"" + text + "\"" + buffer;
}

struct Context {
  const std::string& text;
  long double value;
  int decimals;
  std::string_view separator;
  Requirement require;

  // The detail text is built on every call, even when the check holds.
  void Require(bool holds, std::string_view what) const {
    require(holds, what, Describe(text, value, decimals));
  }
};

void CheckScientific(const Context& c, std::string_view body, long double magnitude) {
  const std::size_t e = body.find('E');
  const std::string_view mantissa = body.substr(0, e);
  const std::string_view exponent = body.substr(e + 1);
  // The size is compared first, so that mantissa[0] and the substr calls stay within the text.
  c.Require(mantissa.size() == 1 + c.separator.size() + 17 && mantissa[0] >= '1' &&
                mantissa[0] <= '9' && mantissa.substr(1, c.separator.size()) == c.separator &&
                AllDigits(mantissa.substr(1 + c.separator.size())),
            "scientific mantissa: one digit, separator, seventeen digits");
  c.Require(exponent.size() >= 3 && exponent[0] == '+' && AllDigits(exponent.substr(1)),
            "scientific exponent: sign and at least two digits");
  const int power = std::atoi(std::string(exponent.substr(1)).c_str());
  c.Require(power >= 18, "no exponent below 10^18");
  // Compared as 18-digit integers, so that values near the top of the range
  // do not overflow: magnitude / 10^(power - 17) against the mantissa digits.
  const std::string digits =
      std::string(1, mantissa[0]) + std::string(mantissa.substr(1 + c.separator.size()));
  // With separator ".", 2.5 followed by sixteen zeros and E+18 gives the digits
  // 250000000000000000; the unit is 1e1, and 2.5e18 / 10 is the same 2.5e17. The slack there is
  // 2.75 units of the last digit.
  const long double shown = std::strtold(digits.c_str(), nullptr);
  const std::string unit = "1e" + std::to_string(power - 17);
  const long double scaled = magnitude / std::strtold(unit.c_str(), nullptr);
  c.Require(std::fabs(shown - scaled) <= scaled * kRelativeSlack,
            "scientific text within rounding of the value");
}

void CheckFixed(const Context& c, std::string_view body, long double magnitude, bool minus) {
  const std::size_t sep = body.find(c.separator);
  c.Require(sep != std::string_view::npos, "fixed text has the separator");
  const std::string_view integer = body.substr(0, sep);
  const std::string_view fraction = body.substr(sep + c.separator.size());
  c.Require(AllDigits(integer) && (integer.size() == 1 || integer[0] != '0'),
            "integer part: digits without leading zeros");
  c.Require(AllDigits(fraction) && static_cast<int>(fraction.size()) == c.decimals,
            "exactly the requested decimals after the separator");
  c.Require(magnitude < kHuge, "fixed notation only below 10^18");
  // Zero is judged by the digits shown, not by the value: -0.04 with one decimal must read 0.0
  // without a minus, while -0.06 must read -0.1.
  const bool zero =
      (std::string(integer) + std::string(fraction)).find_first_not_of('0') == std::string::npos;
  c.Require(!(minus && zero), "no minus sign on a zero");
  c.Require(minus == (std::signbit(c.value) && !zero), "minus sign exactly on negative values");
  // A point replaces the separator, which may be several bytes long, before strtold reads the
  // number.
  const std::string plain = std::string(integer) + "." + std::string(fraction);
  const long double shown = std::strtold(plain.c_str(), nullptr);
  // Two decimals allow 0.005, so 123.46 passes for 123.456; the relative slack matters only for
  // large magnitudes, where 18 digits no longer reach the last decimal.
  const long double halfUnit = 0.5L * std::pow(10.0L, -c.decimals);
  c.Require(std::fabs(shown - magnitude) <= halfUnit * (1 + 1e-15L) + magnitude * kRelativeSlack,
            "fixed text within rounding of the value");
}

}  // namespace

void CheckReading(const std::string& text, long double value, int decimals, std::string_view prefix,
                  std::string_view separator, Requirement require) {
  const Context c{text, value, decimals, separator, require};
  c.Require(text.starts_with(prefix), "text starts with the prefix");
  const std::string_view rest = std::string_view(text).substr(prefix.size());
  // NaN comes first and its sign is ignored; a minus is looked for only after the prefix, as in
  // "=-1.5".
  if (std::isnan(value)) return c.Require(rest == "NAN", "not a number shows NAN");
  if (std::isinf(value)) return c.Require(rest == (value < 0 ? "-INF" : "INF"), "infinity");
  const bool minus = rest.starts_with('-');
  const std::string_view body = rest.substr(minus ? 1 : 0);
  const long double magnitude = std::fabs(value);
  if (body.find('E') != std::string_view::npos) {
    c.Require(minus == std::signbit(value), "scientific text keeps the sign");
    return CheckScientific(c, body, magnitude);
  }
  CheckFixed(c, body, magnitude, minus);
}

}  // namespace text_shape
