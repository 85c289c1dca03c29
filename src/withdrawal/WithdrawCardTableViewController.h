#pragma once
// "提款借记卡": the withdrawal cards bound to the account, asked for on every appearance. A tap
// starts a cash-out to that card, the add button opens the card form, a swipe removes a card
// (a removal the server refuses puts the card back and says why; one that fails or goes
// unanswered asks for the list again).
#include <memory>
#include <vector>

#include "foundation/records/ModelBankCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "shell/lists/CardRemovals.h"

namespace lumo {

class WithdrawCardTableViewController : public LumoViewController,
                                        public platform::TableViewDataSource,
                                        public platform::TableViewDelegate {
 public:
  WithdrawCardTableViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  // Drops the table view and the list; a reply arriving afterwards fills the list only.
  void viewDidUnload() override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  void requestCardInfo();
  void reloadCreditCardList();
  void addCard();
  void showInfo() override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(tableData_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView&, platform::CellEditingStyle,
                                                      platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 70.0;
  }
  std::optional<platform::CellEditingStyle> tableView_editingStyleForRowAtIndexPath(
      platform::TableView&, platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  const std::vector<ModelBankCard>& tableData() const { return tableData_; }
  bool hasCard() const { return hasCard_; }
  platform::TableView* tblView() const { return tblView_.get(); }

 private:
  void handleGetBankCardList2(const platform::Value& reply);
  void handleBankCardUnBind(const platform::Value& reply);
  // A removal whose answer is lost or unreadable: whether the card is gone, only the list knows.
  void removalUnanswered();

  std::vector<ModelBankCard> tableData_;
  CardRemovals removals_;
  bool hasCard_ = false;
  std::shared_ptr<platform::TableView> tblView_;
  std::shared_ptr<platform::Button> addBtn_;
};

}  // namespace lumo
