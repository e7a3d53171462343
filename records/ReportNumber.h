// Report numbers: the bench id, the date of issue and the day's sequence,
// "RM4620-01-20261217-003". The store allocates the sequence; these only
// compose and read the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace records {

// `date` as "YYYYMMDD"; the sequence has at least three figures.
std::string ReportNumber(std::string_view benchId, std::string_view date, int sequence);

}  // namespace records
