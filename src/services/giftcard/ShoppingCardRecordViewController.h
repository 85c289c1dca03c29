#pragma once
// What the user bought in the gift-card shop of one kind: a date-range form (the last 30 days at
// first), the purchases in the range, and the bought cards of one purchase with their numbers,
// passwords and expiry. The bought cards are also where a paid purchase ends: opened by the payment
// flow, their back button returns to the root screen.
#include <memory>
#include <string>
#include <vector>

#include "payment/RequestOrderViewController.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class ShoppingCardRecordViewController : public LumoViewController, public platform::TextFieldDelegate {
 public:
  static constexpr const char* kPickDates = "请选择日期";
  static constexpr const char* kEndBeforeStart = "结束日期不能早于开始日期";

  ShoppingCardRecordViewController();
  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;

  // The picker's date into the field being edited (nothing when neither is).
  void doneEditing();
  void cancelEditing();
  void nextAction();
  void requestRecord();

  platform::TextField* startDate() const { return startDate_.get(); }
  platform::TextField* endDate() const { return endDate_.get(); }
  platform::DatePicker* datePicker() const { return datePicker_.get(); }

 private:
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::TextField> startDate_, endDate_;
  std::shared_ptr<platform::DatePicker> datePicker_;
  std::shared_ptr<platform::Toolbar> accessoryView_;
  std::shared_ptr<platform::Button> nextBtn_;
};

// A table of records built in code, one row per record, rows not selectable unless `tappable`.
class GiftRecordTableScreen : public LumoViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
 public:
  explicit GiftRecordTableScreen(std::string className) : LumoViewController(std::move(className)) {}
  void loadView() override;
  void viewDidLoad() override;

  void setDataList(std::vector<platform::Value> rows) { dataList_ = std::move(rows); }
  const std::vector<platform::Value>& dataList() const { return dataList_; }

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(dataList_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 70.0;
  }

 protected:
  virtual std::pair<std::string, std::string> rowTexts(const platform::Value& row) const = 0;
  virtual bool tappable() const { return false; }
  std::vector<platform::Value> dataList_;
  std::shared_ptr<platform::TableView> tableView_;
};

class ShoppingCardRecordListViewController : public GiftRecordTableScreen {
 public:
  ShoppingCardRecordListViewController() : GiftRecordTableScreen("ShoppingCardRecordListViewController") {}
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

 protected:
  std::pair<std::string, std::string> rowTexts(const platform::Value& row) const override;
  bool tappable() const override { return true; }
};

class ShoppingCardRecordDetailViewController : public GiftRecordTableScreen, public CardRecordScreen {
 public:
  ShoppingCardRecordDetailViewController()
      : GiftRecordTableScreen("ShoppingCardRecordDetailViewController") {}
  void setProduct(const platform::Value& record) override { product_ = record; }
  const platform::Value& product() const { return product_; }

  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  void requestDetail();
  // Back: to the root after a purchase (the record carries "sign"), else one screen.
  void gotoBackEx();

 protected:
  std::pair<std::string, std::string> rowTexts(const platform::Value& row) const override;

 private:
  platform::Value product_ = platform::Value::dict();
};

}  // namespace lumo
