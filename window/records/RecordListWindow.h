// Past tests: the records found by serial number, model, date range and
// verdict; one opened read-only, its report printed again, its snapshots
// exported as CSV.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "records/Record.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QStandardItemModel;
class QTableView;
class RecordSession;

class RecordListWindow : public QWidget {
  Q_OBJECT

 public:
  explicit RecordListWindow(RecordSession& session);

  // The one list window, made or brought to the front.
  static RecordListWindow* Show(RecordSession& session);

  void Search();
  // The record of the selected row; none without a selection.
  std::optional<records::Record> Selected();
  void OpenSelected();
  void PrintSelected();
  void ExportSelected();
  bool ExportCsv(const records::Record& record, const QString& path, QString* error);

 private:
  RecordSession& session_;
  QLineEdit* serial_;
  QLineEdit* model_;
  QCheckBox* byDate_;
  QDateEdit* from_;
  QDateEdit* to_;
  QComboBox* verdict_;
  QStandardItemModel* rows_;
  QTableView* view_;
};
