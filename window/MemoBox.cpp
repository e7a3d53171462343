#include "window/MemoBox.h"

#include <QScrollBar>
#include <QTextCursor>

MemoBox::MemoBox(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("Memo");
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(false);
}

int MemoBox::LineCount() const {
  return hasLines_ ? blockCount() : 0;
}

void MemoBox::Clear() {
  clear();
  hasLines_ = false;
}

void MemoBox::AppendLine(std::string_view text) {
  QScrollBar* bar = verticalScrollBar();
  const bool followEnd = bar->value() == bar->maximum();
  QTextCursor cursor(document());
  // One edit: the box lays out and repaints once per line, not once for the
  // new block and again for its text; inside it, moving to the end costs no
  // layout of the blocks passed on the way.
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  if (hasLines_) cursor.insertBlock();
  cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  cursor.endEditBlock();
  hasLines_ = true;
  // Keep the newest line in view unless the operator has scrolled back.
  if (followEnd) bar->setValue(bar->maximum());
}
