// The text of every reading on the window.
#pragma once

#include <string>
#include <string_view>

// Fixed notation with `decimals` digits after `decimalSeparator`, preceded by
// `prefix` ("", "=" or "~"):
//  1. the magnitude is written to 18 significant digits (round to nearest),
//     then cut to `decimals`, raising the last kept digit when the first digit
//     cut off is 5 or more (half away from zero on the 18-digit expansion);
//  2. integer part without leading zeros, separator, exactly `decimals` digits
//     (no separator when `decimals` is 0; a negative count counts as 0);
//  3. a minus sign only when the rounded magnitude is not zero;
//  4. the prefix in front of everything, the minus sign included;
//  5. the separator is the caller's (the window passes the user's locale's);
//  6. "NAN", "INF", "-INF" (after the prefix, whatever `decimals`); a magnitude
//     whose 18-digit form is 1e18 or more is written in scientific notation:
//     all 18 significant digits, one before the separator, then "E", the
//     exponent's sign and at least two exponent digits, e.g.
//     "1.23456789012345678E+18" or "-1.00000000000000000E+30".
// The 18 significant digits are those of the C library's correctly rounded
// conversion of the binary value (ties to even, which only an exact binary
// tie at the 19th digit can reach).
std::string FormatReading(long double value, int decimals, std::string_view prefix = {},
                          std::string_view decimalSeparator = ".");

// Exact form for readings that are an integer times a power of ten:
// product * 10^-scale (scale 0 to 18), with the same rules, computed on the
// decimal digits of the product. No representation error of the factor can
// reach the text: 15 * 0.001 with two decimals is 0.02, 1005 * 0.001 is 1.01.
std::string FormatScaled(long long product, int scale, int decimals, std::string_view prefix = {},
                         std::string_view decimalSeparator = ".");
