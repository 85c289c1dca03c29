#pragma once
// "交易确认": the amount, holder and account of a cash-out, the login password and the SMS code;
// confirm sends "TorvaCash". One cash-out runs at a time, and a retry after a request that got no
// readable reply is the same request again (serial, date and time), so the server applies it once.
#include <cstdint>
#include <memory>
#include <string>

#include "account/SecurityPasswordField.h"
#include "account/VKButtonSMS.h"
#include "foundation/records/ModelBankCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class WithdrawNextViewController : public LumoViewController {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  static constexpr double kGoHomeDelay = 2.0;

  WithdrawNextViewController();
  ~WithdrawNextViewController() override;

  void setBankcard(ModelBankCard card) { bankcard_ = std::move(card); }
  void setCashTypeKey(std::string key) { cashTypeKey_ = std::move(key); }
  void setTransAmt(int64_t fen) { transAmt_ = fen; }
  int64_t transAmt() const { return transAmt_; }
  const ModelBankCard& bankcard() const { return bankcard_; }
  const std::string& cashTypeKey() const { return cashTypeKey_; }

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  void nextBtnClick();
  void goHome();

  bool running() const { return running_; }
  // The serial the next confirm sends (empty: a new one).
  const std::string& pendingTransLogNo() const { return transLogNo_; }
  platform::Label* transAmtLabel() const { return transAmtLabel_.get(); }
  platform::TextField* passwordText() const { return passwordText_.get(); }
  platform::TextField* macText() const { return macText_.get(); }
  platform::Label* transName() const { return transName_.get(); }
  platform::Label* torvaAccount() const { return torvaAccount_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::KeyboardAvoidingScrollView* scrollV() const { return scrollV_.get(); }

 private:
  void handleTorvaCash(const platform::Value& reply);

  ModelBankCard bankcard_;
  std::string cashTypeKey_;
  int64_t transAmt_ = 0;
  bool running_ = false;
  bool done_ = false;
  // A cash-out's serial, date, time and SMS code, kept until it is answered: a retry after a lost
  // reply is the same request, which the server answers with the first one's reply.
  std::string transLogNo_, transDate_, transTime_, sentMac_;
  std::shared_ptr<platform::Label> transAmtLabel_, transName_, torvaAccount_;
  std::shared_ptr<SecurityPasswordField> passwordText_;
  std::shared_ptr<platform::TextField> macText_;
  std::shared_ptr<VKButtonSMS> smsHolder_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::shared_ptr<platform::KeyboardAvoidingScrollView> scrollV_;
};

}  // namespace lumo
