/*
 * Declares the booking list with its cell, and the state page with the cell that heads it. The
 * list leaves its table to BaseListViewController and supplies the request, the cells, the row
 * height and the tap. The state page runs its own table and draws everything from detail_, which
 * is empty until handelRQHotelGetStatePub accepts a reply.
 */
#pragma once
// "订单列表": the user's hotel bookings page by page; a booking opens "订单详情", its state and
// details as the server gives them. Both only read.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"
#include "shell/lists/BaseListViewController.h"

namespace lumo {

class HotelOrderCell : public platform::TableViewCell {
 public:
  HotelOrderCell();
  // Expects one booking record of the list reply; it can be called again on a reused cell.
  void setItemInfo(const platform::Value& order);
  std::shared_ptr<platform::Label> roomNameLabel, hotelNameLabel, contactLabel, totleLabel, arriveDateLabel,
      leaveDateLabel, orderTimeLabel;
};

class HotelOrderListViewController : public BaseListViewController {
 public:
  explicit HotelOrderListViewController(std::string nibName = "HotelOrderListViewController")
      : BaseListViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  // Asks for the page named by currentPage; the argument isn't used.
  void requestData(const platform::Value& args) override;
  // Builds the cell for a real booking, so ip.row must be an index into listArray.
  platform::TableViewCellRef customTableView(platform::TableView& table,
                                                                   platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    // Leaves space below the last label of HotelOrderCell, which ends at 135.
    return 160;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
};

// Despite being a cell, it is used as the header view of section 0 and never as a row.
class OrderStateCell : public platform::TableViewCell {
 public:
  OrderStateCell();
  std::shared_ptr<platform::Label> roomNameLabel, hotelNameLabel, priceLabel, stateLabel, addressLabel;
};

class HotelOrderStateViewController : public LumoViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate {
 public:
  explicit HotelOrderStateViewController(std::string nibName = "HotelOrderStateViewController")
      : LumoViewController(std::move(nibName)) {}

  // Set by the caller before the view loads; viewDidLoad sends it, and a later change has no
  // effect until requestHotelOrderStatus is called again.
  std::string orderId;

  void viewDidLoad() override;
  // Gives no sign to the caller when the request is skipped; the result comes later through
  // requestFinished.
  void requestHotelOrderStatus();
  void requestFinished(const PyRequestRef& request) override;
  void handelRQHotelGetStatePub(const platform::Value& reply);
  // The detail's value for a key as text; a missing one shows as nothing, never as "(null)" on screen.
  std::string orderValueForKey(const std::string& key) const { return detail_.getString(key); }
  const platform::Value& detail() const { return detail_; }
  platform::TableView* tableView() const { return tableView_.get(); }

  // An empty detail gives no sections, so headers with bare captions don't show before the reply.
  int numberOfSectionsInTableView(platform::TableView&) override { return detail_.empty() ? 0 : 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return 44;
  }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override {
    // 130 holds the five lines of OrderStateCell; 10 is the empty strip over the guests.
    return section == 0 ? 130 : 10;
  }
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override { return 10; }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView& table, int section) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  // Refers into detail_, so the result must not be kept after a new reply.
  const platform::Value& guests() const;

  platform::Value detail_ = platform::Value::dict();
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
