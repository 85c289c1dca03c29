#pragma once
// "%@-%@": the flights of one search, five a page, as an accordion: every flight is a section
// headed by its times, airline, aircraft, stop flag and lowest price; only the open section lists
// its seat classes (the first flight is open at first). A class opens the air order form.
#include <cstdint>
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "shell/lists/BaseListViewController.h"

namespace lumo {

class AirRouteHeaderCell : public platform::TableViewCell {
 public:
  AirRouteHeaderCell();
  std::shared_ptr<platform::Label> startTimeLabel, endTimeLabel, airNameLabel, airTypeLabel, remarkLabel,
      priceLabel;
};

class AirRouteCell : public platform::TableViewCell {
 public:
  AirRouteCell();
  void setItemInfo(const platform::Value& seatClass);
  std::shared_ptr<platform::Label> priceLabel, seatLabel, leftCountLabel;
};

class AirListViewController : public BaseListViewController {
 public:
  explicit AirListViewController(std::string nibName = "AirListViewController")
      : BaseListViewController(std::move(nibName)) {}

  int32_t openSection = 0;

  void viewDidLoad() override;
  void requestData(const platform::Value& args) override;
  void tapHeader(platform::View& header);
  // A flight number as shown: the airline's name before it when "Air2Code" lists its code.
  std::string airName(const std::string& flight) const;

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView& table, int section) override;
  platform::TableViewCellRef customTableView(platform::TableView& table,
                                                                   platform::IndexPath ip) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int) override;
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override {
    return 0.01;
  }
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 42;
  }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView& table,
                                                                   int section) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  const platform::Value& seatClasses(int section) const;
};

}  // namespace lumo
