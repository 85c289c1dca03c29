#pragma once
// The load-more footer under a train list: a label and a spinner hung below the last row; a pull
// of 44 points past the end reads "松开即可加载...", less reads "上拉加载更多..."; while a page
// loads the list opens 44 points over it and it reads "加载中..." by a turning spinner. What a
// load sends and when the list has more is the screen's.
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "shell/lists/RefreshTableView.h"

namespace lumo {

class TrainLoadFooter {
 public:
  static constexpr double kPullToLoad = 44;
  static constexpr double kFooterSlideSeconds = 0.3;

  // `table`: the screen's list member; empty until the screen's view has loaded.
  explicit TrainLoadFooter(const std::shared_ptr<RefreshTableView>& table) : table_(table) {}

  // How far the bottom of the visible area is past the end of the list.
  double pullDistance() const;

  // Hangs the footer, `width` wide, under the list's content (once).
  void add(double width);
  void remove();

  // The list opens over the footer, which shows it is loading.
  void start();
  // The list closes over the footer; its label and spinner settle afterwards unless `owner` (the
  // screen holding this footer) is gone by then.
  void stop(const std::weak_ptr<const void>& owner);
  // The end of that closing: the label reads "上拉加载更多..." and the spinner stops.
  void stopLoadingComplete();

  // The finger on the list.
  void beginDragging();
  void scrolled();
  // The finger lets go: whether that asks for the next page. `busy`: the screen cannot load now.
  bool endDragging(bool busy);
  // The terminal's pull: whether it asks for the next page; when not, the list's own load-more
  // mark follows the footer.
  bool acceptLoadMore(RefreshTableView& table, bool busy) const;

  bool isLoading() const { return isLoading_; }
  bool isDragging() const { return isDragging_; }
  platform::View* view() const { return view_.get(); }
  platform::Label* label() const { return label_.get(); }
  platform::ActivityIndicatorView* spinner() const { return spinner_.get(); }

 private:
  const std::shared_ptr<RefreshTableView>& table_;
  bool isLoading_ = false, isDragging_ = false;
  std::shared_ptr<platform::View> view_;
  std::shared_ptr<platform::Label> label_;
  std::shared_ptr<platform::ActivityIndicatorView> spinner_;
};

}  // namespace lumo
