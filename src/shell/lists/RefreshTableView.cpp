/*
 * Turns an accepted pull into a loading flag and one delegate call, the flag staying set until a
 * setter clears it.
 */
#include "shell/lists/RefreshTableView.h"

namespace lumo {

bool RefreshTableView::userPullDown() {
  if (refreshing_ || loadingMore_) return false;
  // Set before the call, so a delegate that finishes at once can clear it.
  refreshing_ = true;
  auto keep = weak_from_this().lock();
  if (auto* d = refreshDelegate_.get()) d->refreshTableViewDidTriggerRefresh(*this);
  return true;
}

bool RefreshTableView::userPullUp() {
  if (refreshing_ || loadingMore_) return false;
  loadingMore_ = true;
  auto keep = weak_from_this().lock();
  if (auto* d = refreshDelegate_.get()) d->refreshTableViewDidTriggerLoadMore(*this);
  return true;
}

}  // namespace lumo
