#include "diagnostics/ui/TraceDelegate.h"

#include <QFontMetricsF>
#include <QPainter>

#include "diagnostics/ui/TraceModel.h"
#include "window/TextWidths.h"

namespace {

constexpr int kMargin = 4;
// Enough for every row in sight many times over; dropped whole when full.
constexpr qsizetype kMostPrepared = 4000;
// The repeated texts are a few dozen; the rest are times and bytes that
// never repeat.
constexpr qsizetype kMostShared = 512;

}  // namespace

const TraceDelegate::Prepared& TraceDelegate::TextOf(const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
  bool newFont = false;
  TextWidths& widths = widths_.Of(option.font, &newFont);
  if (newFont) {  // texts prepared and cut in another font would stand wrong
    cells_.clear();
    texts_.clear();
    line_ = {};
  }
  const uint64_t frame = index.data(TraceModel::kFrameNumberRole).toULongLong();
  const uint64_t key = frame * TraceModel::kColumns + uint64_t(index.column());
  const bool elided = index.column() == TraceModel::kBytes;
  const int room = option.rect.width() - 2 * kMargin;
  auto found = cells_.constFind(key);
  if (found != cells_.cend() && (!elided || found->width == room)) return *found;
  if (cells_.size() >= kMostPrepared) cells_.clear();
  QString text = index.data(Qt::DisplayRole).toString();
  if (elided) text = ElidedBytes(text, option.fontMetrics, widths, room);
  const int width = elided ? room : -1;
  // A text of figures (a time, the bytes, a number) is drawn from the width
  // tables: laying out each new time and bytes as a static text would cost a
  // fifth of a refresh, and they never repeat.
  if (TextWidths::AllFigures(text)) return *cells_.insert(key, {text, widths.Of(text), {}, width});
  return *cells_.insert(key, Prepared{{}, 0, Shared(text, option.font), width});
}

// Bytes are cut from the table of character widths, where the font metrics
// would cut them. Should the font lack its own ellipsis, the font metrics
// cut them, given only their beginning up to two characters past the first
// that no longer fits: the cut (which leaves room for the "...") falls well
// inside it, and it is shaped the same there, each character with its right
// neighbour.
QString TraceDelegate::ElidedBytes(const QString& text, const QFontMetrics& metrics,
                                   TextWidths& widths, int room) {
  if (const std::optional<QString> cut = widths.ElidedRight(text, room)) return *cut;
  const qsizetype fitting = widths.FittingLength(text, room);
  const QString beginning = fitting < 0 ? text : text.left(fitting + 2);
  return metrics.elidedText(beginning, Qt::ElideRight, room);
}

QStaticText TraceDelegate::Shared(const QString& text, const QFont& font) const {
  auto found = texts_.constFind(text);
  if (found != texts_.cend()) return *found;
  if (texts_.size() >= kMostShared) texts_.clear();
  QStaticText prepared(text);
  prepared.setTextFormat(Qt::PlainText);
  prepared.setPerformanceHint(QStaticText::AggressiveCaching);
  prepared.prepare(QTransform(), font);
  return *texts_.insert(text, prepared);
}

const TraceDelegate::Line& TraceDelegate::LineOf(const QFont& font) const {
  if (line_.height < 0)
    line_ = {Shared(QStringLiteral("0"), font).size().height(), QFontMetricsF(font).ascent()};
  return line_;
}

void TraceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QVariant background = index.data(Qt::BackgroundRole);
  if (selected) {
    painter->fillRect(option.rect, option.palette.highlight());
  } else if (background.canConvert<QBrush>()) {
    painter->fillRect(option.rect, background.value<QBrush>());
  }
  const QVariant foreground = index.data(Qt::ForegroundRole);
  QColor pen = option.palette.color(QPalette::Text);
  if (selected) {
    pen = option.palette.color(QPalette::HighlightedText);
  } else if (foreground.canConvert<QBrush>()) {
    pen = foreground.value<QBrush>().color();
  }
  const Prepared& p = TextOf(option, index);
  const bool figures = !p.figures.isEmpty();
  // Placed as the static text of either kind would stand: its box centred
  // in the cell's height, its baseline the font's ascent below the box's top.
  const Line& line = LineOf(option.font);
  const QSizeF size = figures ? QSizeF(p.advance, line.height) : p.text.size();
  const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
  const qreal x = align.testFlag(Qt::AlignRight) ? option.rect.right() - kMargin - size.width()
                                                 : option.rect.left() + kMargin;
  const qreal y = option.rect.top() + (option.rect.height() - size.height()) / 2;
  painter->save();
  painter->setClipRect(option.rect);
  painter->setFont(option.font);
  painter->setPen(pen);
  const QPointF baseline(x, y + line.ascent);
  if (!figures || !widths_.Of(option.font).Draw(*painter, baseline, p.figures)) {
    painter->drawStaticText(QPointF(x, y), figures ? Shared(p.figures, option.font) : p.text);
  }
  painter->restore();
}
