/*
 * Holds the one open record and keeps it in step with the store. Changes go to the store first;
 * most then read the record back through Load(), which also sets the plan and the title and emits
 * changed(). TakeSnapshot() and SetLatestNote() update the copy in memory instead, once the store
 * has accepted the change. Failures go through Fail(), which keeps the text for LastError() and
 * logs it. The form feeds the snapshot taker as a reading observer for as long as the session
 * lives.
 */
#include "window/records/RecordSession.h"

#include <QDateTime>
#include <QDir>
#include <cstdio>

#include "display/OperatorLog.h"
#include "records/Judging.h"
#include "window/LocalTime.h"
#include "window/TFormMain.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString Now() {
  return RecordingTimeText(QDateTime::currentDateTime());
}

}  // namespace

// The title is kept before any record is added to it, so that ShowTitle() can rebuild or restore
// it.
RecordSession::RecordSession(TFormMain& form, SessionContext context)
    : form_(form), context_(std::move(context)), baseTitle_(form.windowTitle()) {
  form_.AddReadingObserver(&taker_);
}

RecordSession::~RecordSession() {
  // The form holds a plain pointer to taker_, so it must be withdrawn before that member is
  // destroyed. The form therefore has to outlive the session.
  form_.RemoveReadingObserver(&taker_);
}

records::RecordStore::Access RecordSession::OpenStore(const QString& path) {
  QString message;
  const auto access = store_.Open(path, &message);
  if (access == records::RecordStore::Access::Closed)
    message += QStringLiteral("试验记录功能不可用，读数照常。");
  if (!message.isEmpty()) {
    Log(message);
    std::fputs((message + '\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  }
  return access;
}

// The step added last is the current one. The pointer leads into record_, so it must not be kept
// across Load() or CloseRecord().
const records::Step* RecordSession::CurrentStep() const {
  if (!record_ || record_->steps.empty()) return nullptr;
  return &record_->steps.back();
}

std::vector<records::PlanStep> RecordSession::RemainingPlanSteps() const {
  std::vector<records::PlanStep> remaining;
  if (!plan_) return remaining;
  for (const records::PlanStep& step : plan_->steps) {
    // Steps are matched by name alone. With a plan of A, B and C and a record that has begun B, A
    // and C remain; plan steps that share a name drop out together.
    const bool begun =
        record_ && std::any_of(record_->steps.begin(), record_->steps.end(),
                               [&](const records::Step& s) { return s.name == step.name; });
    if (!begun) remaining.push_back(step);
  }
  return remaining;
}

// Returns false so that a caller can report and leave in one statement.
bool RecordSession::Fail(const QString& text) {
  lastError_ = text;
  Log(text);
  return false;
}

void RecordSession::Log(const QString& text) {
  form_.AppendLog(text.toStdString());
}

bool RecordSession::Load(int64_t recordId) {
  // Loaded into a local first, so a failure leaves the open record and its plan as they were.
  auto record = store_.Load(recordId);
  if (!record) return Fail(QStringLiteral("试验记录无法读取：") + store_.LastError());
  record_ = std::move(record);
  // The previous record's plan must not linger when this one has none, or one that the store
  // doesn't list.
  plan_.reset();
  if (record_->header.planId)
    for (records::Plan& plan : store_.Plans())
      if (plan.id == *record_->header.planId) plan_ = std::move(plan);
  ShowTitle();
  emit changed();
  return true;
}

bool RecordSession::Begin(records::RecordHeader header) {
  header.benchId = context_.benchId.toStdString();
  header.program = context_.program.toStdString();
  header.version = context_.version.toStdString();
  // The port is asked for at this moment, as it can change while the program runs; an empty
  // function gives an empty text.
  header.port = context_.port ? context_.port().toStdString() : std::string{};
  header.startTime = Now().toStdString();
  const auto id = store_.CreateRecord(header);
  if (!id) return Fail(QStringLiteral("试验记录未建立：") + store_.LastError());
  // Read back by its new id, so that memory holds the record as stored.
  if (!Load(*id)) return false;
  Log(QStringLiteral("试验记录已建立：%1 %2").arg(Q(header.model), Q(header.serial)));
  return true;
}

bool RecordSession::Resume(int64_t recordId) {
  if (!Load(recordId)) return false;
  Log(QStringLiteral("继续试验记录：%1 %2")
          .arg(Q(record_->header.model), Q(record_->header.serial)));
  return true;
}

bool RecordSession::Edit(const records::RecordHeader& header) {
  if (!store_.UpdateRecord(header))
    return Fail(QStringLiteral("试验记录未修改：") + store_.LastError());
  // Loading by the header's id also makes the edited record the current one.
  return Load(header.id);
}

void RecordSession::CloseRecord() {
  record_.reset();
  plan_.reset();
  ShowTitle();
  emit changed();
}

bool RecordSession::BeginStep(const std::string& name, std::vector<records::Limit> limits) {
  if (!record_)
    return Fail(QStringLiteral("没有打开的试验记录：请先新建或继续一个记录（Ctrl+R）。"));
  if (!store_.AddStep(record_->header.id, {0, name, std::move(limits), {}}))
    return Fail(QStringLiteral("试验项目未建立：") + store_.LastError());
  // The reload brings in the new step with its stored id, which TakeSnapshot() needs.
  if (!Load(record_->header.id)) return false;
  Log(QStringLiteral("试验项目：%1").arg(Q(name)));
  return true;
}

// Has no time and is not stored.
records::Snapshot RecordSession::LiveSnapshot() const {
  return taker_.Take(form_.Freshness(), form_.FreshnessNow(), {});
}

// Call it only with a current step, and after the snapshot has joined that step: the count in the
// line is the number of snapshots, the new one included.
QString RecordSession::SnapshotLine(const records::Snapshot& snapshot, int64_t id) const {
  const records::Step& step = *CurrentStep();
  QString line = QStringLiteral("快照 %1 已保存（%2，第 %3 个）")
                     .arg(id)
                     .arg(Q(step.name))
                     .arg(step.snapshots.size());
  QStringList missing;
  for (Instrument i : records::NotMeasuredInstruments(snapshot))
    missing << Q(LogText::InstrumentName(static_cast<std::size_t>(i)));
  if (!missing.isEmpty()) line += QStringLiteral("；未测得：") + missing.join(QStringLiteral("、"));
  const records::Verdict verdict = records::JudgeSnapshot(step.limits, snapshot);
  // Verdict::None adds nothing to the line.
  if (verdict != records::Verdict::None)
    line += QStringLiteral("；判定：") + Q(records::VerdictWord(verdict));
  return line;
}

std::optional<int64_t> RecordSession::TakeSnapshot() {
  if (!record_) {
    Fail(QStringLiteral("没有打开的试验记录：请先新建或继续一个记录（Ctrl+R）。"));
    return std::nullopt;
  }
  if (CurrentStep() == nullptr) {
    Fail(QStringLiteral("没有试验项目：请先新建试验项目。"));
    return std::nullopt;
  }
  // The states every output shows at this moment, up to the clock.
  form_.CheckFreshness();
  const records::Snapshot snapshot =
      taker_.Take(form_.Freshness(), form_.FreshnessNow(), Now().toStdString());
  // Stored before it enters the record or the log, so the operator never sees a snapshot confirmed
  // that was not saved.
  const auto id = store_.AddSnapshot(CurrentStep()->id, snapshot);
  if (!id) {
    Fail(QStringLiteral("快照未保存：") + store_.LastError());
    return std::nullopt;
  }
  record_->steps.back().snapshots.push_back(snapshot);
  // The snapshot was taken without its database id; SetLatestNote() needs it to address the row.
  record_->steps.back().snapshots.back().id = *id;
  Log(SnapshotLine(snapshot, *id));
  emit changed();
  return id;
}

bool RecordSession::SetLatestNote(const std::string& note) {
  const records::Step* step = CurrentStep();
  if (step == nullptr || step->snapshots.empty()) return Fail(QStringLiteral("还没有快照。"));
  if (!store_.SetSnapshotNote(step->snapshots.back().id, note))
    return Fail(QStringLiteral("备注未保存：") + store_.LastError());
  record_->steps.back().snapshots.back().note = note;
  Log(QStringLiteral("快照 %1 的备注已保存").arg(step->snapshots.back().id));
  return true;
}

std::optional<std::string> RecordSession::Issue() {
  if (!record_) {
    Fail(QStringLiteral("没有打开的试验记录。"));
    return std::nullopt;
  }
  // Copied out because CloseRecord() destroys the record before the signal is sent.
  const int64_t id = record_->header.id;
  const auto number = store_.Issue(id, QDate::currentDate().toString("yyyyMMdd").toStdString(),
                                   Now().toStdString());
  if (!number) {
    Fail(QStringLiteral("试验记录未签发：") + store_.LastError());
    return std::nullopt;
  }
  // Judged from the record as stored. If this load fails, the record is issued all the same and
  // only the verdict in the log line stays empty.
  const auto issued = store_.Load(id);
  const QString verdict =
      issued ? Q(records::VerdictWord(records::JudgeRecord(*issued))) : QString();
  Log(QStringLiteral("试验记录已签发：报告编号 %1，结论：%2").arg(Q(*number), verdict));
  // Closed first, so that receivers of issued() find no open record. The signal needs this->
  // because the local variable of the same name hides it.
  CloseRecord();
  emit this->issued(id);
  return number;
}

bool RecordSession::Revise(int64_t issuedId) {
  const auto id = store_.Revise(issuedId, Now().toStdString());
  if (!id) return Fail(QStringLiteral("修订记录未建立：") + store_.LastError());
  if (!Load(*id)) return false;
  // Loaded only for its report number; Load() has already made the revision the current record.
  const auto original = store_.Load(issuedId);
  Log(QStringLiteral("修订记录已建立，修订报告 %1")
          .arg(original ? Q(original->header.reportNumber) : QString()));
  return true;
}

// The open record's model and serial number stand in the title bar, where
// the operator looks for which window is which.
void RecordSession::ShowTitle() {
  if (!record_) {
    form_.setWindowTitle(baseTitle_);
    return;
  }
  form_.setWindowTitle(QStringLiteral("%1 — 试验记录：%2 %3")
                           .arg(baseTitle_, Q(record_->header.model), Q(record_->header.serial)));
}
