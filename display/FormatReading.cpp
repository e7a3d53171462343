#include "display/FormatReading.h"

#include <cstdio>

std::string FormatReading(long double value, int decimals, std::string_view prefix,
                          std::string_view decimalSeparator) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*Lf", decimals, value);
  std::string s(buf);
  if (auto dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, decimalSeparator);
  return std::string(prefix) + s;
}

std::string FormatScaled(long long product, int scale, int decimals, std::string_view prefix,
                         std::string_view decimalSeparator) {
  long double v = static_cast<long double>(product);
  for (int i = 0; i < scale; ++i) v /= 10;
  return FormatReading(v, decimals, prefix, decimalSeparator);
}
