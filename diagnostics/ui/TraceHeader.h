// The trace's column titles. The view lays itself out again at every
// refresh that adds rows, and a plain header would follow it: fit its
// stretched last column again, repaint, and forget its size hint, so that
// every refresh shaped and drew all seven titles again. What the header shows
// depends on the columns, their titles, the font and the style, not on the
// rows: it is measured and laid out again only when one of those changes.
// Its own resizing (a column dragged, the view narrowed by its scroll bar)
// is left to QHeaderView.
#pragma once

#include <QHeaderView>
#include <QList>
#include <QMetaObject>
#include <QSize>

class TraceHeader final : public QHeaderView {
 public:
  explicit TraceHeader(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  QSize sizeHint() const override;
  void doItemsLayout() override;
  void reset() override;

 protected:
  bool event(QEvent* event) override;
  void updateGeometries() override;

 private:
  void Forget();

  // What fitting the sections to the header's width depends on.
  struct Fit {
    int width = -1;
    int length = -1;
    int count = -1;
    bool operator==(const Fit&) const = default;
  };
  Fit Now() const { return {width(), length(), count()}; }

  mutable QSize hint_;    // invalid until asked after a change
  bool laidOut_ = false;  // since the last change of columns, titles, font or style
  Fit fitted_;            // as the sections were last fitted
  QList<QMetaObject::Connection> watched_;
};
