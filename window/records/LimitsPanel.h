// A small window of its own beside the main one (the design's layout stays
// as it is): the open record, its current step and, for each limited
// quantity, the live figure and whether it lies within its limits, by a
// mark and a word as well as a colour. It follows the window's freshness
// checks, so a figure that is not live shows 未测得 as soon as the window
// greys it.
#pragma once

#include <QWidget>

class QLabel;
class QTableWidget;
class RecordSession;

class LimitsPanel : public QWidget {
  Q_OBJECT

 public:
  LimitsPanel(RecordSession& session, QWidget* parent);

  void Refresh();

 private:
  RecordSession& session_;
  QLabel* record_;
  QLabel* step_;
  QTableWidget* table_;
};
