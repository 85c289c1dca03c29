#include "travel/train/TrainLoadFooter.h"

#include <algorithm>

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kPullMoreText = "上拉加载更多...";
constexpr const char* kReleaseText = "松开即可加载...";
constexpr const char* kLoadingText = "加载中...";
// The footer label changes its text in a short animation while the list is pulled.
constexpr double kLabelChangeSeconds = 0.2;

}  // namespace

double TrainLoadFooter::pullDistance() const {
  // A list shorter than its frame ends at the frame's bottom: only a pull past that counts, not
  // the empty space below a short list.
  const double end = std::max(table_->contentSize().height, table_->frame().height());
  return table_->contentOffset().y + table_->frame().height() - end;
}

void TrainLoadFooter::add(double width) {
  if (view_) return;
  view_ = std::make_shared<View>(Rect(0, table_->contentSize().height - 5, width, table_->frame().height()));
  view_->setOutletName("loadFooterView");
  view_->setAutoresizingMask(FlexibleWidth);
  label_ = std::make_shared<Label>(Rect(0, 0, 320, 44));
  label_->setOutletName("loadLabel");
  label_->setFont(Font::system(13));
  label_->setBackgroundColor(Color::clear());
  label_->setTextAlignment(TextAlignment::Center);
  spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
  spinner_->setFrame(Rect(20, 12, 20, 20));
  spinner_->setHidesWhenStopped(true);
  view_->addSubview(label_);
  view_->addSubview(spinner_);
  table_->addSubview(view_);
}

void TrainLoadFooter::remove() {
  if (!view_) return;
  view_->removeFromSuperview();
  view_.reset();
  label_.reset();
  spinner_.reset();
}

void TrainLoadFooter::start() {
  isLoading_ = true;
  table_->setLoadingMore(true);
  View::animate(kFooterSlideSeconds, [this] {
    EdgeInsets inset = table_->contentInset();
    inset.bottom = kPullToLoad;
    table_->setContentInset(inset);
    if (label_) label_->setText(kLoadingText);
    if (spinner_) spinner_->startAnimating();
  });
}

void TrainLoadFooter::stop(const std::weak_ptr<const void>& owner) {
  isLoading_ = false;
  // No list (views not loaded or let go): nothing to close over.
  if (!table_) return;
  table_->setLoadingMore(false);
  // The list closes over the footer first; the footer's label and spinner settle when it has.
  View::animate(
      kFooterSlideSeconds,
      [this] {
        EdgeInsets inset = table_->contentInset();
        inset.bottom = 0;
        table_->setContentInset(inset);
      },
      [owner, this](bool) {
        // A screen gone by the end of the closing took this footer with it: nothing to settle.
        if (owner.lock()) stopLoadingComplete();
      });
}

void TrainLoadFooter::stopLoadingComplete() {
  if (label_) label_->setText(kPullMoreText);
  if (spinner_) spinner_->stopAnimating();
}

void TrainLoadFooter::beginDragging() {
  if (isLoading_) return;
  isDragging_ = true;
}

void TrainLoadFooter::scrolled() {
  if (!isDragging_ || !label_) return;
  const double pull = pullDistance();
  if (pull <= 0) return;
  // The label says a let-go loads exactly when it does: from 44 points on.
  const char* text = pull >= kPullToLoad ? kReleaseText : kPullMoreText;
  View::animate(kLabelChangeSeconds, [label = label_, text] { label->setText(text); });
}

bool TrainLoadFooter::endDragging(bool busy) {
  isDragging_ = false;
  return !isLoading_ && !busy && pullDistance() >= kPullToLoad;
}

bool TrainLoadFooter::acceptLoadMore(RefreshTableView& table, bool busy) const {
  if (isLoading_ || busy) {
    table.setLoadingMore(isLoading_);
    return false;
  }
  return true;
}

}  // namespace lumo
