#include "records/QuantityTitle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/OperatorLog.h"
#include "display/Quantities.h"
#include "records/SnapshotTaker.h"

namespace records {

std::string QuantityTitle(std::string_view label) {
  const QuantityInfo* info = FindQuantityInfo(label);
  if (info == nullptr) return std::string(label);
  const auto instrument = static_cast<std::size_t>(InstrumentOfLabel(label));
  return std::string(LogText::InstrumentName(instrument)) + " " + std::string(info->name);
}

std::string_view QuantityUnit(std::string_view label) {
  const QuantityInfo* info = FindQuantityInfo(label);
  return info == nullptr ? std::string_view{} : info->unit;
}

std::string FigureText(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "Inf" : "-Inf");
  char text[64];
  if (decimals >= 0) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
  }
  // A float (the DC instrument's reading) is written as the shortest text
  // that reads back as the same float, not with the digits of its double.
  const bool isFloat = static_cast<double>(static_cast<float>(value)) == value;
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    const double back = std::strtod(text, nullptr);
    if (isFloat ? static_cast<float>(back) == static_cast<float>(value) : back == value) break;
  }
  return text;
}

}  // namespace records
