#pragma once
// A scroll view: content size, offset and inset, paging, zoom, and the drag and deceleration
// events a user's finger causes (drag()).
#include <memory>
#include <optional>

#include "platform/ui/View.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class ScrollView;

class ScrollViewDelegate : public Weakable {
 public:
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  // scrollViewDidEndDragging:willDecelerate:
  virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
  virtual void scrollViewDidScrollToTop(ScrollView&) {}
  // viewForZoomingInScrollView: null means the view does not zoom.
  virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView&, View*) {}
  virtual void scrollViewDidZoom(ScrollView&) {}
  // scrollViewDidEndZooming:withView:atScale:
  virtual void scrollViewDidEndZooming(ScrollView&, View*, double scale) {}
};

enum class ScrollIndicatorStyle { Default, Black, White };

class ScrollView : public View {
 public:
  using View::View;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s) { contentSize_ = s; }
  Point contentOffset() const { return offset_; }
  // Moves the content; scrollViewDidScroll, and when animated scrollViewDidEndScrollingAnimation.
  void setContentOffset(Point p, bool animated = false);
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(EdgeInsets e) { inset_ = e; }
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(EdgeInsets e) { indicatorInsets_ = e; }

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e) { scrollEnabled_ = e; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return bounceV_; }
  void setAlwaysBounceVertical(bool b) { bounceV_ = b; }
  bool alwaysBounceHorizontal() const { return bounceH_; }
  void setAlwaysBounceHorizontal(bool b) { bounceH_ = b; }
  bool showsVerticalScrollIndicator() const { return showsV_; }
  void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsH_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
  ScrollIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
  void setIndicatorStyle(ScrollIndicatorStyle s) { indicatorStyle_ = s; }
  bool delaysContentTouches() const { return delaysTouches_; }
  void setDelaysContentTouches(bool d) { delaysTouches_ = d; }
  bool canCancelContentTouches() const { return cancelTouches_; }
  void setCanCancelContentTouches(bool c) { cancelTouches_ = c; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }

  double zoomScale() const { return zoom_; }
  void setZoomScale(double s, bool animated = false);
  double minimumZoomScale() const { return minZoom_; }
  void setMinimumZoomScale(double s) { minZoom_ = s; }
  double maximumZoomScale() const { return maxZoom_; }
  void setMaximumZoomScale(double s) { maxZoom_ = s; }
  bool bouncesZoom() const { return bouncesZoom_; }
  void setBouncesZoom(bool b) { bouncesZoom_ = b; }

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  ScrollViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(ScrollViewDelegate* d) { delegate_.reset(d); }

  // Offsets the content can rest at (inset included).
  Point minOffset() const;
  Point maxOffset() const;
  // Scrolls the least needed to show the rectangle (content coordinates).
  void scrollRectToVisible(Rect r, bool animated);
  // The visible part of the content.
  Rect visibleRect() const { return Rect(offset_, frame().size); }

  // A user's drag by (dx, dy) points of content movement (positive dy reveals content further
  // down). willBeginDragging, scrolls (past the ends when the view bounces), didEndDragging,
  // then with `decelerate` willBeginDecelerating / didEndDecelerating; the content comes back
  // within its range (snapped to a page when paging) either way.
  void drag(double dx, double dy, bool decelerate = false);
  // A user's pinch to `scale` (clamped): willBeginZooming, didZoom, didEndZooming.
  void pinch(double scale);
  // A tap on the status bar.
  void scrollToTop();

  std::string kind() const override { return "scroll"; }

 protected:
  // Called after every offset change, before the delegate hears of it (tables load cells).
  virtual void contentOffsetChanged() {}
  void settle();

 private:
  Size contentSize_;
  Point offset_;
  EdgeInsets inset_, indicatorInsets_;
  bool paging_ = false, scrollEnabled_ = true, bounces_ = true, bounceV_ = false, bounceH_ = false;
  bool showsV_ = true, showsH_ = true, delaysTouches_ = true, cancelTouches_ = true, scrollsToTop_ = true;
  ScrollIndicatorStyle indicatorStyle_ = ScrollIndicatorStyle::Default;
  double zoom_ = 1, minZoom_ = 1, maxZoom_ = 1;
  bool bouncesZoom_ = true;
  bool dragging_ = false, decelerating_ = false;
  WeakRef<ScrollViewDelegate> delegate_;
};

}  // namespace lumo::platform
