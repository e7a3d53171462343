/*
 * Turns a record into the content of its test report and has that written as a PDF.
 * ToReportContent() walks steps, snapshots and readings in their stored order, and the helpers
 * above it put each figure, limit and verdict into words. The store is asked only for what the
 * record holds as an id: the plan's name and the number of the report it replaces.
 */
#include "window/records/RecordReport.h"

#include "display/OperatorLog.h"
#include "display/Quantities.h"
#include "records/Judging.h"
#include "records/QuantityTitle.h"
#include "records/SnapshotTaker.h"
#include "records/store/RecordStore.h"
#include "report/PdfReport.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QDateTime Time(const std::string& text) {
  return QDateTime::fromString(Q(text), Qt::ISODateWithMs);
}

QString LimitText(const std::optional<double>& v) {
  return v ? Q(records::FigureText(*v, -1)) : QString();
}

// Why a quantity was not measured: its instrument's state and how old its
// last figure was.
QString StateText(const records::Reading& r) {
  // Without an age there is nothing to count from, so it reads as never received. Otherwise
  // milliseconds become seconds with one decimal: 12340 gives 12.3.
  if (r.state == "none" || !r.ageMs) return QStringLiteral("从未读到");
  return QStringLiteral("数据过时，最后读数 %1 秒前")
      .arg(QString::number(static_cast<double>(*r.ageMs) / 1000.0, 'f', 1));
}

report::ReportReading ReadingOf(const records::Step& step, const records::Reading& r) {
  report::ReportReading out;
  const QuantityInfo* info = FindQuantityInfo(r.label);
  out.instrument =
      Q(LogText::InstrumentName(static_cast<std::size_t>(records::InstrumentOfLabel(r.label))));
  // A label without an entry in the quantity table is printed as it stands.
  out.quantity = info != nullptr ? Q(info->name) : Q(r.label);
  out.unit = Q(r.unit);
  // A reading fills either the value or the state, so a figure that was not measured appears with
  // its reason.
  if (r.value)
    out.value = Q(records::FigureText(*r.value, r.decimals));
  else
    out.state = StateText(r);
  // Limits belong to the step and are matched to the reading by label. Without a match the limits
  // and the verdict stay empty; with several, the last one stands. A reading without a value is
  // passed to Judge() as well, so it too gets a verdict.
  for (const records::Limit& limit : step.limits) {
    if (limit.label != r.label) continue;
    out.lower = LimitText(records::EffectiveLower(limit));
    out.upper = LimitText(records::EffectiveUpper(limit));
    out.verdict = Q(records::VerdictWord(records::Judge(limit, r.value)));
  }
  return out;
}

// Empty when the record has no plan or the store no longer lists it.
QString PlanName(const records::Record& record, records::RecordStore& store) {
  if (!record.header.planId) return {};
  for (const records::Plan& plan : store.Plans())
    if (plan.id == *record.header.planId) return Q(plan.name);
  return {};
}

// The end of testing: the latest snapshot, or the start without any.
QDateTime TestEnded(const records::Record& record) {
  // The times are compared as text. That gives the order in time only while all of them share one
  // layout, with the largest unit first and fixed widths.
  std::string last = record.header.startTime;
  for (const records::Step& step : record.steps)
    for (const records::Snapshot& s : step.snapshots) last = std::max(last, s.time);
  return Time(last);
}

}  // namespace

report::ReportContent ToReportContent(const records::Record& record, records::RecordStore& store) {
  const records::RecordHeader& h = record.header;
  report::ReportContent c;
  c.title = QStringLiteral("试验报告");
  c.reportNumber = Q(h.reportNumber);
  // If the replaced record can't be loaded, the report is still made, with that number left empty.
  if (h.revises)
    if (const auto replaced = store.Load(*h.revises))
      c.revisionOf = Q(replaced->header.reportNumber);
  c.benchId = Q(h.benchId);
  c.program = Q(h.program);
  c.programVersion = Q(h.version);
  c.port = Q(h.port);
  c.productModel = Q(h.model);
  c.serialNumber = Q(h.serial);
  c.customer = Q(h.customer);
  c.remarks = Q(h.remarks);
  c.operatorName = Q(h.operatorName);
  c.testStarted = Time(h.startTime);
  c.testEnded = TestEnded(record);
  c.issued = Time(h.issueTime);
  c.planName = PlanName(record, store);
  c.decisionRule = Q(records::DecisionRule());
  c.overallVerdict = Q(records::VerdictWord(records::JudgeRecord(record)));
  for (const records::Step& step : record.steps) {
    report::ReportStep out{Q(step.name), Q(records::VerdictWord(records::JudgeStep(step))), {}};
    for (const records::Snapshot& s : step.snapshots) {
      report::ReportSnapshot snapshot{Time(s.time), Q(s.note), {}};
      for (const records::Reading& r : s.readings) snapshot.readings.push_back(ReadingOf(step, r));
      out.snapshots.push_back(std::move(snapshot));
    }
    c.steps.push_back(std::move(out));
  }
  return c;
}

bool WriteRecordReport(const records::Record& record, records::RecordStore& store,
                       const QString& path, QString* error) {
  // Repeats the check of the list window, so that no other caller can write a report without an
  // issue.
  if (!record.header.Issued()) {
    *error = QStringLiteral("只有已签发的试验记录才有报告。");
    return false;
  }
  const report::WriteResult result = report::WritePdfReport(ToReportContent(record, store), path);
  // The caller's error text is touched only on failure.
  if (!result.ok) *error = result.error;
  return result.ok;
}
