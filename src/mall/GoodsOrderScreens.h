#pragma once
// The goods orders of both roles: the list (GoodsOrderListViewController, bought or sold by the
// user) and one order's detail (GoodsOrderDetailViewController), where the buyer of an unpaid
// order pays it now by card or cancels it.
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

// What the order screens show of a goods order record.
struct GoodsOrderTexts {
  // "rqOrderPaying", "rqOrderPayed", "rqOrderCancel" for 2, 3, 4; "" otherwise.
  static std::string statePicture(const platform::Value& state);
  // "待支付", "已支付", "已取消" for the same states; "" otherwise.
  static std::string stateCaption(const platform::Value& state);
  static void showState(platform::ImageView& view, const platform::Value& state);
  // "下单时间：yyyy-MM-dd HH:mm:ss" ("支付时间：" for the payment); "" when the texts are unreadable.
  static std::string stamp(const char* prefix, const platform::Value& date, const platform::Value& time);
  // "卖家：…" for the buyer, "买家：…" for the seller.
  static std::string party(const platform::Value& order, bool isSeller);
};

// One goods order of the list: the other party (filled by the list), the total, the order time and
// the state picture.
class GoodsOrderCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "GoodsOrderCell";
  GoodsOrderCell();
  // The total, the state picture and the order time of one goods order record.
  void setElements(const platform::Value& order);
  void orderState(const platform::Value& state);

  std::shared_ptr<platform::Label> sellerLabel, moneyLabel, dateLabel;
  std::shared_ptr<platform::ImageView> stateLabel;
};

class GoodsOrderListViewController : public LumoViewController,
                                     public platform::TableViewDataSource,
                                     public platform::TableViewDelegate {
 public:
  GoodsOrderListViewController() : LumoViewController("GoodsOrderListViewController") {}
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestOrderList();
  void changeAction() { requestOrderList(); }
  void requestFinished(const PyRequestRef& request) override;
  void handleRQOrderQuery(const platform::Value& reply);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  // The stand-in table offers delete on every row unless told otherwise; an order cannot be deleted here.
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return false; }

  platform::SegmentedControl& segBtn() { return *segBtn_; }
  const platform::Value::Array& listArray() const { return listArray_; }

 private:
  platform::Value::Array listArray_;
  // Kept with the screen: the stand-in platform never unloads a loaded view (no view-unload release).
  std::shared_ptr<platform::SegmentedControl> segBtn_;
  std::shared_ptr<platform::TableView> tableView_;
};

class GoodsOrderDetailViewController : public LumoViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate,
                                       public platform::ActionSheetDelegate {
 public:
  GoodsOrderDetailViewController() : LumoViewController("GoodsOrderDetailViewController") {}
  void setOrderId(std::string id) { orderId_ = std::move(id); }
  const std::string& orderId() const { return orderId_; }
  void setIsSeller(bool seller) { isSeller_ = seller; }
  bool isSeller() const { return isSeller_; }
  void viewDidLoad() override;
  // Lets the layout's views go; a reply arriving afterwards fills the order and its rows only.
  void viewDidUnload() override;
  void requestOrderDetail();
  void requestOrderCancel();
  void requestOrderPay();
  void rightAction();
  void actionSheet_didDismissWithButtonIndex(platform::ActionSheet& sheet, int index) override;
  void requestFinished(const PyRequestRef& request) override;
  void handleRQOrderQueryDetail(const platform::Value& reply);
  void handleRQUpdateOrder(const platform::Value& reply);
  // YES: the "操作" bar button; NO: no right bar button.
  void showRightBarButtonItem(bool show);
  void initHeaderView();
  // The state picture, and the payment time at state 3.
  void orderState(const platform::Value& state);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return false; }
  // The one section's header is `headView`, 70 points high.
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int) override { return 70; }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&, int) override {
    return headView_;
  }

  const platform::Value& orderInfoDic() const { return orderInfoDic_; }
  const platform::Value::Array& listArray() const { return listArray_; }
  bool offersActions() { return navigationItem().rightBarButtonItem() != nullptr; }
  // The layout's table; none while the view is unloaded (the views below only while it is loaded).
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  platform::View& headView() { return *headView_; }
  platform::Label& sellerPhoneLabel() { return *sellerPhoneLabel_; }
  platform::Label& orderMoneyLabel() { return *orderMoneyLabel_; }
  platform::ImageView& stateLabel() { return *stateLabel_; }
  platform::Label& orderDateLabel() { return *orderDateLabel_; }
  platform::Label& payDateLabel() { return *payDateLabel_; }

 private:
  std::string orderId_;
  bool isSeller_ = false;
  platform::Value::Array listArray_;
  platform::Value orderInfoDic_ = platform::Value::dict();
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::View> headView_;
  std::shared_ptr<platform::Label> sellerPhoneLabel_, orderMoneyLabel_, orderDateLabel_, payDateLabel_;
  std::shared_ptr<platform::ImageView> stateLabel_;
};

}  // namespace lumo
