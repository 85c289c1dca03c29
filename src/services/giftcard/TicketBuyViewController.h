#pragma once
// E-vouchers of four outside merchants: the product list of one merchant (a tap buys one voucher
// through the payment flow, priced exactly in fen), the purchase history between two dates with
// each voucher's card number and password, and the history's row cell.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"
#include "shell/lists/DatePickerView.h"
#include "shell/lists/PickerShadowView.h"

namespace lumo {

class TicketBuyViewController : public LumoViewController,
                                public platform::MenuItemReceiver,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  static constexpr const char* kBadType = "参数有误";
  static constexpr const char* kBadPrice = "商品价格有误";

  TicketBuyViewController();
  // "type" (the merchant, 1 to 4) and "title" of the app item.
  void setMenuItem(const platform::Value& item) override;

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  // "returnCode" "00000" replaces the products by "records"; the table reloads in every case.
  void handleQuqigetproductno(const platform::Value& reply);

  void requestTickets();
  void rightAction();
  void helpAction();
  // "JD", "TC", "YHD", "CTRIP", or "" for an unknown merchant; the merchant's help key.
  static std::string productTypeOf(int ticketType);
  static std::string helpKeyOf(int ticketType);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 44.0;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  int ticketType() const { return ticketType_; }
  const std::vector<platform::Value>& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  void popForBadType();
  // One voucher of the product, handed to the payment flow once.
  void buy(const platform::Value& product);

  int ticketType_ = 0;
  std::string menuTitle_;
  std::vector<platform::Value> listArray_;
  std::shared_ptr<platform::TableView> tableView_;
};

class TicketOrderCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "TicketOrderCell";
  TicketOrderCell();
  void setItemInfo(const platform::Value& item);

  platform::Label& orderNoLabel() { return *orderNoLabel_; }
  platform::Label& amtLabel() { return *amtLabel_; }
  platform::Label& cardNoLabel() { return *cardNoLabel_; }
  platform::Label& passWordLabel() { return *passWordLabel_; }
  platform::Label& orderTimeLabel() { return *orderTimeLabel_; }

  // The password of a voucher record: Base64 text decoded to printable ASCII; "" otherwise.
  static std::string decodedPassword(const std::string& cardPass);

 private:
  std::shared_ptr<platform::Label> orderNoLabel_, amtLabel_, cardNoLabel_, passWordLabel_, orderTimeLabel_;
};

class TicketOrderListViewController : public LumoViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate,
                                      public DatePickerViewViewDelegate {
 public:
  static constexpr int kStartTag = 11;
  static constexpr int kEndTag = 22;

  TicketOrderListViewController();
  void setTicketType(std::string type) { ticketType_ = std::move(type); }
  const std::string& ticketType() const { return ticketType_; }

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  // "code" "00" replaces the vouchers by "records"; the table reloads in every case.
  void handleQuqiGetHisRecords(const platform::Value& reply);

  void initDateBtn();
  void requestTicketOrder();
  void rightAction() { requestTicketOrder(); }
  void btnAction(platform::Button& sender);

  void datePickerView(DatePickerView&, platform::WallTime date) override;
  std::optional<platform::WallTime> datePickerViewMinDate(DatePickerView&) override;
  std::optional<platform::WallTime> datePickerViewMaxDate(DatePickerView&) override;
  void datePickerViewHide(platform::View&) override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 95.0;
  }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int) override {
    return 30.0;
  }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&, int) override {
    return datePickView_;
  }

  const std::vector<platform::Value>& listArray() const { return listArray_; }
  platform::Button* startBtn() const { return startBtn_.get(); }
  platform::Button* endBtn() const { return endBtn_.get(); }
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::View* datePickView() const { return datePickView_.get(); }
  // Made on the first tap of a date button and kept.
  PickerShadowView* pickerShadowView() const { return pickerShadowView_.get(); }

 private:
  // A button's date title at midnight; none when it holds no date.
  static std::optional<platform::WallTime> dateOf(const platform::Button& button);

  std::string ticketType_;
  std::vector<platform::Value> listArray_;
  std::shared_ptr<PickerShadowView> pickerShadowView_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::View> datePickView_;
  std::shared_ptr<platform::Button> startBtn_, endBtn_;
};

}  // namespace lumo
