// A record's snapshots as CSV for a spreadsheet: one row per snapshot, the
// step, the time with its offset, the note, the 52 figures as plain numbers
// (a point for decimals, no unit in the cell: the unit is in the column's
// name, "lbl_U_Ua [V]"), and one state column per instrument as in a
// recording. A figure that was not measured is an empty cell.
#pragma once

#include <string>

#include "records/Record.h"

namespace records {

std::string SnapshotsCsv(const Record& record);

}  // namespace records
