// The operator log's text box: read-only, vertical scroll bar only, one
// logical line per message.
#pragma once

#include <QPlainTextEdit>
#include <string_view>

#include "display/OperatorLog.h"

class MemoBox : public QPlainTextEdit, public LogStore {
 public:
  explicit MemoBox(QWidget* parent);

  // Constant time whatever the box holds: a capped append reads it every poll.
  int LineCount() const override;
  void Clear() override;
  void AppendLine(std::string_view text) override;

 private:
  bool hasLines_ = false;  // an empty document and one empty line look alike
};
