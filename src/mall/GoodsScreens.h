#pragma once
// The buyer's road of the goods mall: the shop lookup by the seller's number with the selection
// (GoodsListViewController), the cart (GoodsCarListViewController) and the order confirmation
// that places the goods order and hands it to card payment (GoodsOrderViewController). The three
// share one selection; the goods rows are GoodsCell.
#include <map>
#include <memory>
#include <string>

#include "mall/GoodsMall.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"

namespace lumo {

void registerMallScreens();
// A refusal's text (the reply's `key`), as the server gave it.
void showMallError(const platform::Value& reply, const char* key);

// One goods: picture, name, type, unit price; the screens that show a count set countLabel.
class GoodsCell : public platform::TableViewCell {
 public:
  GoodsCell();
  void setElements(const platform::Value& record);
  // Loads the picture of the goods `id` afresh; the view stays empty until it arrives.
  void loadPicture(const platform::Value& id);
  static std::string typeString(const platform::Value& type) { return GoodsTexts::typeString(type); }
  // The picture service's address, ending in "?", from the deployment's content server.
  static std::string pictureService();

  std::shared_ptr<platform::ImageView> goodsImageView;
  std::shared_ptr<platform::Label> nameLabel, typeLabel, priceLabel, countLabel;

 private:
  std::shared_ptr<std::string> latestPicture_;
};

class GoodsListViewController : public LumoViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate,
                                public platform::SearchBarDelegate {
 public:
  static constexpr const char* kWrongNumber = "请输入正确的手机号";
  static constexpr const char* kNothingSelected = "请选择商品";
  static constexpr const char* kNoGoods = "暂无商品";
  static constexpr double kShopHeaderHeight = 80;

  GoodsListViewController() : LumoViewController("GoodsListViewController") {}
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestShopData();
  void updateSelectDictionary(size_t row);
  void resetSelectDictionary();
  void updatePriceLabel();
  void editGoodsList();
  void submitAction();
  // "订单": the goods orders of both roles.
  void rightAction();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void handleRQCommodityQuery(const platform::Value& reply);

  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return false; }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int) override {
    return kShopHeaderHeight;
  }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&, int) override;
  platform::TableView& tableView() { return *tableView_; }

  const platform::Value::Array& listArray() const { return listArray_; }
  const std::shared_ptr<GoodsSelection>& selectDictionary() const { return selection_; }
  // The seller of the listed goods: the number the last successful lookup was sent for.
  const std::string& sellerPhone() const { return sellerPhone_; }
  void setSellerPhone(std::string phone) { sellerPhone_ = std::move(phone); }
  platform::SearchBar& searchBar() { return *searchBar_; }
  platform::Label& goodsCountLabel() { return *goodsCountLabel_; }
  platform::Label& priceLabel() { return *priceLabel_; }
  platform::Label& shopNameLabel() { return *shopNameLabel_; }
  platform::Label& phoneLabel() { return *phoneLabel_; }
  platform::View& headerView() { return *headerView_; }

 private:
  platform::Value::Array listArray_;
  std::shared_ptr<GoodsSelection> selection_ = std::make_shared<GoodsSelection>();
  std::string sellerPhone_;
  // The number each lookup under way was sent for.
  std::map<const PyRequest*, std::string> lookups_;
  std::shared_ptr<platform::SearchBar> searchBar_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::View> headerView_;
  std::shared_ptr<platform::Label> shopNameLabel_, phoneLabel_, goodsCountLabel_, priceLabel_;
};

// One goods of the cart: name, unit price, count and the stepper that changes it (the cart sets
// the count and the stepper). The stepper's halves are buttons of their own too, for a person at
// the terminal.
class GoodsEditCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "GoodsEditCell";
  static constexpr double kStepperMost = 100;  // the stepper's top for counts up to it
  GoodsEditCell();
  // The goods' name and its unit price "￥%0.2f元".
  void setElements(const platform::Value& record);

  std::shared_ptr<platform::Label> nameLabel, moneyLabel, countLabel;
  std::shared_ptr<platform::Stepper> stepperBtn;
  std::shared_ptr<platform::Button> fewerBtn, moreBtn;
};

class GoodsCarListViewController : public LumoViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
 public:
  GoodsCarListViewController() : LumoViewController("GoodsCarListViewController") {}
  void setSelectDic(std::shared_ptr<GoodsSelection> selection) { selection_ = std::move(selection); }
  // The lookup screen's selection, the same object: changes here are its changes.
  const std::shared_ptr<GoodsSelection>& selectDic() const { return selection_; }
  void viewDidLoad() override;
  // A goods row's stepper changed: the goods at its tag gets its value as count (0 or less removes it).
  void changeGoodsCount(platform::Stepper& stepper);
  void changeGoodsCount(size_t row, double value);

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override {
    return ip.section == 1;
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView&, platform::CellEditingStyle,
                                                      platform::IndexPath ip) override;
  // The total row keeps the table's 44 points; a goods row holds two lines and the stepper.
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath ip) override {
    return ip.section == 1 ? 60.0 : 44.0;
  }
  platform::TableView& tableView() { return *tableView_; }

 private:
  std::shared_ptr<GoodsSelection> selection_ = std::make_shared<GoodsSelection>();
  std::shared_ptr<platform::TableView> tableView_;
};

class GoodsOrderViewController : public LumoViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
 public:
  GoodsOrderViewController() : LumoViewController("GoodsOrderViewController") {}
  void setSelectDic(std::shared_ptr<GoodsSelection> selection) { selection_ = std::move(selection); }
  void setSellerPhone(std::string phone) { sellerPhone_ = std::move(phone); }
  // The lookup screen's selection, the same object; the seller's number as looked up.
  const std::shared_ptr<GoodsSelection>& selectDic() const { return selection_; }
  const std::string& sellerPhone() const { return sellerPhone_; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // "下单": places the goods order; does nothing while one is being placed.
  void submitAction();
  void rightAction() { submitAction(); }
  void requestFinished(const PyRequestRef& request) override;
  // The request layer reports a failed connection here: "下单" works again.
  void requestFailed(const PyRequestRef& request) override { submitting_ = false; }
  void handleRQCommodityOrderAdd(const platform::Value& reply);
  // 64-bit and saturating: a 32-bit sum could wrap to a wrong amount; submitAction refuses one
  // beyond 32 bits.
  int64_t commoditypriceamount() const { return selection_->amountFen(); }
  int64_t commoditycount() const { return selection_->pieces(); }
  // The ordered goods as pretty-printed JSON text.
  std::string commoditylist() const { return JSONString(selection_->commodityList()); }
  // `array` as pretty-printed JSON text; "" for a value that is no array.
  static std::string JSONString(const platform::Value& array);
  bool submitting() const { return submitting_; }

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return false; }
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath ip) override {
    return ip.section == 1 ? 60.0 : 44.0;
  }
  platform::TableView& tableView() { return *tableView_; }

 private:
  std::shared_ptr<GoodsSelection> selection_ = std::make_shared<GoodsSelection>();
  std::string sellerPhone_;
  int64_t orderedAmount_ = 0;  // the amount the order request was sent with
  bool submitting_ = false;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
