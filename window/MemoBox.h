// The operator log's text box: read-only, vertical scroll bar only, one
// logical line per message.
//
// A line is appended at every transaction of every poll, so an append must
// not lay out a document: the box keeps its lines as shared strings and
// paints only the few in view, each from a cached layout of its text (the
// log repeats a handful of distinct messages). The operator can still select
// any span of text with the mouse and copy it.
#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "display/OperatorLog.h"

class LogScrollBar;

class MemoBox : public QAbstractScrollArea, public LogStore {
 public:
  explicit MemoBox(QWidget* parent);
  ~MemoBox() override;

  // Constant time whatever the box holds: a capped append reads it every poll.
  int LineCount() const override;
  void Clear() override;
  void AppendLine(std::string_view text) override;

  QString Line(int index) const { return lines_[static_cast<std::size_t>(index)]; }
  // Every line, each ended by a line break but the last.
  QString toPlainText() const;
  bool isReadOnly() const { return true; }

  // Where a selection starts or ends: a line and a character offset in it.
  struct Position {
    int line = 0;
    int column = 0;
    auto operator<=>(const Position&) const = default;
  };
  void Select(Position anchor, Position cursor);
  void SelectAll();
  QString SelectedText() const;
  void Copy() const;

  int FirstVisibleLine() const;
  // Lines whose every pixel is in view, counted from the first visible one.
  int FullyVisibleLineCount() const;
  // The line and character under a point of the viewport.
  Position PositionAt(QPoint viewportPoint);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QTextLayout& LayoutOf(const QString& text);
  std::optional<Position> MovedCursor(const QKeyEvent& event) const;
  int ShiftOf(int dy, int height);
  QRect LineRect(int index);
  int RowsOf(int line);
  int LastFirstLine();
  void UpdateScrollRange();
  void ForgetLayouts();
  QList<QTextLayout::FormatRange> SelectionIn(int line) const;
  bool HasSelection() const { return anchor_ != cursor_; }

  LogScrollBar* bar_;
  std::vector<QString> lines_;
  // The distinct texts in the box share one string and one layout each;
  // emptied with the box, or when the width or font changes.
  QHash<QString, std::shared_ptr<QTextLayout>> layouts_;
  int rowHeight_ = 0;
  Position anchor_;
  Position cursor_;
  bool selecting_ = false;
};
