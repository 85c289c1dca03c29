#pragma once
// "收款账户列表": the payees the server keeps for the user (saved with each transfer). A tap opens
// the transfer to that card in the menu item's variant; "编辑" (beside the add button; while
// editing, "完成" in the bar) shows the delete controls; a removal the server refuses puts the
// card back, one it accepts, or whose answer is lost, fetches the list again.
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "platform/ui/ScreenRegistry.h"
#include "services/CreditCardTableViewController.h"

namespace lumo {

class TransferCardTableViewController : public CreditCardTableViewController,
                                        public platform::MenuItemReceiver {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  TransferCardTableViewController();

  void setMenuItem(const platform::Value& item) override;
  void setViewType(int type) { viewType_ = type; }
  int viewType() const { return viewType_; }

  // Asks nothing and leaves the table as it is: the list is fetched once on load and on refresh.
  void viewWillAppear(bool animated) override { LumoViewController::viewWillAppear(animated); }
  void showInfo() override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 protected:
  const char* bindType() const override;
  double rowHeight() const override { return 70.0; }
  Containers containers() const override { return {.scrollView = true}; }
  std::shared_ptr<platform::TableView> makeTable() const override {
    return std::make_shared<platform::KeyboardAvoidingTableView>(platform::Rect(0, 0, 320, 500));
  }
  // The help button holds the bar: "编辑" is a button of the layout until editing starts.
  bool editButtonInBar() const override { return false; }
  void decorate() override;
  platform::TableViewCellRef cellFor(platform::TableView& table, const ModelBankCard& card) override;
  bool isListReply(const std::string& application) const override {
    return application == "GetBankCardList2";
  }
  void removalDone() override { sendRequest(); }
  void otherReply(const platform::Value& reply) override { showErrorMsg(reply.getString("respDesc")); }

 private:
  int viewType_ = 0;  // no menu item: not variant 1
};

}  // namespace lumo
