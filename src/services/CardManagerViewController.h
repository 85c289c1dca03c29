#pragma once
// Prepaid cards: the list of bound cards ("预付卡列表"), one row expanded at a time with its
// balance, merge and unbind buttons (the merged account, last, offers only its balance); the
// balance screen; the card password overlay of a merge. Every reply follows the card it was sent
// for (its index on the server), so a list fetched again in between removes the right card; the
// expanded row is kept by its number across list reloads.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/SecurityPasswordField.h"
#include "foundation/records/ModelCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

// A card row: a background picture; the row draws the rest.
class YFCardCell : public platform::TableViewCell {
 public:
  YFCardCell();
  platform::ImageView& bgView() { return *bgView_; }

 private:
  std::shared_ptr<platform::ImageView> bgView_;
};

class CardManagerViewController : public LumoViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 68;
  static constexpr double kExpandedRowHeight = 92;
  static constexpr int kArrowTagBase = 100;

  CardManagerViewController();
  ~CardManagerViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  // Sends the list request again (the add form calls it after a bind).
  void refresh();
  void gotoAddCard();
  void arrowClick(platform::Button& sender);
  void balanceClick();
  void combineClick();
  void unbindClick();
  void combineSubmit();
  void passwordCacelBtnClick();

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(cardArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  const std::vector<ModelCard>& cardArray() const { return cardArray_; }
  // The expanded row (-1: none); a number past the list's end expands nothing.
  int selectedIndex() const { return selectedIndex_; }
  platform::TableView* ctableView() const { return ctableView_.get(); }
  platform::View* passwordView() const { return passwordView_.get(); }
  SecurityPasswordField* passwordTxt() const { return passwordTxt_.get(); }
  platform::Button* submitBtn() const { return submitBtn_.get(); }
  platform::Button* passwordCancelBtn() const { return passwordCancelBtn_.get(); }
  platform::ScrollView* scrview() const { return scrview_.get(); }

  // A "cardList" text into cards: "|"-joined records of four ","-joined fields; others skipped.
  static std::vector<ModelCard> cardsOfList(const std::string& list);
  // The icon of an ordinary row.
  static std::string iconFor(const ModelCard& card);

 private:
  void handleGetUserCardList(const platform::Value& reply);
  void handleUserCardBalanceEnquiry(const platform::Value& reply);
  void handleTorvaAcctEnquiry(const platform::Value& reply);
  void handleUserCardMerger(const platform::Value& reply, const std::string& cardIdx);
  void handleUnbindUserCard(const platform::Value& reply, const std::string& cardIdx);
  // The expanded card, when there is one.
  const ModelCard* selectedCard() const;
  bool isMergedRow(size_t row) const;
  void send(const platform::Value& params, const std::string& cardIdx = {});
  void removeCard(const std::string& cardIdx);
  void wipePassword();

  std::vector<ModelCard> cardArray_;
  int selectedIndex_ = -1;
  std::map<const PyRequest*, std::string> sentFor_;  // card operations in flight -> their card
  std::shared_ptr<platform::TableView> ctableView_;
  std::shared_ptr<platform::ScrollView> scrview_;
  std::shared_ptr<platform::View> passwordView_;
  std::shared_ptr<SecurityPasswordField> passwordTxt_;
  std::shared_ptr<platform::Button> submitBtn_;
  std::shared_ptr<platform::Button> passwordCancelBtn_;
};

// "余额": the balance of one card (or of the merged account).
class CardBalanceViewController : public LumoViewController {
 public:
  CardBalanceViewController();
  void loadView() override;
  void viewDidLoad() override;
  void setCard(ModelCard card) { card_ = std::move(card); }
  const ModelCard& card() const { return card_; }
  platform::Label* balanceLabel() const { return balanceLabel_.get(); }

 private:
  ModelCard card_;
  std::shared_ptr<platform::Label> balanceLabel_;
};

}  // namespace lumo
