#pragma once
// The results list's pages: which page a request asks for, and what a reply or a failure leaves
// in the list. A failed page load steps the page back; a failed or empty day move leaves no train
// of another day under the shown date.
#include <string>

#include "platform/core/Value.h"
#include "travel/train/TrainSearchReply.h"

namespace lumo {

class TrainResultsPaging {
 public:
  // The first page, handed over by the search screen for `day` ("yyyy-MM-dd").
  void start(const std::string& day, const TrainSearchReply& first);

  // A request about to be sent; each returns the page to ask for.
  std::string beginPageLoad();                       // the next page of the shown day
  std::string beginDayMove(const std::string& day);  // page 1 of another day
  std::string beginRefresh();                        // page 1 of the shown day again

  // The reply of the request under way (any outcome but "ignored"), or a failed connection.
  void finished(const TrainSearchReply& reply);
  void failed();

  bool loading() const { return loading_; }
  const std::string& currentPage() const { return currentPage_; }
  const std::string& totalSize() const { return total_; }
  const std::string& insureCost() const { return insureCost_; }
  const std::string& shownDay() const { return shownDay_; }
  const platform::Value::Array& rows() const { return rows_; }

 private:
  platform::Value::Array rows_;
  std::string rowsDay_;   // the day the rows belong to
  std::string shownDay_;  // the day the list shows
  std::string currentPage_ = "1";
  std::string pageBefore_ = "1";
  std::string total_;
  std::string pageSize_;
  std::string insureCost_;
  bool loading_ = false;
};

}  // namespace lumo
