/*
 * Edits a copy of a record's header in a form. The constructor fills the inputs from the header,
 * and every change of the model text rebuilds the plan list, so that it offers only the plans of
 * that model. Header() then lays the inputs over the stored copy, so what has no input here, such
 * as the id, comes back unchanged.
 */
#include "window/records/RecordDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

RecordDialog::RecordDialog(const records::RecordHeader& header,
                           const std::vector<records::Plan>& plans, QWidget* parent)
    : QDialog(parent), header_(header), plans_(plans) {
  setObjectName("RecordDialog");
  setWindowTitle(header.id == 0 ? QStringLiteral("新建试验记录") : QStringLiteral("试验记录"));
  model_ = new QLineEdit(Q(header.model), this);
  model_->setObjectName("model");
  serial_ = new QLineEdit(Q(header.serial), this);
  serial_->setObjectName("serial");
  customer_ = new QLineEdit(Q(header.customer), this);
  customer_->setObjectName("customer");
  operator_ = new QLineEdit(Q(header.operatorName), this);
  operator_->setObjectName("operator");
  remarks_ = new QPlainTextEdit(Q(header.remarks), this);
  remarks_->setObjectName("remarks");
  remarks_->setTabChangesFocus(true);
  plan_ = new QComboBox(this);
  plan_->setObjectName("plan");
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("产品型号："), model_);
  form->addRow(QStringLiteral("出厂编号："), serial_);
  form->addRow(QStringLiteral("委托单位/订单号："), customer_);
  form->addRow(QStringLiteral("试验员："), operator_);
  form->addRow(QStringLiteral("备注："), remarks_);
  form->addRow(QStringLiteral("试验方案："), plan_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &RecordDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &RecordDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(model_, &QLineEdit::textChanged, this, &RecordDialog::OfferPlansOf);
  // The model's text was set before the signal was connected, so the first list has to be filled
  // by hand.
  OfferPlansOf(model_->text());
  resize(460, sizeHint().height());
}

// The plans of the model typed in, the record's own one chosen.
void RecordDialog::OfferPlansOf(const QString& model) {
  // Read before clear(), which would drop the operator's choice.
  const QVariant chosen = plan_->currentData();
  plan_->clear();
  // This row carries no data; Header() takes the invalid QVariant as "no plan".
  plan_->addItem(QStringLiteral("（不用试验方案）"));
  for (const records::Plan& plan : plans_) {
    if (Q(plan.model) != model.trimmed()) continue;
    plan_->addItem(Q(plan.name), QVariant::fromValue(static_cast<qlonglong>(plan.id)));
    const bool own = header_.planId && *header_.planId == plan.id;
    // A count of 2 means the first matching plan has just joined the "no plan" row, so it is the
    // default. A later match replaces it: with plans 3 and 7 and the record's own plan 7, row 1 is
    // chosen first, then row 2.
    if (own || (chosen.isValid() && chosen.toLongLong() == plan.id) || plan_->count() == 2)
      plan_->setCurrentIndex(plan_->count() - 1);
  }
}

records::RecordHeader RecordDialog::Header() const {
  records::RecordHeader h = header_;
  h.model = model_->text().trimmed().toStdString();
  h.serial = serial_->text().trimmed().toStdString();
  h.customer = customer_->text().trimmed().toStdString();
  h.operatorName = operator_->text().trimmed().toStdString();
  h.remarks = remarks_->toPlainText().trimmed().toStdString();
  const QVariant plan = plan_->currentData();
  h.planId = plan.isValid() ? std::optional<int64_t>(plan.toLongLong()) : std::nullopt;
  return h;
}

// Returning without the base call keeps the dialog open with its entries. Text of spaces alone
// counts as blank, since Header() would trim it to nothing.
void RecordDialog::accept() {
  if (model_->text().trimmed().isEmpty() || serial_->text().trimmed().isEmpty() ||
      operator_->text().trimmed().isEmpty()) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("请填写产品型号、出厂编号和试验员。"));
    return;
  }
  QDialog::accept();
}
