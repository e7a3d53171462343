#include "diagnostics/ui/TraceDelegate.h"

#include <QPainter>

#include "diagnostics/ui/TraceModel.h"

namespace {

constexpr int kMargin = 4;
// Enough for every row in sight many times over; dropped whole when full.
constexpr qsizetype kMostPrepared = 4000;

}  // namespace

const TraceDelegate::Prepared& TraceDelegate::TextOf(const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
  const uint64_t frame = index.data(TraceModel::kFrameNumberRole).toULongLong();
  const uint64_t key = frame * TraceModel::kColumns + uint64_t(index.column());
  const bool elided = index.column() == TraceModel::kBytes;
  const int room = option.rect.width() - 2 * kMargin;
  auto found = prepared_.constFind(key);
  if (found != prepared_.cend() && (!elided || found->width == room)) return *found;
  if (prepared_.size() >= kMostPrepared) prepared_.clear();
  QString text = index.data(Qt::DisplayRole).toString();
  if (elided) text = option.fontMetrics.elidedText(text, Qt::ElideRight, room);
  Prepared p{QStaticText(text), elided ? room : -1};
  p.text.setTextFormat(Qt::PlainText);
  p.text.setPerformanceHint(QStaticText::AggressiveCaching);
  p.text.prepare(QTransform(), option.font);
  return *prepared_.insert(key, p);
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
  const QSizeF size = p.text.size();
  const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
  const qreal x = align.testFlag(Qt::AlignRight) ? option.rect.right() - kMargin - size.width()
                                                 : option.rect.left() + kMargin;
  const qreal y = option.rect.top() + (option.rect.height() - size.height()) / 2;
  painter->save();
  painter->setClipRect(option.rect);
  painter->setFont(option.font);
  painter->setPen(pen);
  painter->drawStaticText(QPointF(x, y), p.text);
  painter->restore();
}
