#pragma once
// The train results list: one row per train with its times, stations, journey time and lowest
// fare; further pages ("加载更多"), the previous and next day within the days on sale, "刷新"
// from page 1, and the order form for a train with a bookable seat class.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "travel/train/TrainResultsPaging.h"
#include "travel/train/TrainSearchInfo.h"

namespace lumo {

class TrainNumberListViewController : public LumoViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate {
 public:
  static constexpr int kInsureOfLaterPages = 15;

  // The search record (shared with the search screen) and its first page.
  void setSearch(std::shared_ptr<TrainSearchInfo> info, const TrainSearchReply& first);

  void viewDidLoad() override;
  void loadMore();
  void previousDay();
  void nextDay();
  void refresh();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  const TrainResultsPaging& paging() const { return paging_; }

 private:
  void send(const std::string& page);
  void moveDay(int days);
  void showDay();
  bool hasMore() const;

  std::shared_ptr<TrainSearchInfo> info_;
  TrainResultsPaging paging_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::Button> prevBtn_, nextBtn_;
  std::shared_ptr<platform::Label> dayLabel_;
};

}  // namespace lumo
