/*
 * Connects the main window's actions to the record session. A triggered action goes through
 * TopLevel::Run, which calls its Ask method from the event loop; that method runs a modal dialog
 * and hands the answer to the session or its store. The snapshot is the exception and calls the
 * session directly. When something is missing, some methods still call the session so that it
 * reports the reason itself. The limits panel is created on first use and kept.
 */
#include "window/records/RecordActions.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include "window/TFormMain.h"
#include "window/TopLevel.h"
#include "window/records/LimitsPanel.h"
#include "window/records/PlanDialog.h"
#include "window/records/RecordDialog.h"
#include "window/records/RecordSession.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// "12  KYN28-12  SN-0001  2026-12-17T09:00  RM4620-01-20261217-003"
QString RecordItem(const records::RecordHeader& h) {
  // The id is filled in first, then the three texts in one call, so a "%3" inside a model name is
  // not taken for a placeholder.
  QString text = QStringLiteral("%1  %2  %3  %4")
                     .arg(h.id)
                     .arg(Q(h.model), Q(h.serial), Q(h.startTime.substr(0, 16)));
  if (h.Issued()) text += "  " + Q(h.reportNumber);
  return text;
}

}  // namespace

RecordActions::RecordActions(RecordSession& session) : QObject(&session), session_(session) {
  TFormMain& form = session.Form();
  snapshot_ = Add(&form, QStringLiteral("拍快照"), nullptr);
  snapshot_->setShortcut(Qt::Key_F9);
  // The snapshot itself opens no dialog: it runs at once, even between
  // two polls of a cycle, so the moment the operator chose is the one kept.
  connect(snapshot_, &QAction::triggered, &session_, [this] { session_.TakeSnapshot(); });
  record_ = Add(&form, QStringLiteral("试验记录…"), &RecordActions::AskRecord);
  record_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  // A shortcut works through the widget its action is added to; being the form's child is not
  // enough.
  for (QAction* action : {snapshot_, record_}) {
    action->setShortcutVisibleInContextMenu(true);
    form.addAction(action);
  }
  auto* menu = new QMenu(&form);
  menu->setFont(form.font());
  menu->addAction(Add(menu, QStringLiteral("新建试验记录…"), &RecordActions::AskNewRecord));
  menu->addAction(Add(menu, QStringLiteral("继续试验记录…"), &RecordActions::AskResume));
  menu->addAction(Add(menu, QStringLiteral("新试验项目…"), &RecordActions::AskStep));
  menu->addAction(Add(menu, QStringLiteral("快照备注…"), &RecordActions::AskNote));
  menu->addAction(Add(menu, QStringLiteral("限值面板"), &RecordActions::ShowPanel));
  menu->addSeparator();
  menu->addAction(Add(menu, QStringLiteral("签发试验记录…"), &RecordActions::AskIssue));
  menu->addAction(Add(menu, QStringLiteral("修订已签发的记录…"), &RecordActions::AskRevise));
  menu->addSeparator();
  menu->addAction(Add(menu, QStringLiteral("新建试验方案…"), &RecordActions::AskPlan));
  QAction* list = menu->addAction(QStringLiteral("记录列表…"));
  // The signal is posted like the other actions, so a receiver may open a dialog from it.
  connect(list, &QAction::triggered, this,
          [this] { TopLevel::Run(this, [this] { emit recordListRequested(); }); });
  // The form gets a single action that carries the whole menu, which makes it a submenu wherever
  // the form's actions are listed.
  auto* more = new QAction(QStringLiteral("试验记录操作"), &form);
  more->setMenu(menu);
  form.addAction(more);
}

RecordActions::~RecordActions() {
  // The panel is the form's child but refers to the session, so it is deleted here and not left to
  // the form. If the form has already deleted it, the QPointer is null and nothing happens.
  delete panel_.data();
}

// Creates an action owned by `owner`. With a null `ask` it is left unconnected, for the caller to
// wire up.
QAction* RecordActions::Add(QObject* owner, const QString& text, void (RecordActions::*ask)()) {
  auto* action = new QAction(text, owner);
  if (ask != nullptr)
    connect(action, &QAction::triggered, this,
            [this, ask] { TopLevel::Run(this, [this, ask] { (this->*ask)(); }); });
  return action;
}

void RecordActions::AskRecord() {
  const records::Record* current = session_.Current();
  // Without an open record the same shortcut starts a new one.
  if (current == nullptr) {
    AskNewRecord();
    return;
  }
  RecordDialog dialog(current->header, session_.Store().Plans(), &session_.Form());
  // The dialog edits its own header; the record changes only through Edit, and Cancel leaves it
  // alone.
  if (dialog.exec() == QDialog::Accepted) session_.Edit(dialog.Header());
}

void RecordActions::AskNewRecord() {
  // Model, operator and plan are carried over from the open record; the other fields, such as the
  // serial number, start at their defaults because they belong to one device.
  records::RecordHeader header;
  if (const records::Record* current = session_.Current()) {
    header.model = current->header.model;  // the next device is often of the same model
    header.operatorName = current->header.operatorName;
    header.planId = current->header.planId;
  }
  RecordDialog dialog(header, session_.Store().Plans(), &session_.Form());
  if (dialog.exec() != QDialog::Accepted) return;
  // If the record was begun and its plan has steps, the operator goes straight on to the first
  // one. AskStep can be called directly, as this method already runs from the event loop.
  if (session_.Begin(dialog.Header()) && !session_.RemainingPlanSteps().empty()) AskStep();
}

void RecordActions::AskResume() {
  const auto id =
      PickRecord(false, QStringLiteral("继续试验记录"), QStringLiteral("没有未签发的试验记录。"),
                 QStringLiteral("未签发的记录："));
  if (id) session_.Resume(*id);
}

// With a plan, its steps not yet begun come first (their limits with
// them); any other name begins a step without limits.
void RecordActions::AskStep() {
  if (!session_.HasRecord()) {
    session_.BeginStep({}, {});  // says what is missing
    return;
  }
  // Held as a local list, so the names offered and the limits looked up afterwards come from the
  // same state even though the dialog runs an event loop in between.
  const std::vector<records::PlanStep> remaining = session_.RemainingPlanSteps();
  QStringList names;
  for (const records::PlanStep& step : remaining) names << Q(step.name);
  bool ok = false;
  // The list is editable, so a name outside the plan can be typed; with no steps left it is simply
  // an empty field.
  const QString name = QInputDialog::getItem(&session_.Form(), QStringLiteral("新试验项目"),
                                             QStringLiteral("试验项目："), names, 0, true, &ok)
                           .trimmed();
  if (!ok || name.isEmpty()) return;
  std::vector<records::Limit> limits;
  // The dialog returns just the text, so the limits are found again by name. A typed name equal to
  // a remaining step's name gets that step's limits too.
  for (const records::PlanStep& step : remaining)
    if (Q(step.name) == name) limits = step.limits;
  session_.BeginStep(name.toStdString(), std::move(limits));
}

void RecordActions::AskNote() {
  const records::Step* step = session_.CurrentStep();
  // A note belongs to the current step's latest snapshot, so there must be a step and it must have
  // a snapshot.
  if (step == nullptr || step->snapshots.empty()) {
    session_.SetLatestNote({});  // says what is missing
    return;
  }
  bool ok = false;
  const QString note = QInputDialog::getMultiLineText(
      &session_.Form(), QStringLiteral("快照备注"),
      QStringLiteral("快照 %1 的备注：").arg(step->snapshots.back().id),
      Q(step->snapshots.back().note), &ok);
  // `ok` tells Cancel from an emptied text: confirming an empty field sets an empty note.
  if (ok) session_.SetLatestNote(note.trimmed().toStdString());
}

void RecordActions::AskPlan() {
  const records::Record* current = session_.Current();
  // The open record's model is offered as a start; without a record the field is empty.
  PlanDialog dialog(current ? Q(current->header.model) : QString(), &session_.Form());
  if (dialog.exec() != QDialog::Accepted) return;
  QString error;
  // accept has checked the entries already; this second call fetches the plan, while the dialog's
  // widgets still exist.
  const auto plan = dialog.Plan(&error);
  if (!plan) return;
  // The store keeps the reason for a failure in LastError, which is shown to the operator; the log
  // line below is written only after a successful save.
  if (!session_.Store().SavePlan(*plan)) {
    QMessageBox::warning(&session_.Form(), dialog.windowTitle(),
                         QStringLiteral("试验方案未保存：") + session_.Store().LastError());
    return;
  }
  session_.Form().AppendLog(
      QStringLiteral("试验方案已保存：%1 %2").arg(Q(plan->model), Q(plan->name)).toStdString());
}

void RecordActions::AskIssue() {
  const records::Record* current = session_.Current();
  if (current == nullptr) {
    session_.Issue();  // says what is missing
    return;
  }
  const auto answer = QMessageBox::question(
      &session_.Form(), QStringLiteral("签发试验记录"),
      QStringLiteral("签发 %1 %2 的试验记录？签发后记录不能再修改，更正只能另建修订。")
          .arg(Q(current->header.model), Q(current->header.serial)));
  // Issuing cannot be taken back, so any answer other than Yes leaves the record open.
  if (answer == QMessageBox::Yes) session_.Issue();
}

void RecordActions::AskRevise() {
  const auto id =
      PickRecord(true, QStringLiteral("修订已签发的记录"), QStringLiteral("没有已签发的试验记录。"),
                 QStringLiteral("要更正的记录："));
  if (id) session_.Revise(*id);
}

// Newest last and preselected; each item starts with its record's id, so no
// two read alike.
std::optional<int64_t> RecordActions::PickRecord(bool issued, const QString& title,
                                                 const QString& none, const QString& prompt) {
  // The two lists run in parallel, so a position in one is valid in the other. With unissued
  // records 3 and 8 and an issued 5, a call for unissued ones gives the ids 3 and 8 and preselects
  // position 1.
  QStringList items;
  std::vector<int64_t> ids;
  for (const records::RecordHeader& h : session_.Store().Headers()) {
    if (h.Issued() != issued) continue;
    items << RecordItem(h);
    ids.push_back(h.id);
  }
  if (items.isEmpty()) {
    QMessageBox::information(&session_.Form(), title, none);
    return std::nullopt;
  }
  bool ok = false;
  const QString item = QInputDialog::getItem(&session_.Form(), title, prompt, items,
                                             static_cast<int>(items.size()) - 1, false, &ok);
  if (!ok) return std::nullopt;
  // The list is not editable, so the returned text is one of the items and indexOf finds it.
  return ids[static_cast<std::size_t>(items.indexOf(item))];
}

void RecordActions::ShowPanel() {
  // Closing the panel merely hides it, so a later call shows the same one again; a new one is made
  // when there is none yet or it has been deleted.
  if (panel_.isNull()) panel_ = new LimitsPanel(session_, &session_.Form());
  panel_->show();
  panel_->raise();
}
