#pragma once
// A table with pull-to-refresh at its top and load-more at its bottom: a refresh delegate hears
// the two gestures, and each has an indicator that the screen switches off when the page came.
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Weak.h"

namespace lumo {

class RefreshTableView;

class RefreshTableViewDelegate : public platform::Weakable {
 public:
  // The user pulled the top down past the header.
  virtual void refreshTableViewDidTriggerRefresh(RefreshTableView&) {}
  // The user pulled the bottom up past the footer.
  virtual void refreshTableViewDidTriggerLoadMore(RefreshTableView&) {}
};

class RefreshTableView : public platform::TableView {
 public:
  static constexpr const char* kPullText = "下拉可以刷新";
  static constexpr const char* kRefreshingText = "正在刷新...";
  static constexpr const char* kLoadMoreText = "上拉加载更多";
  static constexpr const char* kLoadingMoreText = "正在加载...";

  using platform::TableView::TableView;

  RefreshTableViewDelegate* refreshDelegate() const { return refreshDelegate_.get(); }
  void setRefreshDelegate(RefreshTableViewDelegate* d) { refreshDelegate_.reset(d); }

  bool isRefreshing() const { return refreshing_; }
  void setRefreshing(bool on) { refreshing_ = on; }
  bool isLoadingMore() const { return loadingMore_; }
  void setLoadingMore(bool on) { loadingMore_ = on; }
  const std::optional<platform::WallTime>& lastRefreshDate() const { return lastRefresh_; }
  void setLastRefreshDate(platform::WallTime t) { lastRefresh_ = t; }

  // The two gestures, as a finger makes them: ignored while the table is already loading.
  bool userPullDown();
  bool userPullUp();

  // The header and footer texts the component shows now.
  std::string headerText() const { return refreshing_ ? kRefreshingText : kPullText; }
  std::string footerText() const { return loadingMore_ ? kLoadingMoreText : kLoadMoreText; }

 private:
  platform::WeakRef<RefreshTableViewDelegate> refreshDelegate_;
  bool refreshing_ = false, loadingMore_ = false;
  std::optional<platform::WallTime> lastRefresh_;
};

}  // namespace lumo
