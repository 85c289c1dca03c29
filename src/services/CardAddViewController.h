/*
 * Declares a form that is its own table's data source and delegate and receives the result of its
 * own request. Views exist only from loadView on, and binding_ links the tap handler to the two
 * request callbacks.
 */
#pragma once
// "新增预付卡": a prepaid card bound by its number and card password. The card password travels
// only as a block made with the card number; the form sends once while the bind runs and keeps no
// password afterwards.
#include <memory>
#include <vector>

#include "payment/LongNumberField.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class CardAddViewController : public LumoViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
 public:
  // Shared by the success overlay and the delayed return; changing it moves both together.
  static constexpr double kDoneSeconds = 2.0;

  CardAddViewController();
  ~CardAddViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  void submitBtnClick();
  // Target of the delayed call posted after a successful bind.
  void returnToParent() { goBack(); }

  int tableView_numberOfRowsInSection(platform::TableView&, int) override { return 2; }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    // Two rows of 44 fill the table's height of 88 and line up with the background pictures;
    // change them together.
    return 44.0;
  }

  // The view accessors lend pointers that the members below own; they are null before loadView.
  platform::TableView* infoTbl() const { return infoTbl_.get(); }
  platform::TableViewCell* cardCell() const { return cardCell_.get(); }
  platform::TableViewCell* pwdCell() const { return pwdCell_.get(); }
  LongNumberField* cardNumberTxt() const { return cardNumberTxt_.get(); }
  platform::TextField* cardPwdTxt() const { return cardPwdTxt_.get(); }
  platform::Button* submitBtn() const { return submitBtn_.get(); }
  const std::vector<std::shared_ptr<platform::ImageView>>& bgviews() const { return bgviews_; }
  bool binding() const { return binding_; }

 private:
  void handleUserCardBind(const platform::Value& reply);
  void wipePassword();

  // True from just before the send until requestFinished or requestFailed; a path that left it set
  // would block every later tap.
  bool binding_ = false;
  std::shared_ptr<platform::TableView> infoTbl_;
  std::shared_ptr<platform::TableViewCell> cardCell_;
  std::shared_ptr<platform::TableViewCell> pwdCell_;
  std::shared_ptr<LongNumberField> cardNumberTxt_;
  std::shared_ptr<platform::TextField> cardPwdTxt_;
  std::shared_ptr<platform::Button> submitBtn_;
  // Top picture first, in the order loadView adds them.
  std::vector<std::shared_ptr<platform::ImageView>> bgviews_;
};

}  // namespace lumo
