#pragma once
// "信用卡列表", the saved credit cards as the feature screen of the catalogue: the cards the
// server keeps for the user (saved with each repayment), asked for once when the view loads, one
// bank-card row each. A tap repays that card, the add button opens the new-card form, a swipe
// removes a card (the list is asked for again once the server removed it). Help sits in the bar;
// there is no edit button.
#include "services/CreditCardTableViewController.h"

namespace lumo {

class CreditCardListViewController : public CreditCardTableViewController {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  CreditCardListViewController();

  void viewDidLoad() override;

  // Unlike the table copy, this list neither deselects nor reloads when it is shown again: the
  // row that opened the repayment form stays marked.
  void viewWillAppear(bool animated) override { LumoViewController::viewWillAppear(animated); }

  void queryBankList() { sendRequest(); }
  const std::vector<ModelBankCard>& creditCardArray() const { return tableData(); }
  // This copy's table (its outlet "tableView"; the base class names it tblView).
  platform::TableView* tableView() const { return tblView(); }

 protected:
  double rowHeight() const override { return 70.0; }
  Containers containers() const override {
    return {.table = "tableView", .scrollView = true, .buttomScrollView = false};
  }
  bool editButtonInBar() const override { return false; }
  void decorate() override;
  platform::TableViewCellRef cellFor(platform::TableView& table, const ModelBankCard& card) override;
  void removalDone() override { queryBankList(); }
  void otherReply(const platform::Value& reply) override;
};

}  // namespace lumo
