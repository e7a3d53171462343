#include "diagnostics/ui/TraceHeader.h"

#include <QEvent>

// Set up as the tree view sets up the header it makes for itself.
TraceHeader::TraceHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setStretchLastSection(true);
}

void TraceHeader::Forget() {
  hint_ = {};
  laidOut_ = false;
}

// Titles come from the model: a new model, new or other columns, or changed
// titles all change what the header measures and shows.
void TraceHeader::setModel(QAbstractItemModel* model) {
  for (const QMetaObject::Connection& c : watched_) disconnect(c);
  watched_.clear();
  Forget();
  QHeaderView::setModel(model);
  if (model == nullptr) return;
  const auto forget = [this] { Forget(); };
  watched_ << connect(model, &QAbstractItemModel::headerDataChanged, this, forget)
           << connect(model, &QAbstractItemModel::columnsInserted, this, forget)
           << connect(model, &QAbstractItemModel::columnsRemoved, this, forget)
           << connect(model, &QAbstractItemModel::columnsMoved, this, forget)
           << connect(model, &QAbstractItemModel::layoutChanged, this, forget);
}

void TraceHeader::reset() {
  Forget();
  QHeaderView::reset();
}

QSize TraceHeader::sizeHint() const {
  if (!hint_.isValid()) hint_ = QHeaderView::sizeHint();
  return hint_;
}

// Rows added or dropped leave the sections as they are.
void TraceHeader::doItemsLayout() {
  if (laidOut_ && model() != nullptr && count() == model()->columnCount(rootIndex())) return;
  QHeaderView::doItemsLayout();
  laidOut_ = true;
}

// The view asks for this after every layout of its rows. Fitting the last
// column repaints every title, so it is done when there is something new to
// fit: another width, a column dragged, other columns, font or style.
void TraceHeader::updateGeometries() {
  if (laidOut_ && Now() == fitted_) return;
  QHeaderView::updateGeometries();
  fitted_ = Now();
}

bool TraceHeader::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LanguageChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ScreenChangeInternal:
      Forget();
      break;
    default:
      break;
  }
  return QHeaderView::event(event);
}
