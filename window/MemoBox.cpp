#include "window/MemoBox.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace {

// The text's distance from the box's edges, as a text document keeps it.
constexpr int kMargin = 4;
// More distinct texts than the log's catalogue can make: past this the
// layouts are dropped and rebuilt as lines come into view.
constexpr qsizetype kMaxLayouts = 256;

// Tall enough for the log's texts, which mix the window's font with the
// fallback font of the Chinese characters.
int RowHeightFor(const QFont& font, const QPaintDevice* device) {
  QTextLayout sample(QStringLiteral("串口设备掉线！ COM1"), font, device);
  sample.beginLayout();
  QTextLine line = sample.createLine();
  line.setLeadingIncluded(true);
  line.setLineWidth(1e6);
  sample.endLayout();
  return std::max(QFontMetrics(font).lineSpacing(), static_cast<int>(std::ceil(line.height())));
}

}  // namespace

// With a line appended at every transaction the range grows all the time,
// but the handle moves by a pixel only every few dozen lines: the bar
// repaints when what it shows changes, not at every change of its range.
class LogScrollBar : public QScrollBar {
 public:
  explicit LogScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    setObjectName("MemoScrollBar");
  }

  // An append changes the range and then the value; the state in between
  // (the handle one line short of the end) is never to be painted.
  void BeginBatch() { batch_ = true; }
  void EndBatch() {
    batch_ = false;
    if (Current() != painted_) update();
  }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QScrollBar::event(event);
    // The style paints every pixel of the bar (groove, arrows, handle), so
    // nothing beneath it needs painting first; polishing by the style clears
    // the attribute, so it is set once the style is done.
    if (event->type() == QEvent::Polish) setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
  }
  void sliderChange(SliderChange change) override {
    const bool moved = change == SliderValueChange || change == SliderRangeChange;
    if (moved && (batch_ || Current() == painted_)) return;
    QScrollBar::sliderChange(change);
  }
  void paintEvent(QPaintEvent* event) override {
    painted_ = Current();
    QScrollBar::paintEvent(event);
  }

 private:
  struct Look {
    QRect handle;
    bool atMinimum = false;  // the arrows are drawn disabled at the ends
    bool atMaximum = false;
    bool operator==(const Look&) const = default;
  };
  Look Current() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    return {handle, value() == minimum(), value() == maximum()};
  }
  Look painted_;
  bool batch_ = false;
};

MemoBox::MemoBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("Memo");
  setFocusPolicy(Qt::StrongFocus);
  bar_ = new LogScrollBar(this);
  setVerticalScrollBar(bar_);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  rowHeight_ = RowHeightFor(font(), viewport());
}

MemoBox::~MemoBox() = default;

int MemoBox::LineCount() const {
  return static_cast<int>(lines_.size());
}

QString MemoBox::toPlainText() const {
  QString text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += lines_[i];
  }
  return text;
}

void MemoBox::Clear() {
  lines_.clear();
  anchor_ = cursor_ = {};
  selecting_ = false;
  ForgetLayouts();
  UpdateScrollRange();
  viewport()->update();
}

void MemoBox::AppendLine(std::string_view text) {
  const bool followEnd = bar_->value() == bar_->maximum();
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // A repeated message shares the text already held.
  const auto known = layouts_.constFind(line);
  lines_.push_back(known != layouts_.constEnd() ? known.key() : line);
  bar_->BeginBatch();
  UpdateScrollRange();
  // Scrolled back, the operator reads older lines: the new one is below the view.
  if (followEnd) {
    bar_->setValue(bar_->maximum());  // a move shifts the lines in view (scrollContentsBy)
    viewport()->update(LineRect(LineCount() - 1));
  }
  bar_->EndBatch();
}

// ---- layout --------------------------------------------------------------------

QTextLayout& MemoBox::LayoutOf(const QString& text) {
  const auto found = layouts_.constFind(text);
  if (found != layouts_.constEnd()) return **found;
  if (layouts_.size() >= kMaxLayouts) layouts_.clear();
  auto layout = std::make_shared<QTextLayout>(text, font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  const double width = std::max(1, viewport()->width() - 2 * kMargin);
  layout->beginLayout();
  int row = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLeadingIncluded(true);
    line.setLineWidth(width);
    line.setPosition(QPointF(0, row++ * rowHeight_));
  }
  layout->endLayout();
  return **layouts_.insert(text, std::move(layout));
}

int MemoBox::RowsOf(int line) {
  return std::max(1, LayoutOf(lines_[static_cast<std::size_t>(line)]).lineCount());
}

// The first line shown when the last one just fits in view.
int MemoBox::LastFirstLine() {
  const int room = viewport()->height() - kMargin;
  int used = 0;
  for (int i = LineCount() - 1; i >= 0; --i) {
    used += RowsOf(i) * rowHeight_;
    if (used > room) return std::min(i + 1, LineCount() - 1);
  }
  return 0;
}

void MemoBox::UpdateScrollRange() {
  QScrollBar* bar = verticalScrollBar();
  const int before = bar->value();
  {
    // The bar is always shown, so a new range changes nothing in the box's
    // layout; told of it, the scroll area would queue a re-layout of its
    // children at every appended line. Only a value moved by the new range
    // is passed on.
    const QSignalBlocker quiet(bar);
    bar->setRange(0, LastFirstLine());
  }
  if (bar->value() != before) emit bar->valueChanged(bar->value());
  bar->setPageStep(std::max(1, (viewport()->height() - kMargin) / std::max(1, rowHeight_)));
}

void MemoBox::ForgetLayouts() {
  layouts_.clear();
}

int MemoBox::FirstVisibleLine() const {
  return verticalScrollBar()->value();
}

int MemoBox::FullyVisibleLineCount() const {
  auto* self = const_cast<MemoBox*>(this);  // measuring fills the layout cache only
  const int room = viewport()->height() - kMargin;
  int used = 0;
  int count = 0;
  for (int i = FirstVisibleLine(); i < LineCount(); ++i) {
    used += self->RowsOf(i) * rowHeight_;
    if (used > room) break;
    ++count;
  }
  return count;
}

void MemoBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  QScrollBar* bar = verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  ForgetLayouts();  // the lines wrap at the new width
  UpdateScrollRange();
  if (atEnd) bar->setValue(bar->maximum());
}

void MemoBox::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  rowHeight_ = RowHeightFor(font(), viewport());
  ForgetLayouts();
  UpdateScrollRange();
  viewport()->update();
}

// The lines in view keep their pixels as they move: the view below the top
// margin is shifted, and only what comes into sight is painted (at every
// append the log moves by a line, and painting every line in view anew was
// a third of a poll cycle's drawing).
void MemoBox::scrollContentsBy(int /*dx*/, int dy) {
  const QRect lines(0, kMargin, viewport()->width(), viewport()->height() - kMargin);
  const int shift = ShiftOf(dy, lines.height());
  if (shift == 0) return viewport()->update();
  viewport()->scroll(0, shift, lines);
}

// How far the lines move when the first visible line moves by `dy` lines
// (positive: down); 0 when they all leave the view, or the lines that moved
// are gone (the log was cleared).
int MemoBox::ShiftOf(int dy, int height) {
  const int now = FirstVisibleLine();
  const int before = now + dy;
  const int from = std::min(now, before);
  const int to = std::max(now, before);
  if (from < 0 || to > LineCount()) return 0;
  int moved = 0;
  for (int i = from; i < to; ++i) {
    moved += RowsOf(i) * rowHeight_;
    if (moved >= height) return 0;
  }
  return dy < 0 ? -moved : moved;
}

// Where line `index` stands in the view; empty above it.
QRect MemoBox::LineRect(int index) {
  if (index < FirstVisibleLine()) return {};
  int y = kMargin;
  for (int i = FirstVisibleLine(); i < index && y < viewport()->height(); ++i)
    y += RowsOf(i) * rowHeight_;
  return {0, y, viewport()->width(), RowsOf(index) * rowHeight_};
}

// ---- painting ------------------------------------------------------------------

QList<QTextLayout::FormatRange> MemoBox::SelectionIn(int line) const {
  if (!HasSelection()) return {};
  const Position from = std::min(anchor_, cursor_);
  const Position to = std::max(anchor_, cursor_);
  if (line < from.line || line > to.line) return {};
  const int start = line == from.line ? from.column : 0;
  const int end = line == to.line ? to.column : static_cast<int>(Line(line).size());
  if (end <= start) return {};
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  QTextLayout::FormatRange range;
  range.start = start;
  range.length = end - start;
  range.format.setBackground(palette().brush(group, QPalette::Highlight));
  range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
  return {range};
}

void MemoBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const QRect area = event->rect();
  int y = kMargin;
  for (int i = FirstVisibleLine(); i < LineCount() && y <= area.bottom(); ++i) {
    QTextLayout& layout = LayoutOf(Line(i));
    const int height = std::max(1, layout.lineCount()) * rowHeight_;
    if (y + height > area.top()) layout.draw(&painter, QPointF(kMargin, y), SelectionIn(i));
    y += height;
  }
}

// ---- selection -----------------------------------------------------------------

MemoBox::Position MemoBox::PositionAt(QPoint point) {
  int y = kMargin;
  for (int i = FirstVisibleLine(); i < LineCount(); ++i) {
    QTextLayout& layout = LayoutOf(Line(i));
    const int height = std::max(1, layout.lineCount()) * rowHeight_;
    if (point.y() < y + height) {
      if (layout.lineCount() == 0) return {i, 0};
      const int row = std::clamp((point.y() - y) / rowHeight_, 0, layout.lineCount() - 1);
      return {i, layout.lineAt(row).xToCursor(point.x() - kMargin)};
    }
    y += height;
  }
  if (lines_.empty()) return {};
  return {LineCount() - 1, static_cast<int>(lines_.back().size())};
}

void MemoBox::Select(Position anchor, Position cursor) {
  auto valid = [this](Position p) {
    if (lines_.empty()) return Position{};
    p.line = std::clamp(p.line, 0, LineCount() - 1);
    p.column = std::clamp(p.column, 0, static_cast<int>(Line(p.line).size()));
    return p;
  };
  anchor_ = valid(anchor);
  cursor_ = valid(cursor);
  viewport()->update();
}

void MemoBox::SelectAll() {
  if (lines_.empty()) return;
  Select({0, 0}, {LineCount() - 1, static_cast<int>(lines_.back().size())});
}

QString MemoBox::SelectedText() const {
  if (!HasSelection()) return {};
  const Position from = std::min(anchor_, cursor_);
  const Position to = std::max(anchor_, cursor_);
  QString text;
  for (int i = from.line; i <= to.line; ++i) {
    const QString line = Line(i);
    const int start = i == from.line ? from.column : 0;
    const int end = i == to.line ? to.column : static_cast<int>(line.size());
    if (i > from.line) text += QLatin1Char('\n');
    text += line.mid(start, end - start);
  }
  return text;
}

void MemoBox::Copy() const {
  if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

void MemoBox::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  if (event == QKeySequence::Copy) {
    Copy();
  } else if (event == QKeySequence::SelectAll) {
    SelectAll();
  } else if (event == QKeySequence::MoveToStartOfDocument) {
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
  } else if (event == QKeySequence::MoveToEndOfDocument) {
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
  } else if (const std::optional<Position> to = MovedCursor(*event)) {
    Select(anchor_, *to);  // the anchor stays; without a selection it is the cursor
  } else {
    QAbstractScrollArea::keyPressEvent(event);  // arrows and pages scroll
    return;
  }
  event->accept();
}

// Where Shift with an arrow, Home or End takes the selection's moving end:
// a character, a line up or down, the start or end of the line.
std::optional<MemoBox::Position> MemoBox::MovedCursor(const QKeyEvent& event) const {
  if (lines_.empty()) return std::nullopt;
  Position p = cursor_;
  const auto length = [this](int line) { return static_cast<int>(Line(line).size()); };
  if (event.matches(QKeySequence::SelectNextChar)) {
    if (p.column < length(p.line)) {
      ++p.column;
    } else if (p.line + 1 < LineCount()) {
      p = {p.line + 1, 0};
    }
  } else if (event.matches(QKeySequence::SelectPreviousChar)) {
    if (p.column > 0) {
      --p.column;
    } else if (p.line > 0) {
      p = {p.line - 1, length(p.line - 1)};
    }
  } else if (event.matches(QKeySequence::SelectNextLine)) {
    if (p.line + 1 < LineCount()) p = {p.line + 1, std::min(p.column, length(p.line + 1))};
  } else if (event.matches(QKeySequence::SelectPreviousLine)) {
    if (p.line > 0) p = {p.line - 1, std::min(p.column, length(p.line - 1))};
  } else if (event.matches(QKeySequence::SelectStartOfLine)) {
    p.column = 0;
  } else if (event.matches(QKeySequence::SelectEndOfLine)) {
    p.column = length(p.line);
  } else {
    return std::nullopt;
  }
  return p;
}

void MemoBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const Position at = PositionAt(event->position().toPoint());
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  Select(extend ? anchor_ : at, at);
  selecting_ = true;
}

void MemoBox::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return QAbstractScrollArea::mouseMoveEvent(event);
  QPoint at = event->position().toPoint();
  // Dragging past the edges scrolls the lines beyond them into view.
  QScrollBar* bar = verticalScrollBar();
  if (at.y() < 0) bar->setValue(bar->value() - 1);
  if (at.y() > viewport()->height()) bar->setValue(bar->value() + 1);
  at.setY(std::clamp(at.y(), 0, viewport()->height()));
  Select(anchor_, PositionAt(at));
}

void MemoBox::mouseReleaseEvent(QMouseEvent* event) {
  if (!selecting_ || event->button() != Qt::LeftButton)
    return QAbstractScrollArea::mouseReleaseEvent(event);
  selecting_ = false;
  QClipboard* clipboard = QApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

// Selects the word under the pointer, as text boxes do.
void MemoBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || lines_.empty())
    return QAbstractScrollArea::mouseDoubleClickEvent(event);
  const Position at = PositionAt(event->position().toPoint());
  const QString line = Line(at.line);
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
  words.setPosition(at.column);
  const int start = words.isAtBoundary() ? at.column : static_cast<int>(words.toPreviousBoundary());
  words.setPosition(at.column);
  const int end = static_cast<int>(words.toNextBoundary());
  Select({at.line, std::max(0, start)}, {at.line, end < 0 ? static_cast<int>(line.size()) : end});
  selecting_ = false;
}

void MemoBox::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  connect(copy, &QAction::triggered, this, [this] { Copy(); });
  menu.addSeparator();
  QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(!lines_.empty());
  connect(all, &QAction::triggered, this, [this] { SelectAll(); });
  menu.exec(event->globalPos());
}

// A selection's colours follow the focus, as in any text box.
void MemoBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (HasSelection()) viewport()->update();
}

void MemoBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  if (HasSelection()) viewport()->update();
}
