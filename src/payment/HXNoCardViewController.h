#pragma once
// The quick card payment without a reader: the card holder's mobile number, name and identity
// number, the card number and either the debit card's password or the credit card's security
// code and validity. The entries are checked one by one (the first failing one shows its message),
// joined into one card text and encrypted with the deployment's card-not-present public key; the
// order screen sends the result. The card number and the password leave the form only inside
// that encrypted text.
//
// What was typed of the card (number, password, security code, validity, identity number) is
// wiped once handed over and when the form goes away.
#include <cstddef>
#include <memory>
#include <string>

#include "payment/RequestOrderViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class HXNoCardViewController : public LumoViewController,
                               public platform::TextFieldDelegate,
                               public HXNoCardPayForm {
 public:
  // The longest card text one block of the 1024-bit key holds (PKCS#1 v1.5).
  static constexpr size_t kMaxCardTextBytes = 117;
  static constexpr const char* kPhoneRefused = "请输入正确的手机号";
  static constexpr const char* kIdentityRefused = "请输入正确的身份证号码";
  static constexpr const char* kCardNoRefused = "卡号只能为数字";
  static constexpr const char* kCardTextTooLong = "输入的信息过长，请检查后重试";
  static constexpr const char* kCannotEncrypt = "无法加密卡信息，请稍后重试";

  HXNoCardViewController();
  ~HXNoCardViewController() override;

  void setHxNoCardPayInfo(PayInfo info) override { hxNoCardPayInfo_ = std::move(info); }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  void viewDidUnload() override;

  void segmentAction(platform::SegmentedControl& control);
  void nextStep() override;
  void foldKeyboard();

  // Text fields: the card number goes in groups of four, at most 24 characters.
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;
  bool textFieldShouldReturn(platform::TextField& field) override;

  // True when the text without spaces is decimal digits only (an empty text passes).
  static bool decimalCheck(const std::string& text);
  // The text with one space appended when its length is 4, 9, 14, 19, 24, ...
  static std::string perForthAddWhiteSpace(const std::string& text);
  // The plain card text: debit (kind 1) "mobile|name|identity|1|card|password", credit (kind 2)
  // "mobile|name|identity|2|card|CVN2|validity"; the card number without spaces.
  static std::string cardText(int cardTypeValue, const std::string& mobile, const std::string& name,
                              const std::string& identity, const std::string& cardNo,
                              const std::string& password, const std::string& cvn2,
                              const std::string& validity);

  int cardTypeValue() const { return cardTypeValue_; }
  platform::TextField* field(const std::string& outlet) const;
  platform::Label* money() const { return money_.get(); }

 private:
  void wipeSecrets();

  PayInfo hxNoCardPayInfo_;
  int cardTypeValue_ = 2;
  std::shared_ptr<platform::TextField> teleNo_, name_, identification_, cardNo_, password_, CVN2_, validity_;
  std::shared_ptr<platform::Label> CVN2Label_, money_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::shared_ptr<platform::SegmentedControl> cardType_;
};

}  // namespace lumo
