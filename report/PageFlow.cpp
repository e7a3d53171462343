/*
 * Keeps a running height y_ down the current page and hands out rectangles below it, starting a
 * page when asked for more room than is left. Measuring and drawing move y_ and the page count
 * alike; only the writer's page break and the header need a painter.
 */
#include "report/PageFlow.h"

#include <QPageLayout>
#include <algorithm>

namespace report {

namespace {

constexpr double kHeaderBandPoints = 30;

}  // namespace

PageFlow::PageFlow(QPdfWriter& writer, QPainter* painter, HeaderPainter header)
    : writer_(writer), painter_(painter), header_(std::move(header)) {
  // Only the size is used, as the painter's origin is already the corner inside the margins.
  const QRect paintable = writer.pageLayout().paintRectPixels(writer.resolution());
  body_ = QRectF(0, Pt(kHeaderBandPoints), paintable.width(),
                 paintable.height() - Pt(kHeaderBandPoints));
  BeginPage();
}

bool PageFlow::Ensure(double height) {
  if (AtPageTop() || Fits(height)) return false;
  NewPage();
  return true;
}

void PageFlow::NewPage() {
  // The writer opens its first page itself, so the constructor calls BeginPage alone.
  if (painter_) writer_.newPage();
  BeginPage();
}

QRectF PageFlow::Take(double height) {
  const QRectF block(body_.left(), body_.top() + y_, body_.width(), height);
  y_ += height;
  return block;
}

void PageFlow::Skip(double height) {
  // Space above a block is dropped at the top of a page.
  if (AtPageTop()) return;
  // A gap stops at the bottom edge and never begins a page.
  y_ = std::min(y_ + height, body_.height());
}

void PageFlow::BeginPage() {
  ++page_;
  y_ = 0;
  if (painter_) header_(*painter_, QRectF(0, 0, body_.width(), body_.top()), page_);
}

}  // namespace report
