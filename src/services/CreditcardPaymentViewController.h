#pragma once
// "信用卡还款": repays one credit card. The card is checked with the server on load (whether it
// may be repaid in real time); the user picks real-time or ordinary repayment and the amount, and
// the order goes to the payment flow, paid by card only.
#include <memory>
#include <string>

#include "foundation/records/ModelBankCard.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/home/SHHELPView.h"
#include "shell/lists/MoneyTextField.h"

namespace lumo {

class CreditcardPaymentViewController : public LumoViewController, public registQBdelegte {
 public:
  // The card's repayment day travels in the order remark after the name and four commas.
  static constexpr const char* kMerchantId = "0002000001";
  static constexpr int kConfirmTag = 2000;

  CreditcardPaymentViewController();

  void setTheCreditCard(ModelBankCard card) { card_ = std::move(card); }
  const ModelBankCard& card() const { return card_; }

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  void alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) override;

  void requestCheckCard();
  void nextStep() override;
  void paymentTypeClick(platform::Button* sender);
  void realtimeClick() { paymentTypeClick(realtimePayment_.get()); }
  void ordinaryClick() { paymentTypeClick(notRealtimePayment_.get()); }
  void pushToOrder();
  // The three text fields give up the keyboard.
  void disableIpnut();
  // The layout's card button and the help box's buttons: the form has no card choice and shows no
  // help box, so both do nothing.
  void selectCardClick() {}
  void registButtonAction(platform::Button&) override {}

  bool realtime() const { return realtime_; }
  platform::TextField* cardNameTxt() const { return cardNameTxt_.get(); }
  platform::TextField* cardNumberTxt() const { return cardNumberTxt_.get(); }
  MoneyTextField* moneyTxt() const { return moneyTxt_.get(); }
  platform::Button* realtimePayment() const { return realtimePayment_.get(); }
  platform::Button* notRealtimePayment() const { return notRealtimePayment_.get(); }
  platform::Button* paymentBtn() const { return paymentBtn_.get(); }
  platform::ImageView* checkIcon() const { return checkIcon_.get(); }
  platform::ImageView* checkIcon2() const { return checkIcon2_.get(); }
  platform::ScrollView* scrollView() const { return scrollView_.get(); }
  platform::View* sectionView1() const { return sectionView1_.get(); }

 private:
  void handleQueryCreditInfo(const platform::Value& reply);
  void popUpView();

  ModelBankCard card_;
  bool realtime_ = false;
  std::shared_ptr<platform::TextField> cardNameTxt_, cardNumberTxt_;
  std::shared_ptr<MoneyTextField> moneyTxt_;
  std::shared_ptr<platform::Button> realtimePayment_, notRealtimePayment_, paymentBtn_;
  std::shared_ptr<platform::ImageView> checkIcon_, checkIcon2_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::View> sectionView1_;
};

}  // namespace lumo
