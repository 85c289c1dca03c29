#pragma once
// The wallet orders (paid through a wallet QR code or a buyer's pay code): the list of the
// user's orders ("订单列表", pages of "HomeLifeHL0006"), one order's detail ("HomeLifeHL0007") and
// the state of the current order ("订单状态", the "HomeLifeHL0005" reply). Each shows an order as
// five captions with five values: date, state, number, unit price, total.
#include <array>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "shell/lists/BaseListViewController.h"

namespace lumo {

struct WalletOrderLayout {
  static constexpr int kRows = 5;
  static constexpr double kRowHeight = 215;
  static constexpr const char* kUnreadableState = "异常";

  // "新订单" ... "已撤销" for 1 to 6; "异常" for anything else (missing, not a number).
  static std::string stateText(const platform::Value& orderStatus);
  // Date and time ("yyyyMMdd", "HHmmss") as "yyyy-MM-dd HH:mm:ss"; a pair that does not read shows
  // as it came, joined.
  static std::string dateText(const std::string& date, const std::string& time);
  // The ten labels (captions tags 1-5, values tags 6-10) added to `into`, `width` wide.
  static void build(platform::View& into, double width);
  // The values, in order: date, state, number, unit price, total.
  static void fill(platform::View& in, const std::array<std::string, kRows>& values);
  // The values of one order row of the list and detail replies.
  static std::array<std::string, kRows> valuesOf(const platform::Value& row);
};

class OrderListVC : public BaseListViewController {
 public:
  static constexpr int kPageSize = 10;

  OrderListVC();
  void viewDidLoad() override;
  void setReponseData(const platform::Value& rows);
  const platform::Value& reponseData() const { return reponseData_; }

  void requestData(const platform::Value& args) override;
  void requestFinished(const PyRequestRef& request) override;

  int tableView_numberOfRowsInSection(platform::TableView& table, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return WalletOrderLayout::kRowHeight;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  // An empty view under the last (only) section.
  std::shared_ptr<platform::View> tableView_viewForFooterInSection(platform::TableView& table,
                                                                   int section) override;

 protected:
  std::shared_ptr<RefreshTableView> makeTableView() override;

 private:
  void handlePage(const platform::Value& reply);
  platform::Value reponseData_ = platform::Value::array();
};

class OrderDetailVC : public LumoViewController {
 public:
  OrderDetailVC();
  void viewDidLoad() override;
  void setReponseData(const platform::Value& rows);

 private:
  platform::Value reponseData_ = platform::Value::array();
};

class OrderStatusVC : public LumoViewController,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate {
 public:
  OrderStatusVC();
  void loadView() override;
  void viewDidLoad() override;
  void setReponseData(const platform::Value& reply);
  void leftAction();

  int tableView_numberOfRowsInSection(platform::TableView&, int) override { return 1; }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return WalletOrderLayout::kRowHeight;
  }

 private:
  platform::Value reponseData_ = platform::Value::dict();
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
