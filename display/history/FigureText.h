// The texts of one recording cell: a figure as the window shows it and a time
// as the recorder writes it. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <string_view>

namespace history {

// A figure as the window writes it: optional "=" or "~" flag, optional minus,
// digits with "." or "," as the decimal separator, optional exponent; "NAN",
// "INF", "-INF". Empty text reads as NaN. False when it is no figure.
bool ParseFigure(std::string_view text, double& value);

// "2026-12-15T09:40:59.123+01:00" (also "Z", and seconds without fraction) to
// ms since the Unix epoch, and the offset it was written with in minutes east
// of UTC when asked. False when it is no such time.
bool ParseIsoTime(std::string_view text, int64_t& ms, int* offsetMinutes = nullptr);

}  // namespace history
