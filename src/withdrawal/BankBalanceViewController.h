#pragma once
// A bank card's balance read by the card reader: the card and its PIN are read for a balance
// enquiry (the current order typed 2, order id of sixteen zeros), sent as "BankCardBalance", and
// the bank's answer shown in yuan. One read or enquiry at a time; leaving ends both. The current
// order is cleared as soon as the enquiry no longer needs it, so its type never reaches a payment.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class BankBalanceViewController : public LumoViewController {
 public:
  static constexpr double kAutoStartDelay = 0.8;

  BankBalanceViewController();
  ~BankBalanceViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  // Starts a read (the button, and once 0.8 s after loading); nothing while one runs.
  void nextBtnClick();
  // Sends the enquiry for the card data and PIN read; both are wiped once sent or dropped.
  void readFinished(std::string cardData, std::string password);

  // "￥%.2f" of a balance in fen (as the server sends it).
  static std::string balanceText(const std::string& fen);

  bool busy() const { return phase_ != Phase::Idle; }
  platform::ScrollView* mainView() const { return mainView_.get(); }
  platform::View* balanceView() const { return balanceView_.get(); }
  platform::Label* balanceLbl() const { return balanceLbl_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }

  // The enquiry's reply: the balance shown and the reader told, or the server's refusal.
  void handleBankCardBalance(const platform::Value& reply);

 private:
  enum class Phase { Idle, Reading, Enquiring };

  void readState(uint64_t token, const std::string& message, int state);
  void readResult(uint64_t token, std::string data, std::optional<std::string> pin, bool ok);
  // The read or enquiry is over: the order is cleared and the button works again.
  void endEnquiry();
  bool isInNavigationStack() const;
  void popBackHere(bool animated);

  Phase phase_ = Phase::Idle;
  uint64_t readToken_ = 0;
  std::weak_ptr<platform::ViewController> swipeScreen_;
  std::shared_ptr<platform::ScrollView> mainView_;
  std::shared_ptr<platform::View> balanceView_;
  std::shared_ptr<platform::Label> balanceLbl_;
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
