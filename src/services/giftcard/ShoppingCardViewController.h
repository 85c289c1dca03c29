#pragma once
// The gift-card shop of one kind (retailer card), the kind being the one the home grid stored:
// the main screen (buy or look at the records, with the kind's help), the choice between the two
// sub-kinds of "携程礼品卡", the kind's product list, and the quantity form that checks the
// quantity against the product's range and stock, asks for confirmation and hands the order to
// the payment flow, priced exactly in fen. After the payment the payment flow opens the bought
// cards itself.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/lists/CountKeys.h"

namespace lumo {

class ShoppingCardMainViewController : public LumoViewController {
 public:
  ShoppingCardMainViewController();
  void loadView() override;
  void viewDidLoad() override;

  void gotoShoppingCardProduct();
  void gotoShoppingCardRecord();

 private:
  std::shared_ptr<platform::Button> buyBtn_, recordBtn_;
};

// "携程礼品卡": the sub-kind chosen here becomes the kind of every gift-card screen after it; it
// leads to the product list, or (from the records action) to the records form.
class ShoppingCardTypeViewController : public LumoViewController {
 public:
  ShoppingCardTypeViewController();
  void loadView() override;
  void viewDidLoad() override;

  void setForRecords(bool records) { forRecords_ = records; }
  void gotoCtripRenwoxing(platform::Button& sender);

 private:
  bool forRecords_ = false;
  std::vector<std::shared_ptr<platform::Button>> kindButtons_;
};

class ShoppingCardViewController : public LumoViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
 public:
  static constexpr const char* kNoCards = "暂无购物卡";

  ShoppingCardViewController();
  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;

  // Asks for the kind's products; a kind without a product code has none to ask for.
  void requestAllProduct();

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(dataList_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 50.0;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const std::vector<platform::Value>& dataList() const { return dataList_; }

 private:
  std::vector<platform::Value> dataList_;
  std::shared_ptr<platform::TableView> tableView_;
};

class ShoppingCardPayViewController : public LumoViewController {
 public:
  static constexpr const char* kEnterQuantity = "请输入购物卡个数!";
  static constexpr const char* kBadQuantity = "请输入正确的购物卡个数!";
  static constexpr const char* kOverStock = "购物个数不能超过库存";
  static constexpr const char* kBadPrice = "购物卡价格有误";

  ShoppingCardPayViewController();
  void setProduct(platform::Value product) { product_ = std::move(product); }
  const platform::Value& product() const { return product_; }

  void loadView() override;
  void viewDidLoad() override;
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;

  void nextAction();
  // The order for the typed quantity: the kind's code, the product and the exact amount.
  void payHandOff();

  platform::TextField* amounts() const { return amounts_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }

 private:
  // The quantity's problem, if any (the texts above).
  std::optional<std::string> quantityProblem() const;
  std::optional<int64_t> orderFen() const;

  platform::Value product_;
  std::shared_ptr<platform::TextField> amounts_;
  CountFieldDelegate countKeys_;  // the quantity takes a paste whole or not at all
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
