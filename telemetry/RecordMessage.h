// An issued test record as one JSON message, published once and retained
// under <prefix>/<bench-id>/records/<report number>, so that the plant
// collects results without visiting the bench. The schema is in the guide.
#pragma once

#include <string>
#include <string_view>

#include "records/Record.h"

std::string RecordMessage(std::string_view benchId, const records::Record& record);
