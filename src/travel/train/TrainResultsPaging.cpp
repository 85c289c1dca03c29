#include "travel/train/TrainResultsPaging.h"

#include <charconv>

namespace lumo {

void TrainResultsPaging::start(const std::string& day, const TrainSearchReply& first) {
  rows_.clear();
  rowsDay_ = shownDay_ = day;
  loading_ = false;
  finished(first);
}

std::string TrainResultsPaging::beginPageLoad() {
  int page = 1;
  std::from_chars(currentPage_.data(), currentPage_.data() + currentPage_.size(), page);
  pageBefore_ = currentPage_;
  currentPage_ = std::to_string(page + 1);
  loading_ = true;
  return currentPage_;
}

std::string TrainResultsPaging::beginDayMove(const std::string& day) {
  pageBefore_ = currentPage_;
  shownDay_ = day;
  currentPage_ = "1";
  loading_ = true;
  return currentPage_;
}

std::string TrainResultsPaging::beginRefresh() {
  return beginDayMove(shownDay_);
}

void TrainResultsPaging::finished(const TrainSearchReply& reply) {
  loading_ = false;
  // Rows of another day go whatever page comes back: kept, a tap would order one for the new day.
  if (reply.page == "1" || rowsDay_ != shownDay_) rows_.clear();
  rows_.insert(rows_.end(), reply.trains.begin(), reply.trains.end());
  rowsDay_ = shownDay_;
  currentPage_ = reply.page;
  total_ = reply.total;
  pageSize_ = reply.pageSize;
  insureCost_ = reply.insureCost;
}

void TrainResultsPaging::failed() {
  loading_ = false;
  if (rowsDay_ != shownDay_) {
    // Nothing of the shown day came: the rows of the day before must not stand under its date,
    // where a tap would order one of them for the wrong day.
    rows_.clear();
    rowsDay_ = shownDay_;
    currentPage_ = "1";
    total_ = "0";
    return;
  }
  // The page that failed is asked for again: moving past it would leave its trains out for good.
  currentPage_ = pageBefore_;
}

}  // namespace lumo
