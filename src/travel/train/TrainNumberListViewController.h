#pragma once
// The train results list: one section per train with its times, stations, journey time, lowest
// fare and four seat-class circles (a sold-out mark when no class is left); a pull of 44 points
// past the end loads the next page while trains remain; the previous and next day within the
// days on sale; the order form for a train with a bookable seat class. No bar button on the right.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"
#include "shell/lists/RefreshTableView.h"
#include "travel/train/TrainLoadFooter.h"
#include "travel/train/TrainResultsPaging.h"
#include "travel/train/TrainSearchInfo.h"

namespace lumo {

// One train of the results list on the 70-point row picture.
class TrainNumberCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "TrainNumberCell";
  static constexpr const char* kBookable = "circle_purple.png";
  static constexpr const char* kNotBookable = "circle_grey.png";
  TrainNumberCell();

  void initCellData(const platform::Value& train);
  // At least one class on sale: the circles of the bookable classes coloured, no sold-out mark.
  void revertCellStyle(const platform::Value& train);
  // Nothing on sale: four grey circles and the sold-out mark.
  void cellStyleChangedWithGrey();
  static void setButtonImage(platform::Button& button, const std::string& normal,
                             const std::string& highlighted);

  std::shared_ptr<platform::Label> trainNoLabel, goTimeLabel, toTimeLabel, trainTypeLabel, depStationLabel,
      arrStationLabel, fullTimeLabel, minPrice;
  std::shared_ptr<platform::Button> businessBtn, firstClassBtn, secondClassBtn, sleeperBtn;
  std::shared_ptr<platform::ImageView> outImageView, arriveImageView, soldOutImageView;

 private:
  void paintCircle(platform::Button& circle, bool bookable);
};

class TrainNumberListViewController : public LumoViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate,
                                      public RefreshTableViewDelegate {
 public:
  static constexpr int kInsureOfLaterPages = 15;
  static constexpr double kPullToLoad = TrainLoadFooter::kPullToLoad;
  static constexpr double kFooterSlideSeconds = TrainLoadFooter::kFooterSlideSeconds;

  // The search record (shared with the search screen) and its first page.
  void setSearch(std::shared_ptr<TrainSearchInfo> info, const TrainSearchReply& first);
  // The same one piece at a time, as the search screen hands them over: the first page's trains,
  // the search record (whose page, total and page size describe that page) and the insurance
  // cost handed to the order form.
  void setTrainList(const platform::Value::Array& trains);
  void setTrainSearchInfo(std::shared_ptr<TrainSearchInfo> info);
  void setInsureCost(const std::string& cost);

  void viewDidLoad() override;
  // Lets the layout's views and the footer go; the trains, the search record and the insurance
  // cost stay with the screen.
  void viewDidUnload() override;
  // One page request for the record's day and page; false when the switch kept it back.
  bool search();
  // The next page; false when nothing was sent.
  bool refreshFooter();
  // The day moves and their common tail (page "1" of the new day).
  void prevBtnPressed();
  void nextBtnPressed();
  void didChangeSearchDate();
  // The day buttons' look and action at the ends of the days on sale.
  void changePrevBtnBackgroundImage();
  void changeNextBtnBackgroundImage();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  // The load-more footer.
  void addPullToLoadFooter();
  void startFooterLoading();
  void stopFooterLoading();
  // The end of the footer's closing animation: the label and spinner come to rest.
  void stopLoadingComplete(bool /*finished*/) { loadFooter_.stopLoadingComplete(); }

  // One section per train.
  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int) override { return 1; }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 70.0;
  }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override {
    return section == 0 ? 8.0 : 1.0;
  }
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override { return 6.0; }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&,
                                                                   int section) override;

  // The finger on the list: a pull of kPullToLoad points or more past the end, let go, loads.
  void scrollViewWillBeginDragging(platform::ScrollView&) override;
  void scrollViewDidScroll(platform::ScrollView&) override;
  void scrollViewDidEndDragging(platform::ScrollView&, bool willDecelerate) override;
  // The same pull as the terminal's `pull up` makes it.
  void refreshTableViewDidTriggerLoadMore(RefreshTableView&) override;
  // The list has no pull-down refresh: a new day or page is asked for by the day buttons and the pull.
  void refreshTableViewDidTriggerRefresh(RefreshTableView& table) override { table.setRefreshing(false); }

  const TrainResultsPaging& paging() const { return paging_; }
  bool isLoadLoading() const { return loadFooter_.isLoading(); }
  bool isDragging() const { return loadFooter_.isDragging(); }
  platform::View* loadFooterView() const { return loadFooter_.view(); }
  platform::Label* loadLabel() const { return loadFooter_.label(); }
  platform::ActivityIndicatorView* loaderSpinner() const { return loadFooter_.spinner(); }
  const std::shared_ptr<TrainSearchInfo>& trainSearchInfo() const { return info_; }
  const platform::Value::Array& trainList() const { return paging_.rows(); }
  const std::string& insureCost() const { return paging_.insureCost(); }
  platform::TableView& tableView() { return *tableView_; }
  // The day buttons and the day shown between them; none while the views are unloaded.
  platform::Button* prevBtn() const { return prevBtn_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::Label* dateLabel() const { return dateLabel_.get(); }

 private:
  void moveDay(int days);
  void showDay();
  bool hasMore() const;
  bool allShown() const;
  void removeFooter() { loadFooter_.remove(); }
  // Starts the pages over from the pieces handed over so far.
  void startFromHandOver();

  std::shared_ptr<TrainSearchInfo> info_;
  TrainSearchReply handedOver_;
  TrainResultsPaging paging_;
  std::shared_ptr<RefreshTableView> tableView_;
  std::shared_ptr<platform::Button> prevBtn_, nextBtn_;
  std::shared_ptr<platform::Label> dateLabel_;
  TrainLoadFooter loadFooter_{tableView_};
};

}  // namespace lumo
