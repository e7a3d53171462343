// The text of every reading on the window.
#pragma once

#include <string>
#include <string_view>

// Fixed notation with `decimals` digits after `decimalSeparator`, preceded by
// `prefix` ("", "=" or "~"):
//  1. the magnitude is written to 18 significant digits (round to nearest),
//     then cut to `decimals`, raising the last kept digit when the first digit
//     cut off is 5 or more (half away from zero on the 18-digit expansion);
//  2. integer part without leading zeros, separator, exactly `decimals` digits;
//  3. a minus sign only when the rounded magnitude is not zero;
//  4. the prefix in front of everything, the minus sign included;
//  5. the separator is the caller's (the window passes the user's locale's);
//  6. "NAN", "INF", "-INF"; magnitudes of 1e18 or more in scientific notation.
std::string FormatReading(long double value, int decimals, std::string_view prefix = {},
                          std::string_view decimalSeparator = ".");

// Exact form for readings that are an integer times a power of ten:
// product * 10^-scale (scale 1 to 4), with the same rules. No representation
// error of the factor can reach the text.
std::string FormatScaled(long long product, int scale, int decimals, std::string_view prefix = {},
                         std::string_view decimalSeparator = ".");
