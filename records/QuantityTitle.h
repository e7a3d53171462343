// The readable name of one of the 52 quantities, for plans, the limits
// panel and the report: its instrument and its name, "三相调压输出 Ua".
#pragma once

#include <string>
#include <string_view>

namespace records {

std::string QuantityTitle(std::string_view label);
// The quantity's unit as the window shows it; empty for power factors.
std::string_view QuantityUnit(std::string_view label);
// A figure as plain decimals ("220.0", "0.985"): `decimals` places, or, for
// -1, the shortest text that reads back as the same number (as the same
// float for a value a float holds exactly: 219.27849, not 219.2784881591797).
std::string FigureText(double value, int decimals);

}  // namespace records
