/*
 * Lets the operator enter a test plan as table rows and turns them into steps with limits. AddRow
 * prepares a row with a quantity selector, and Plan reads the table from top to bottom, merging
 * neighbouring rows of the same step name and stopping at the first row that does not hold. accept
 * runs Plan as a check and keeps the dialog open with the message on failure; the caller runs Plan
 * again after closing to get the result.
 */
#include "window/records/PlanDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "display/Quantities.h"
#include "records/Judging.h"
#include "records/QuantityTitle.h"

namespace {

enum Column { kStep, kQuantity, kLower, kUpper, kGuard, kColumns };

// A limit as typed: empty is none; a decimal comma is taken as a point.
bool ParseLimit(const QString& text, std::optional<double>& value) {
  // "1,5" is read as 1.5. When the conversion fails `value` has been overwritten all the same, so
  // the caller must drop it.
  const QString t = text.trimmed().replace(',', '.');
  if (t.isEmpty()) {
    value.reset();
    return true;
  }
  bool ok = false;
  value = t.toDouble(&ok);
  return ok;
}

QString CellText(const QTableWidget& table, int row, int column) {
  // A cell that was never filled has no item at all; it counts as empty text.
  const QTableWidgetItem* item = table.item(row, column);
  return item == nullptr ? QString() : item->text();
}

}  // namespace

PlanDialog::PlanDialog(const QString& model, QWidget* parent) : QDialog(parent) {
  setObjectName("PlanDialog");
  setWindowTitle(QStringLiteral("新建试验方案"));
  model_ = new QLineEdit(model, this);
  name_ = new QLineEdit(this);
  table_ = new QTableWidget(0, kColumns, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("试验项目"), QStringLiteral("量"),
                                     QStringLiteral("下限"), QStringLiteral("上限"),
                                     QStringLiteral("保护带")});
  table_->horizontalHeader()->setSectionResizeMode(kQuantity, QHeaderView::Stretch);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("产品型号："), model_);
  form->addRow(QStringLiteral("方案名称："), name_);
  auto* add = new QPushButton(QStringLiteral("添加一行"), this);
  auto* remove = new QPushButton(QStringLiteral("删除所选行"), this);
  connect(add, &QPushButton::clicked, this, &PlanDialog::AddRow);
  // Without a current row the index is -1, which removeRow ignores.
  connect(remove, &QPushButton::clicked, this, [this] { table_->removeRow(table_->currentRow()); });
  auto* rowButtons = new QHBoxLayout;
  rowButtons->addWidget(add);
  rowButtons->addWidget(remove);
  rowButtons->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &PlanDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PlanDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(table_);
  layout->addLayout(rowButtons);
  layout->addWidget(new QLabel(
      QString::fromUtf8(records::DecisionRule().data(), qsizetype(records::DecisionRule().size())),
      this));
  // The last layout item is the label just added, so this has to come before the buttons are
  // added.
  layout->itemAt(layout->count() - 1)->widget()->setProperty("wordWrap", true);
  layout->addWidget(buttons);
  // The dialog opens with one row ready to fill in.
  AddRow();
  resize(720, 460);
}

void PlanDialog::AddRow() {
  const int row = table_->rowCount();
  table_->insertRow(row);
  // The step name is carried over from the row above, since several limits of one step need the
  // same name on neighbouring rows.
  if (row > 0) table_->setItem(row, kStep, new QTableWidgetItem(CellText(*table_, row - 1, kStep)));
  auto* quantity = new QComboBox(table_);
  // This entry has no item data, which is how Plan recognises a row without a limit.
  quantity->addItem(QStringLiteral("（无限值）"));
  for (const QuantityInfo& info : AllQuantityInfos()) {
    const std::string unit(info.unit);
    QString title = QString::fromStdString(records::QuantityTitle(info.label));
    if (!unit.empty()) title += QStringLiteral(" (%1)").arg(QString::fromStdString(unit));
    // The data is the quantity's label, not the title shown; Plan stores it in the limit, where it
    // serves to find the reading.
    quantity->addItem(title, QString::fromUtf8(info.label.data(), qsizetype(info.label.size())));
  }
  table_->setCellWidget(row, kQuantity, quantity);
  table_->setCurrentCell(row, kStep);
}

// Reads the widgets without changing them, so it can be called repeatedly. `error` must point to a
// string; it is written only on failure.
std::optional<records::Plan> PlanDialog::Plan(QString* error) const {
  records::Plan plan;
  plan.model = model_->text().trimmed().toStdString();
  plan.name = name_->text().trimmed().toStdString();
  if (plan.model.empty() || plan.name.empty()) {
    *error = QStringLiteral("请填写产品型号和方案名称。");
    return std::nullopt;
  }
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QString step = CellText(*table_, row, kStep).trimmed();
    if (step.isEmpty()) {
      *error = QStringLiteral("第 %1 行没有试验项目。").arg(row + 1);
      return std::nullopt;
    }
    // Compared with the last step alone: rows A, A, B give step A with the limits of two rows,
    // then step B.
    if (plan.steps.empty() || plan.steps.back().name != step.toStdString())
      plan.steps.push_back({step.toStdString(), {}});
    // The cast relies on AddRow, which puts a combo box into every row it inserts.
    const auto* quantity = static_cast<QComboBox*>(table_->cellWidget(row, kQuantity));
    // The step has been added by now, so a row without a quantity still counts as a step; what it
    // has in the limit columns is not read.
    if (!quantity->currentData().isValid()) continue;
    records::Limit limit{quantity->currentData().toString().toStdString(), {}, {}, 0};
    std::optional<double> guard;
    // An empty guard band is accepted and becomes 0 below; a negative one is refused.
    if (!ParseLimit(CellText(*table_, row, kLower), limit.lower) ||
        !ParseLimit(CellText(*table_, row, kUpper), limit.upper) ||
        !ParseLimit(CellText(*table_, row, kGuard), guard) || (guard && *guard < 0)) {
      *error = QStringLiteral("第 %1 行的限值不是数。").arg(row + 1);
      return std::nullopt;
    }
    limit.guardBand = guard.value_or(0);
    const auto lower = records::EffectiveLower(limit);
    const auto upper = records::EffectiveUpper(limit);
    // The bounds are compared with the guard band applied: 9.5 to 10.5 with a band of 0.6 leaves
    // 10.1 to 9.9 and is refused. Equal bounds pass, and one bound alone is enough.
    if ((!limit.lower && !limit.upper) || (lower && upper && *lower > *upper)) {
      *error = QStringLiteral("第 %1 行：需要下限或上限，且（减去保护带后）下限不大于上限。")
                   .arg(row + 1);
      return std::nullopt;
    }
    plan.steps.back().limits.push_back(std::move(limit));
  }
  // Each row either adds to a step or ends the method, so this is reached with no steps only when
  // the table has no rows.
  if (plan.steps.empty()) {
    *error = QStringLiteral("方案至少要有一个试验项目。");
    return std::nullopt;
  }
  return plan;
}

void PlanDialog::accept() {
  QString error;
  if (!Plan(&error)) {
    QMessageBox::warning(this, windowTitle(), error);
    return;
  }
  // The base class closes the dialog with Accepted, so callers that see Accepted have a plan that
  // passed the check.
  QDialog::accept();
}
