/*
 * Moves an offset over content that may be larger than the view and tells a delegate about it.
 * drag(), pinch() and scrollToTop() play the user's gestures; changes of position end in
 * setContentOffset(), which stores what it is given without clamping. Callers that need a position
 * in range clamp first, and settle() brings the content back after a drag.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace lumo::platform {

void ScrollView::setContentOffset(Point p, bool animated) {
  // Holds the view for the length of the call, since a delegate may drop the last reference to it.
  auto keep = weak_from_this().lock();
  offset_ = p;
  contentOffsetChanged();
  if (auto d = delegate_.get()) d->scrollViewDidScroll(*this);
  if (animated)
    if (auto d = delegate_.get()) d->scrollViewDidEndScrollingAnimation(*this);
}

Point ScrollView::minOffset() const {
  return {-inset_.left, -inset_.top};
}

Point ScrollView::maxOffset() const {
  Point mn = minOffset();
  double mx = contentSize_.width + inset_.right - frame().width();
  double my = contentSize_.height + inset_.bottom - frame().height();
  // Content 1000 high with a bottom inset of 50 in a view of 400 gives 650; content shorter than
  // the view falls back to the minimum, which keeps the range valid for std::clamp.
  return {std::max(mn.x, mx), std::max(mn.y, my)};
}

void ScrollView::scrollRectToVisible(Rect r, bool animated) {
  Point p = offset_;
  double w = frame().width(), h = frame().height();
  if (r.maxY() > p.y + h) p.y = r.maxY() - h;
  // Comes after the far edge so that the near edge wins: a view 100 high and a rectangle from 150
  // to 400 give 300 first, then 150.
  if (r.y() < p.y) p.y = r.y();
  if (r.maxX() > p.x + w) p.x = r.maxX() - w;
  if (r.x() < p.x) p.x = r.x();
  Point mn = minOffset(), mx = maxOffset();
  p.x = std::clamp(p.x, mn.x, mx.x);
  p.y = std::clamp(p.y, mn.y, mx.y);
  if (!(p == offset_)) setContentOffset(p, animated);
}

void ScrollView::settle() {
  Point mn = minOffset(), mx = maxOffset();
  Point p{std::clamp(offset_.x, mn.x, mx.x), std::clamp(offset_.y, mn.y, mx.y)};
  if (paging_) {
    double w = frame().width(), h = frame().height();
    // At width 320 an offset of 500 is 1.56 pages, rounds to 2 and lands on 640 if the range
    // reaches that far.
    if (w > 0) p.x = std::clamp(std::round(p.x / w) * w, mn.x, mx.x);
    if (h > 0 && contentSize_.height > h) p.y = std::clamp(std::round(p.y / h) * h, mn.y, mx.y);
  }
  if (!(p == offset_)) setContentOffset(p, false);
}

void ScrollView::drag(double dx, double dy, bool decelerate) {
  if (!scrollEnabled_) return;
  auto keep = weak_from_this().lock();
  dragging_ = true;
  if (auto d = delegate_.get()) d->scrollViewWillBeginDragging(*this);
  // Worked out after the delegate call, which may itself have moved the content.
  Point target{offset_.x + dx, offset_.y + dy};
  if (!bounces_) {
    Point mn = minOffset(), mx = maxOffset();
    target = {std::clamp(target.x, mn.x, mx.x), std::clamp(target.y, mn.y, mx.y)};
  }
  // Two steps so that observers see the finger move.
  Point start = offset_;
  setContentOffset({start.x + (target.x - start.x) / 2, start.y + (target.y - start.y) / 2});
  setContentOffset(target);
  dragging_ = false;
  if (auto d = delegate_.get()) d->scrollViewDidEndDragging(*this, decelerate);
  if (decelerate) {
    decelerating_ = true;
    if (auto d = delegate_.get()) d->scrollViewWillBeginDecelerating(*this);
    settle();
    decelerating_ = false;
    if (auto d = delegate_.get()) d->scrollViewDidEndDecelerating(*this);
  } else {
    settle();
  }
}

void ScrollView::setZoomScale(double s, bool animated) {
  zoom_ = std::clamp(s, minZoom_, maxZoom_);
  if (auto d = delegate_.get()) d->scrollViewDidZoom(*this);
  (void)animated;
}

void ScrollView::pinch(double scale) {
  auto keep = weak_from_this().lock();
  View* target = nullptr;
  if (auto d = delegate_.get()) target = d->viewForZoomingInScrollView(*this);
  // Without a view to zoom, the pinch ends before any zoom event is sent.
  if (!target) return;
  if (auto d = delegate_.get()) d->scrollViewWillBeginZooming(*this, target);
  setZoomScale(scale);
  if (auto d = delegate_.get()) d->scrollViewDidEndZooming(*this, target, zoom_);
}

void ScrollView::scrollToTop() {
  if (!scrollsToTop_) return;
  if (auto d = delegate_.get(); d && !d->scrollViewShouldScrollToTop(*this)) return;
  setContentOffset({offset_.x, minOffset().y}, true);
  if (auto d = delegate_.get()) d->scrollViewDidScrollToTop(*this);
}

}  // namespace lumo::platform
