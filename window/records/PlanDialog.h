// A new test plan for a product model: its steps in order, one row per
// limit (a row without a quantity is a step without limits). A step's rows
// follow each other under the same name.
#pragma once

#include <QDialog>
#include <optional>

#include "records/Record.h"

class QLineEdit;
class QTableWidget;

class PlanDialog : public QDialog {
  Q_OBJECT

 public:
  PlanDialog(const QString& model, QWidget* parent);

  // The plan as entered; empty with `error` set when it does not hold.
  std::optional<records::Plan> Plan(QString* error) const;

  void accept() override;

 private:
  void AddRow();

  QLineEdit* model_;
  QLineEdit* name_;
  QTableWidget* table_;
};
