// One record, read-only: who and what was tested, and each step with its
// snapshots, readings, limits and verdicts.
#pragma once

#include <QDialog>

#include "records/Record.h"

class RecordView : public QDialog {
  Q_OBJECT

 public:
  RecordView(const records::Record& record, QWidget* parent);
};
