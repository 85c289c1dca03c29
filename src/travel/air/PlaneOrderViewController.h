/*
 * Carries an order query through three view controllers, each of which creates and pushes the
 * next, so input travels forward only. The form and the detail screen own their tables and serve
 * as data source and delegate for them. The list leaves its table and paging to
 * BaseListViewController and supplies the request, the cell, the row height and the tap. The
 * accessors that return raw pointers lend views still owned here by shared pointers, and give null
 * until those views have been created.
 */
#pragma once
// Air order history: "订单查询" asks for a booking date range (both today at first; the start never
// after the end), "订单列表" lists the caller's orders of that range page by page, and "订单详情"
// shows one order's flight, first passenger's prices, payment time and passengers.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"
#include "shell/lists/BaseListViewController.h"
#include "shell/lists/DatePickerView.h"
#include "shell/lists/PickerShadowView.h"

namespace lumo {

// One picker serves both rows, so what a pick changes depends on the row that opened it. The
// choice lives in dates_ alone: the rows, the picker's bounds and submitAction all read it from
// there.
class PlaneOrderViewController : public LumoViewController,
                                 public DatePickerViewViewDelegate,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
 public:
  explicit PlaneOrderViewController(std::string nibName = "PlaneOrderViewController")
      : LumoViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  void showPickerView(int row);
  void submitAction();

  void datePickerView(DatePickerView&, platform::WallTime date) override;
  std::optional<platform::WallTime> datePickerViewMinDate(DatePickerView&) override;
  std::optional<platform::WallTime> datePickerViewMaxDate(DatePickerView&) override;
  void datePickerViewHide(platform::View&) override;

  // Section 0 holds the two date rows and section 1 the single query button; the cell and tap
  // methods both rely on this split.
  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override {
    return section == 0 ? 2 : 1;
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  // The date texts shown in the two rows.
  std::string dateText(int row) const { return dates_[row == 0 ? 0 : 1]; }
  PickerShadowView* pickerShadowView() const { return pickerShadowView_.get(); }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  std::shared_ptr<platform::TableView> tableView_;
  // Its tag names the date being picked, so it must match the row last opened when a callback
  // runs.
  std::shared_ptr<PickerShadowView> pickerShadowView_;
  // Index 0 is the start and 1 the end, both as "yyyy-MM-dd" text. They are empty until
  // viewDidLoad sets them, and after that only datePickerView changes them.
  std::string dates_[2];
};

// The constructor builds the labels once, and setItemInfo refills them each time the cell is used
// for an order. The labels are public and are not null once the cell is constructed.
class OrderListCell : public platform::TableViewCell {
 public:
  OrderListCell();
  void setItemInfo(const platform::Value& order);
  std::shared_ptr<platform::Label> startCityLabel, endCityLabel, airNameLabel, startTimeLabel, endTimeLabel,
      dateLabel, priceLabel, seatLabel;
};

// argDic, listArray and currentPage are inherited. argDic must hold "startDate" and "endDate"
// before the screen is pushed, since requestData reads the range from its arguments under those
// keys.
class PlaneOrderListViewController : public BaseListViewController {
 public:
  explicit PlaneOrderListViewController(std::string nibName = "PlaneOrderListViewController")
      : BaseListViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  void requestData(const platform::Value& args) override;
  platform::TableViewCellRef customTableView(platform::TableView& table, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    // Tall enough for OrderListCell, whose lowest labels end at 97 (75 + 22); a change to that
    // layout needs a matching change here.
    return 100;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
};

class PlaneOrderDetailViewController : public LumoViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate {
 public:
  explicit PlaneOrderDetailViewController(std::string nibName = "PlaneOrderDetailViewController")
      : LumoViewController(std::move(nibName)) {}

  // Set this before the view loads: viewDidLoad starts the query with it, and a later change does
  // not start another.
  std::string orderId;

  void viewDidLoad() override;
  void requestOrderDetail();
  void requestFinished(const PyRequestRef& request) override;
  // Expects a parsed reply and a loaded view, as it writes straight to the labels and the table.
  void handleRQAriOrderDetailQuery(const platform::Value& reply);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<std::string> tableView_titleForHeaderInSection(platform::TableView&, int) override {
    return std::string("乘机人");
  }

  const platform::Value::Array& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::Label* startCityLabel() const { return startCityLabel_.get(); }
  platform::Label* endCityLabel() const { return endCityLabel_.get(); }
  platform::Label* startTimeLabel() const { return startTimeLabel_.get(); }
  platform::Label* endTimeLabel() const { return endTimeLabel_.get(); }
  platform::Label* airNameLabel() const { return airNameLabel_.get(); }
  platform::Label* dateLabel() const { return dateLabel_.get(); }
  platform::Label* priceLabel() const { return priceLabel_.get(); }
  platform::Label* seatLabel() const { return seatLabel_.get(); }
  platform::Label* jijianLabel() const { return jijianLabel_.get(); }
  platform::Label* ranyouLabel() const { return ranyouLabel_.get(); }
  platform::Label* baoxianLabel() const { return baoxianLabel_.get(); }
  platform::Label* payDateLabel() const { return payDateLabel_.get(); }

 private:
  // Passengers of the last accepted reply, records only. Table row n is element n, so the table
  // must be reloaded whenever this changes.
  platform::Value::Array listArray_;
  std::shared_ptr<platform::Label> startCityLabel_, endCityLabel_, startTimeLabel_, endTimeLabel_,
      airNameLabel_, dateLabel_, priceLabel_, seatLabel_, jijianLabel_, ranyouLabel_, baoxianLabel_,
      payDateLabel_;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
