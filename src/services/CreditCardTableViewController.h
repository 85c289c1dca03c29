#pragma once
// "信用卡列表": the credit cards the user repaid before (the server keeps them with each
// repayment), asked for once when the view loads. A tap repays that card, the add button opens
// the new-card form, "编辑" shows the delete controls; a removal the server refuses puts the card
// back and says why, one that fails or goes unanswered asks for the list again.
#include <memory>
#include <string>
#include <vector>

#include "foundation/records/ModelBankCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "shell/lists/CardRemovals.h"

namespace lumo {

class CreditCardTableViewController : public LumoViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate {
 public:
  CreditCardTableViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  void sendRequest();
  void refresh() { sendRequest(); }
  void editCardClick();
  void addNewCardClick() { showInfo(); }
  void showInfo() override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(tableData_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return rowHeight();
  }
  std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
      platform::TableView&, platform::IndexPath) override {
    return std::string("删除");
  }
  std::optional<platform::CellEditingStyle> tableView_editingStyleForRowAtIndexPath(
      platform::TableView&, platform::IndexPath) override {
    return platform::CellEditingStyle::Delete;
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView&, platform::CellEditingStyle,
                                                      platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  const std::vector<ModelBankCard>& tableData() const { return tableData_; }
  platform::TableView* tblView() const { return tblView_.get(); }
  platform::Button* addNewCardBtn() const { return addNewCardBtn_.get(); }
  platform::ScrollView* buttomScrollView() const { return buttomScrollView_.get(); }
  platform::ScrollView* scrollView() const { return scrollView_.get(); }

 protected:
  // A list of another bind type (the payee list) under its own class name.
  explicit CreditCardTableViewController(const std::string& className);
  virtual const char* bindType() const;
  virtual double rowHeight() const { return 50.0; }
  // The containers of the layout: the table's outlet name, whether a scroll view holds the whole
  // list, whether the add button sits in a bottom scroll view.
  struct Containers {
    const char* table = "tblView";
    bool scrollView = false;
    bool buttomScrollView = true;
  };
  virtual Containers containers() const { return {}; }
  // The list's table (the payee list's keeps edited fields above the keyboard).
  virtual std::shared_ptr<platform::TableView> makeTable() const {
    return std::make_shared<platform::TableView>(platform::Rect(0, 0, 320, 500));
  }
  // Whether the navigation bar offers "编辑" when the view loads.
  virtual bool editButtonInBar() const { return true; }
  // Title, help and the add button's caption.
  virtual void decorate();
  // The row of one card.
  virtual platform::TableViewCellRef cellFor(platform::TableView& table, const ModelBankCard& card);
  // A reply that is neither a list nor a removal (the table copy ignores it).
  virtual void otherReply(const platform::Value&) {}
  // The server removed a card.
  virtual void removalDone() {}
  // Whether a reply under this name is a list reply.
  virtual bool isListReply(const std::string& application) const {
    return application == "GetBankCardList" || application == "GetBankCardList2";
  }

  // Kept with the screen: the stand-in platform never unloads a loaded view (no view-unload release).
  std::shared_ptr<platform::TableView> tblView_;
  std::shared_ptr<platform::Button> addNewCardBtn_;
  std::shared_ptr<platform::ScrollView> scrollView_, buttomScrollView_;

 private:
  void handleList(const platform::Value& reply);
  // A removal whose answer is lost or unreadable: whether the card is gone, only the list knows.
  void removalUnanswered();

  std::vector<ModelBankCard> tableData_;
  CardRemovals removals_;
};

}  // namespace lumo
