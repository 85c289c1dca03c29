#pragma once
// "交易记录": the account's trades page by page ("getTorvaDetailNew", as many a page as the server
// sends; its yuan texts shown with two decimals and never through floating point), and "交易详情", the
// eleven labelled values of one trade.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"
#include "shell/lists/BaseListViewController.h"

namespace lumo {

// What a missing value of a trade record shows.
inline constexpr const char* kMissingValueText = "--";

// One trade: name, date and time, state, signed amount, balance after it.
class TradeListCell : public platform::TableViewCell {
 public:
  TradeListCell();
  void setItemInfo(const platform::Value& record);
  // The number the text starts with, in yuan with two decimals; "0.00" when it starts with none.
  static std::string moneyText(const std::string& text);
  // The record's value as text; the placeholder when the record has none.
  static std::string object_forKey(const platform::Value& record, const std::string& key);
  // localDate and localTime as "yyyy-MM-dd HH:mm:ss"; empty when they do not read.
  static std::string tradeTime(const platform::Value& record);

  platform::Label& nameLabel() { return *name_; }
  platform::Label& dateLabel() { return *date_; }
  platform::Label& statusLabel() { return *status_; }
  platform::Label& balanceLabel() { return *balance_; }
  platform::Label& amountLabel() { return *amount_; }

 private:
  std::shared_ptr<platform::Label> name_, date_, status_, balance_, amount_;
};

class TradeRecordViewController : public BaseListViewController {
 public:
  static constexpr const char* kTradeSwitchKey = "getTorvaDetailNew.Req_1111111111_1111111111";

  TradeRecordViewController();
  void viewDidLoad() override;
  void requestData(const platform::Value& args) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 70;
  }
  platform::TableViewCellRef customTableView(platform::TableView& table,
                                                                   platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
};

class TradeRecordDetailViewController : public LumoViewController,
                                        public platform::TableViewDataSource,
                                        public platform::TableViewDelegate {
 public:
  TradeRecordDetailViewController();
  void loadView() override;
  void viewDidLoad() override;
  void setDetailDic(const platform::Value& record);
  static std::string object_forKey(const platform::Value& record, const std::string& key) {
    return TradeListCell::object_forKey(record, key);
  }
  static std::string moneyText(const std::string& text) { return TradeListCell::moneyText(text); }
  // One detail row: {"title", "content"}.
  static platform::Value mutableDictionary(const std::string& title, const std::string& content);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(rows_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;

  const platform::Value& rows() const { return rows_; }
  platform::TableView& tableView() { return *table_; }

 private:
  platform::Value rows_ = platform::Value::array();
  std::shared_ptr<platform::TableView> table_;
};

}  // namespace lumo
