#pragma once
// "终端收款": the amount the server booked against the user's reader. The reader's serial, then
// the terminal's status ("RQGetPsamStatus"); "确 定" fills the order with the booked amount and
// hands it to the payment flow. "我的刷卡器": the readers bound to the user and their cards
// ("QueryBindTerminalAndCard").
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class PayDeviceViewController : public LumoViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  static constexpr const char* kTradeSwitchKey = "RQGetPsamStatus.Req_1111111111_1111111111";

  PayDeviceViewController();
  void loadView() override;
  void viewDidLoad() override;

  void refreshAction();
  void requestPSAMCheck();
  void requestFinished(const PyRequestRef& request) override;
  void handleRQGetPsamStatus(const platform::Value& reply);
  void submitAction();
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;
  // A row of the list: its "title" and its "content".
  static platform::Value mutableDictionary(const std::string& title, const std::string& content);

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override {
    return section == 0 ? 0 : 44;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& listArray() const { return listArray_; }
  int32_t flag() const { return flag_; }
  // The reply's "branchremark", the order's description.
  const std::string& posPhone() const { return posPhone_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  platform::Value listArray_ = platform::Value::array();
  std::string posPhone_;
  int32_t flag_ = 0;
  // The booked amount in whole fen, once a status was accepted.
  std::optional<int64_t> bookedFen_;
  std::shared_ptr<platform::TableView> tableView_;
};

class UserSwipeCardController : public LumoViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  static constexpr const char* kTradeSwitchKey = "QueryBindTerminalAndCard.Req_1111111111_1111111111";

  UserSwipeCardController();
  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;

  int numberOfSectionsInTableView(platform::TableView&) override {
    return static_cast<int>(swipeCardList_.size());
  }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override {
    return static_cast<int>(swipeCardList_[section].size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;

  // The bank picture of a card: "bank_<id>.jpg" for a plain id the package has a picture of,
  // else "bank_default.jpg". Plain means letters and digits, at most 32: the id comes from the
  // server and must not name a file outside the bank pictures.
  static std::string bankPictureName(const std::string& bankId);
  const platform::Value& swipeCardList() const { return swipeCardList_; }
  platform::TableView* swipeTableView() const { return swipeTableView_.get(); }

 private:
  platform::Value swipeCardList_ = platform::Value::array();
  std::shared_ptr<platform::TableView> swipeTableView_;
};

}  // namespace lumo
