// Judging readings against a step's limits. The rule, stated once in the
// plan and in the report (DecisionRule): a reading at a limit passes; a guard
// band narrows the limits by its width; measurement uncertainty is not
// taken into account otherwise. A quantity that was not measured (its
// instrument not live) is 未测得, never 合格.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "records/Record.h"

namespace records {

// Worst first when combined: one failing quantity fails its snapshot, step
// and record; one not measured leaves them 未测得 unless something failed.
// None: nothing was limited.
enum class Verdict : uint8_t { None, Pass, NotMeasured, Fail };

std::string_view VerdictWord(Verdict verdict);  // 合格 / 不合格 / 未测得 / 无限值
// The word read back; None for anything else.
Verdict VerdictFromWord(std::string_view word);

std::string_view DecisionRule();

// The limits as they judge: narrowed by the guard band.
std::optional<double> EffectiveLower(const Limit& limit);
std::optional<double> EffectiveUpper(const Limit& limit);

Verdict Judge(const Limit& limit, std::optional<double> value);
Verdict Combine(Verdict a, Verdict b);

// The reading of `label` in a snapshot; null when it holds none.
const Reading* FindReading(const Snapshot& snapshot, std::string_view label);

Verdict JudgeSnapshot(std::span<const Limit> limits, const Snapshot& snapshot);
// Every snapshot counts; a step with limits but no snapshot is 未测得.
Verdict JudgeStep(const Step& step);
Verdict JudgeRecord(const Record& record);

}  // namespace records
