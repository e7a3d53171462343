// Blocks placed down A4 pages one after the other: a new page when the next
// block does not fit, each page with its header band. The same placing runs
// twice, once to count the pages and once to draw them, so that every header
// can say how many pages there are.
#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <functional>

namespace report {

class PageFlow {
 public:
  // Draws the header of page `page` (from 1) into `band`.
  using HeaderPainter = std::function<void(QPainter&, const QRectF& band, int page)>;

  // Places on `writer`'s pages; draws with `painter`, or only measures when
  // it is null. Begins the first page.
  PageFlow(QPdfWriter& writer, QPainter* painter, HeaderPainter header);

  // Lengths on the page are in the writer's units; this many make a point.
  static constexpr double kUnitsPerPoint = 10;
  static double Pt(double points) { return points * kUnitsPerPoint; }

  QPaintDevice& Device() const { return writer_; }
  QPainter* Painter() const { return painter_; }  // null when measuring
  double Width() const { return body_.width(); }
  double PageHeight() const { return body_.height(); }
  int Pages() const { return page_; }
  bool AtPageTop() const { return y_ == 0; }

  // True when a block of `height` fits below what is placed on this page.
  bool Fits(double height) const { return y_ + height <= body_.height(); }
  // Begins a new page unless a block of `height` fits on this one; at the
  // top of a page everything goes, however tall. True when it began one.
  bool Ensure(double height);
  void NewPage();
  // The rectangle of a block of `height` at the current place, as wide as
  // the text; the place moves below it.
  QRectF Take(double height);
  void Skip(double height);

 private:
  void BeginPage();

  QPdfWriter& writer_;
  QPainter* painter_;
  HeaderPainter header_;
  QRectF body_;  // below the header band, in page coordinates
  double y_ = 0;
  int page_ = 0;
};

}  // namespace report
