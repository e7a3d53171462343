/*
 * Writes a record's snapshots as CSV text, one row each in step order under a single header.
 * Header and Row walk the same quantity list and then the instruments, so both must change
 * together to keep the columns aligned.
 */
#include "records/SnapshotCsv.h"

#include "display/Quantities.h"
#include "display/history/RecordingReader.h"
#include "records/Judging.h"
#include "records/QuantityTitle.h"
#include "records/SnapshotTaker.h"

namespace records {

namespace {

std::string CsvField(const std::string& text) {
  // Text without a comma, quote or line break stays bare; otherwise it is wrapped in quotes and
  // inner quotes are doubled.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Header() {
  std::string line = "step,time,note";
  for (const QuantityInfo& info : AllQuantityInfos()) {
    line += "," + std::string(info.label);
    if (!info.unit.empty()) line += " [" + std::string(info.unit) + "]";
  }
  for (std::size_t n = 0; n < kInstrumentCount; ++n)
    line += "," + history::StateColumnName(static_cast<Instrument>(n));
  return line + "\r\n";
}

std::string Row(const Step& step, const Snapshot& snapshot) {
  std::string line =
      CsvField(step.name) + "," + CsvField(snapshot.time) + "," + CsvField(snapshot.note);
  std::array<std::string, kInstrumentCount> states;
  for (const QuantityInfo& info : AllQuantityInfos()) {
    const Reading* r = FindReading(snapshot, info.label);
    line += ",";
    // The comma is already written, so a missing reading leaves an empty cell and later columns
    // stay in place.
    if (r == nullptr) continue;
    if (r->value) line += FigureText(*r->value, r->decimals);
    // Readings of one instrument share a slot: the last one found sets its state, and with none
    // the cell stays empty.
    states[static_cast<std::size_t>(InstrumentOfLabel(r->label))] = r->state;
  }
  for (const std::string& state : states) line += "," + state;
  return line + "\r\n";
}

}  // namespace

std::string SnapshotsCsv(const Record& record) {
  std::string csv = Header();
  for (const Step& step : record.steps)
    for (const Snapshot& snapshot : step.snapshots) csv += Row(step, snapshot);
  return csv;
}

}  // namespace records
