// The shape and value of a reading text for an arbitrary extended value:
// prefix, sign, digits either side of the separator, and a value no further
// from the number than the rounding allows.
#pragma once

#include <string>
#include <string_view>

namespace text_shape {

// Called with false, what was violated and the detail; must not return then.
using Requirement = void (*)(bool holds, std::string_view what, std::string_view detail);

void CheckReading(const std::string& text, long double value, int decimals, std::string_view prefix,
                  std::string_view separator, Requirement require);

}  // namespace text_shape
