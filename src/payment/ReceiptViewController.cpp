/*
 * Builds a one-panel form in code and validates it when its button is tapped. loadView creates the
 * views that viewDidLoad then styles and wires, so it has to run first. A tap reaches nextStep,
 * which stops with an alert at the first failed check or stores the amount.
 */
#include "payment/ReceiptViewController.h"

#include <cstring>

#include "foundation/protocol/GlobalInfo.h"
#include "platform/ui/Text.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {
constexpr const char* kYen = "\xC2\xA5";  // ¥ (U+00A5)
}

ReceiptViewController::ReceiptViewController() : LumoViewController("ReceiptViewController") {}

void ReceiptViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  bgview_ = std::make_shared<View>(Rect(10, 10, 300, 220));
  bgview_->setOutletName("bgview");
  // Needs bgview_ to exist, since it adds the new field there.
  auto field = [this](const std::string& outlet, const std::string& placeholder, double y) {
    auto f = std::make_shared<TextField>(Rect(10, y, 280, 40));
    f->setOutletName(outlet);
    f->setPlaceholder(placeholder);
    f->setBorderStyle(BorderStyle::RoundedRect);
    bgview_->addSubview(f);
    return f;
  };
  moneyTxt_ = field("moneyTxt", "请输入收款金额", 10);
  moneyTxt_->setKeyboardType(KeyboardType::DecimalPad);
  phoneTxt_ = field("phoneTxt", "请输入付款方手机号码", 60);
  phoneTxt_->setKeyboardType(KeyboardType::NumberPad);
  memoTxt_ = field("memoTxt", "备注（选填）", 110);
  submitBtn_ = std::make_shared<Button>(Rect(10, 166, 280, 44));
  submitBtn_->setOutletName("submitBtn");
  submitBtn_->setTitle(std::string("确定"));
  // The layout gives the primary button its look: the set-up sets only title, back and corners.
  submitBtn_->setBackgroundImage(Image::withColor(brandColor()), StateNormal);
  submitBtn_->setCornerRadius(2);
  bgview_->addSubview(submitBtn_);
  root->addSubview(bgview_);
  setView(root);
}

void ReceiptViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("即收款");
  initBackTitle(std::string("back"));
  bgview_->setCornerRadius(8);
  bgview_->setClipsToBounds(true);
  // The screen owns the button, so a strong capture in the handler would keep both alive.
  std::weak_ptr<ViewController> weak = weak_from_this();
  submitBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<ReceiptViewController&>(*self).nextBtnClick();
      },
      this);
}

void ReceiptViewController::nextStep() {
  // Cleared first, so a refused form does not keep the amount of an earlier pass.
  checkedAmount_.reset();
  auto fail = [this](const std::string& message) {
    showMessage(message, kAlertTitle, std::string(kAlertOkButton), std::nullopt);
  };
  const std::string amount = moneyTxt_->text();
  if (amount.empty() || amount == kYen) return fail("请输入收款金额!");
  // The pattern asks for a digit, comma or ¥, then at least one digit or dot: "5" alone does not
  // fit, "5.0" does.
  if (!GlobalInfo::Checkformate(amount, "[0-9,¥][0-9.]{1,}") || !GlobalInfo::CheckMonyInput(amount))
    return fail("请输入正确的金额!");
  if (phoneTxt_->text().empty()) return fail("请输入付款方手机号码!");
  if (utf::utf16Length(phoneTxt_->text()) < 11) return fail("输入的手机号码少于11位。");
  // strlen gives the sign's two UTF-8 bytes, the unit substr counts in, so "¥12.50" is stored as
  // "12.50".
  checkedAmount_ = amount.rfind(kYen, 0) == 0 ? amount.substr(std::strlen(kYen)) : amount;
}

}  // namespace lumo
