#pragma once
// The seller's side of the goods mall: "我的店铺" (RQEMBViewController), the owner's own shop with
// its name, phone and goods, renamed on the text editor, goods deleted by a swipe; and "商品添加"
// (GoodAddViewController), the form that puts one goods on sale with a 200 x 200 JPEG picture
// from the picture picker, a name, a type from "DataList" "GoodsType", a unit price typed in yuan
// and a description. Nothing is changed locally: every change is re-read from the server.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/media/Bitmap.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "shell/VKImagePicker.h"
#include "shell/lists/CustomPickerView.h"
#include "shell/lists/PickerShadowView.h"
#include "travel/TextEditViewController.h"

namespace lumo {

class RQEMBViewController : public LumoViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate,
                            public platform::SearchBarDelegate,
                            public TextEditViewControllerDelegate {
 public:
  static constexpr const char* kTitle = "我的店铺";
  // The add form needs the shop's id: until a query has answered it, the form does not open.
  static constexpr const char* kNoShopYet = "店铺信息尚未获取，请稍后重试";

  RQEMBViewController() : LumoViewController("RQEMBViewController") {}

  void viewDidLoad() override;
  // Every time the screen shows (also back from the add form or the text editor): re-query.
  void viewWillAppear(bool animated) override;

  void requestShopData();
  void addGoodsAction();
  // A search bar of the layout: its search button gives up the keyboard and re-queries the shop
  // (its text is not used); its cancel button only gives up the keyboard.
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  void searchBarCancelButtonClicked(platform::SearchBar& bar) override;
  void modifyShopNameAction();
  void deleteGoodsAtIndex(size_t row);

  void textEditViewController(TextEditViewController& screen, const std::string& text) override;
  void textEditViewControllerDidCancel(TextEditViewController& screen) override;

  void requestFinished(const PyRequestRef& request) override;
  void handleRQCommodityQuery(const platform::Value& reply);
  void handleRQCommodityDel(const platform::Value& reply);
  void handleRQShopNameUpdate(const platform::Value& reply);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return 60;
  }
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return true; }
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView&, platform::CellEditingStyle,
                                                      platform::IndexPath ip) override;

  const platform::Value::Array& listArray() const { return listArray_; }
  const std::string& shopId() const { return shopId_; }
  platform::Label& shopNameLabel() { return *shopNameLabel_; }
  platform::Label& phoneLabel() { return *phoneLabel_; }
  platform::Button& addBtn() { return *addBtn_; }
  platform::TableView& tableView() { return *tableView_; }

 private:
  // Closes the text editor above this screen (never this screen itself).
  void popEditor();
  // A delete or rename answered: a success is shown by reading the shop again, a refusal says why.
  void rereadAfterChange(const platform::Value& reply);

  platform::Value::Array listArray_;
  std::string shopId_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::Label> shopNameLabel_, phoneLabel_;
  std::shared_ptr<platform::Button> addBtn_, modifyBtn_;
};

class GoodAddViewController : public LumoViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate,
                              public TextEditViewControllerDelegate,
                              public VKImagePickerDelegate,
                              public CustomPickerViewDelegate {
 public:
  static constexpr const char* kTitle = "商品添加";
  static constexpr const char* kNoPicture = "请上传商品图片";
  static constexpr const char* kSaved = "保存成功";
  enum Row { kNameRow = 0, kTypeRow, kPriceRow, kDescriptionRow, kRowCount };
  static constexpr size_t kNameUnits = 10;  // the longest name, in UTF-16 units
  static constexpr int kPictureSide = 200;  // the goods picture, in pixels

  GoodAddViewController() : LumoViewController("GoodAddViewController") {}
  ~GoodAddViewController() override {
    // The shade lives on the navigation controller's view: left there, it would cover the next
    // screens and call back into a form that is gone.
    if (pickerShadowView_) pickerShadowView_->removeFromSuperview();
  }
  void setShopId(std::string shopId) { shopId_ = std::move(shopId); }

  void viewDidLoad() override;

  // "确 定": checks the form and sends it; does nothing while the add is being sent.
  void submitAction();
  // The picture button: the camera through the picture picker.
  void imageBtnAction();
  void showPickerView(int row);
  // The goods picture as Base64 of its JPEG; empty without a picture.
  std::string imageData() const;
  // Empty once the blanks are taken out, or no text at all.
  static bool valueIsEmpty(const platform::Value& value);
  static platform::Value mutableDictionary(const std::string& title, const std::string& content);

  void vKImagePicker(VKImagePicker&, const platform::media::PickedImage& info) override;
  // The picture redrawn to 200 x 200 and kept as the picture button's JPEG picture.
  void setGoodsPicture(const platform::media::Bitmap& picture);

  void textEditViewController(TextEditViewController& screen, const std::string& text) override;
  void textEditViewControllerDidCancel(TextEditViewController& screen) override;

  std::string customPickerViewTitle(CustomPickerView&) override { return "商品类型"; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override { return goodsType_; }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                    const std::vector<platform::Value>& values) override;
  void customPickerViewHide(CustomPickerView&) override;

  void requestFinished(const PyRequestRef& request) override;
  // The request layer reports a failed connection here: the form stays sendable again.
  void requestFailed(const PyRequestRef&) override { submitting_ = false; }
  void handleRQCommodityAdd(const platform::Value& reply);

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override {
    return section == 0 ? kRowCount : 1;
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override {
    return section == 0 ? 140 : 0;
  }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&, int section) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return false; }
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  // The rows' "title" and "content"; the content of one row.
  const platform::Value& listArray() const { return listArray_; }
  std::string content(int row) const { return listArray_[static_cast<size_t>(row)].getString("content"); }
  const std::string& goodsType() const { return goodsType_; }
  void setGoodsType(std::string code) { goodsType_ = std::move(code); }
  PickerShadowView* pickerShadowView() { return pickerShadowView_.get(); }
  const std::string& shopId() const { return shopId_; }
  bool submitting() const { return submitting_; }
  platform::Button& imageBtn() { return *imageBtn_; }
  platform::TableView& tableView() { return *tableView_; }

 private:
  void setContent(int row, const std::string& text);
  void popEditor();

  platform::Value listArray_ = platform::Value::array();
  std::string shopId_;
  std::string goodsType_ = "1";
  bool submitting_ = false;
  std::shared_ptr<platform::Button> imageBtn_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<PickerShadowView> pickerShadowView_;
};

}  // namespace lumo
