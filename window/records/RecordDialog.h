// The record's fields for a new record or an open one: product model,
// serial number, customer or order, operator, remarks, and the test plan.
#pragma once

#include <QDialog>
#include <vector>

#include "records/Record.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class RecordDialog : public QDialog {
  Q_OBJECT

 public:
  RecordDialog(const records::RecordHeader& header, const std::vector<records::Plan>& plans,
               QWidget* parent);

  // The header with the fields as entered.
  records::RecordHeader Header() const;

  void accept() override;

 private:
  void OfferPlansOf(const QString& model);

  records::RecordHeader header_;
  std::vector<records::Plan> plans_;
  QLineEdit* model_;
  QLineEdit* serial_;
  QLineEdit* customer_;
  QLineEdit* operator_;
  QPlainTextEdit* remarks_;
  QComboBox* plan_;
};
