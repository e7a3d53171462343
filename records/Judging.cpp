#include "records/Judging.h"

#include <algorithm>
#include <cmath>

namespace records {

namespace {

// Limits are typed as decimals and readings are decimal counts: a reading
// that equals a limit (or a limit narrowed by a guard band) in decimals may
// differ from it in the last bits of a double. Such a difference is no
// distance and must not fail a reading at its limit.
bool AtLeast(double value, double limit) {
  return value >= limit - 1e-9 * std::max(1.0, std::fabs(limit));
}

}  // namespace

std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return "合格";
    case Verdict::Fail:
      return "不合格";
    case Verdict::NotMeasured:
      return "未测得";
    case Verdict::None:
      break;
  }
  return "无限值";
}

Verdict VerdictFromWord(std::string_view word) {
  for (Verdict v : {Verdict::Pass, Verdict::Fail, Verdict::NotMeasured})
    if (VerdictWord(v) == word) return v;
  return Verdict::None;
}

std::string_view DecisionRule() {
  return "判定规则：读数等于限值时判为合格；除试验方案给出的保护带（限值按其宽度向内收窄）外，"
         "不考虑测量不确定度；试验时未实时测得的量判为未测得。";
}

std::optional<double> EffectiveLower(const Limit& limit) {
  if (!limit.lower) return std::nullopt;
  return *limit.lower + limit.guardBand;
}

std::optional<double> EffectiveUpper(const Limit& limit) {
  if (!limit.upper) return std::nullopt;
  return *limit.upper - limit.guardBand;
}

Verdict Judge(const Limit& limit, std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return Verdict::NotMeasured;
  if (const auto lower = EffectiveLower(limit); lower && !AtLeast(*value, *lower))
    return Verdict::Fail;
  if (const auto upper = EffectiveUpper(limit); upper && !AtLeast(-*value, -*upper))
    return Verdict::Fail;
  return Verdict::Pass;
}

Verdict Combine(Verdict a, Verdict b) {
  return std::max(a, b);
}

const Reading* FindReading(const Snapshot& snapshot, std::string_view label) {
  const auto found = std::find_if(snapshot.readings.begin(), snapshot.readings.end(),
                                  [label](const Reading& r) { return r.label == label; });
  return found == snapshot.readings.end() ? nullptr : &*found;
}

Verdict JudgeSnapshot(std::span<const Limit> limits, const Snapshot& snapshot) {
  Verdict verdict = Verdict::None;
  for (const Limit& limit : limits) {
    const Reading* reading = FindReading(snapshot, limit.label);
    verdict = Combine(verdict, Judge(limit, reading ? reading->value : std::nullopt));
  }
  return verdict;
}

Verdict JudgeStep(const Step& step) {
  if (step.limits.empty()) return Verdict::None;
  if (step.snapshots.empty()) return Verdict::NotMeasured;
  Verdict verdict = Verdict::None;
  for (const Snapshot& s : step.snapshots)
    verdict = Combine(verdict, JudgeSnapshot(step.limits, s));
  return verdict;
}

Verdict JudgeRecord(const Record& record) {
  Verdict verdict = Verdict::None;
  for (const Step& step : record.steps) verdict = Combine(verdict, JudgeStep(step));
  return verdict;
}

}  // namespace records
