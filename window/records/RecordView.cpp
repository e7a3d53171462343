/*
 * Shows one record without any means to change it: the header as label rows, and below it a tree
 * of steps, snapshots and readings. Verdicts are worked out from the record while the tree is
 * built, at each of its levels and for the record as a whole. The constructor copies all it shows
 * into widgets, so the record need not outlive it.
 */
#include "window/records/RecordView.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "records/Judging.h"
#include "records/QuantityTitle.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString LimitText(const std::optional<double>& v) {
  return v ? Q(records::FigureText(*v, -1)) : QString();
}

void AddReadings(QTreeWidgetItem& parent, const records::Step& step, const records::Snapshot& s) {
  for (const records::Reading& r : s.readings) {
    // The limits are the step's and are found by label; if several share it, the last one is used.
    const records::Limit* limit = nullptr;
    for (const records::Limit& l : step.limits)
      if (l.label == r.label) limit = &l;
    // A reading without a value shows its raw state word in place of a figure.
    const QString value = r.value ? Q(records::FigureText(*r.value, r.decimals)) + " " + Q(r.unit)
                                  : QStringLiteral("未测得（%1）").arg(Q(r.state));
    auto* item = new QTreeWidgetItem(&parent, {Q(records::QuantityTitle(r.label)), value});
    // Without a limit there is nothing to judge, so the last two columns stay blank.
    if (limit == nullptr) continue;
    // A missing bound leaves its side blank: with an upper limit alone, only the right of the "…"
    // is filled.
    item->setText(2, LimitText(limit->lower) + " … " + LimitText(limit->upper));
    // Gets the optional itself, so a limited quantity that was not measured has a verdict too.
    item->setText(3, Q(records::VerdictWord(records::Judge(*limit, r.value))));
  }
}

}  // namespace

RecordView::RecordView(const records::Record& record, QWidget* parent) : QDialog(parent) {
  setObjectName("RecordView");
  const records::RecordHeader& h = record.header;
  setWindowTitle(QStringLiteral("试验记录（只读）：%1 %2").arg(Q(h.model), Q(h.serial)));
  auto* form = new QFormLayout;
  // The rows appear in this order. The labels are plain UTF-8 bytes, hence the fromUtf8() below.
  const std::pair<const char*, std::string> fields[] = {
      {"报告编号：", h.Issued() ? h.reportNumber : std::string("未签发")},
      {"产品型号：", h.model},
      {"出厂编号：", h.serial},
      {"委托单位/订单号：", h.customer},
      {"试验员：", h.operatorName},
      {"试验台：", h.benchId + "（" + h.program + " " + h.version + "，" + h.port + "）"},
      {"开始时间：", h.startTime},
      {"签发时间：", h.issueTime},
      {"备注：", h.remarks},
      {"结论：", std::string(records::VerdictWord(records::JudgeRecord(record)))}};
  for (const auto& [label, value] : fields) {
    auto* text = new QLabel(Q(value), this);
    // Lets the operator copy a number out of the window.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromUtf8(label), text);
  }
  auto* tree = new QTreeWidget(this);
  tree->setHeaderLabels({QStringLiteral("试验项目 / 快照 / 量"), QStringLiteral("读数"),
                         QStringLiteral("限值"), QStringLiteral("判定")});
  for (const records::Step& step : record.steps) {
    // Each level fills the same four columns. Steps have no reading or limit of their own, and a
    // snapshot puts its note in the reading column.
    auto* stepItem = new QTreeWidgetItem(
        tree, {Q(step.name), {}, {}, Q(records::VerdictWord(records::JudgeStep(step)))});
    for (const records::Snapshot& s : step.snapshots) {
      auto* snapshotItem = new QTreeWidgetItem(
          stepItem, {Q(s.time),
                     Q(s.note),
                     {},
                     Q(records::VerdictWord(records::JudgeSnapshot(step.limits, s)))});
      AddReadings(*snapshotItem, step, s);
    }
    // Opens the steps to show their snapshots; the readings stay folded until asked for.
    stepItem->setExpanded(true);
  }
  tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so it is rejected() that it emits.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(tree, 1);
  layout->addWidget(buttons);
  resize(760, 640);
}
