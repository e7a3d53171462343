/*
 * Builds the JSON text of one issued record by joining strings from the inside out: the header
 * texts first, then the steps, each with its limits and snapshots. The verdicts of record, step
 * and snapshot are worked out while the text is built, through the judging functions, not read
 * from stored fields. Texts are passed through JsonString, and figures that are absent become
 * null.
 */
#include "telemetry/RecordMessage.h"

#include <cmath>

#include "records/Judging.h"
#include "records/QuantityTitle.h"
#include "records/SnapshotTaker.h"
#include "telemetry/Messages.h"

namespace {

using records::FigureText;

// JSON has no form for NaN or infinity, so they become null just like a missing value.
std::string Number(const std::optional<double>& value, int decimals = -1) {
  if (!value || !std::isfinite(*value)) return "null";
  return FigureText(*value, decimals);
}

std::string Field(std::string_view name, const std::string& json) {
  return JsonString(name) + ":" + json;
}

std::string Limits(const std::vector<records::Limit>& limits) {
  std::string json = "[";
  for (const records::Limit& l : limits) {
    // A size above 1 means something follows the opening bracket, so commas fall only between
    // objects and an empty list gives "[]".
    if (json.size() > 1) json += ",";
    json += "{" + Field("label", JsonString(l.label)) + "," + Field("lower", Number(l.lower)) +
            "," + Field("upper", Number(l.upper)) + "," + Field("guard_band", Number(l.guardBand)) +
            "}";
  }
  return json + "]";
}

// The figures by value label (null when not measured) and each
// instrument's state, as a recording's state columns have it.
std::string Snapshot(const records::Step& step, const records::Snapshot& s) {
  std::string values = "{";
  // An instrument without a reading in this snapshot keeps an empty state, so its key is still
  // written.
  std::array<std::string, kInstrumentCount> states;
  for (const records::Reading& r : s.readings) {
    if (values.size() > 1) values += ",";
    values += Field(r.label, Number(r.value, r.decimals));
    // Where several readings belong to one instrument, the last in the list sets its state.
    states[static_cast<std::size_t>(records::InstrumentOfLabel(r.label))] = r.state;
  }
  std::string stateJson = "{";
  for (std::size_t n = 0; n < kInstrumentCount; ++n) {
    if (n > 0) stateJson += ",";
    stateJson += Field(InstrumentName(static_cast<Instrument>(n)), JsonString(states[n]));
  }
  // A snapshot carries no limits of its own, which is why the step is passed in.
  const auto verdict = records::JudgeSnapshot(step.limits, s);
  return "{" + Field("time", JsonString(s.time)) + "," + Field("note", JsonString(s.note)) + "," +
         Field("verdict", JsonString(records::VerdictWord(verdict))) + "," +
         Field("values", values + "}") + "," + Field("states", stateJson + "}") + "}";
}

std::string Steps(const records::Record& record) {
  std::string json = "[";
  for (const records::Step& step : record.steps) {
    if (json.size() > 1) json += ",";
    std::string snapshots = "[";
    for (const records::Snapshot& s : step.snapshots) {
      if (snapshots.size() > 1) snapshots += ",";
      snapshots += Snapshot(step, s);
    }
    json += "{" + Field("name", JsonString(step.name)) + "," +
            Field("verdict", JsonString(records::VerdictWord(records::JudgeStep(step)))) + "," +
            Field("limits", Limits(step.limits)) + "," + Field("snapshots", snapshots + "]") + "}";
  }
  return json + "]";
}

}  // namespace

std::string RecordMessage(std::string_view benchId, const records::Record& record) {
  const records::RecordHeader& h = record.header;
  // The first member has no comma; each later one brings its own in front.
  std::string json = "{" + Field("bench", JsonString(benchId));
  // Pointers into the record's header, so no text is copied for the table; an empty text is still
  // written under its name.
  const std::pair<std::string_view, const std::string*> texts[] = {
      {"report_number", &h.reportNumber},
      {"model", &h.model},
      {"serial", &h.serial},
      {"customer", &h.customer},
      {"operator", &h.operatorName},
      {"remarks", &h.remarks},
      {"program", &h.program},
      {"version", &h.version},
      {"started", &h.startTime},
      {"issued", &h.issueTime}};
  for (const auto& [name, text] : texts) json += "," + Field(name, JsonString(*text));
  json += "," + Field("decision_rule", JsonString(records::DecisionRule()));
  json += "," + Field("verdict", JsonString(records::VerdictWord(records::JudgeRecord(record))));
  json += "," + Field("steps", Steps(record));
  return json + "}";
}
