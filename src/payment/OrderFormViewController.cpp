/*
 * Holds the shared steps by which a payment form goes from typed fields to the current order, plus
 * the fuller flow of the forms that pay a person. In that flow, leaving a phone field runs
 * payeeLookup, whose reply comes back through requestFinished and puts a name in the label. The
 * button runs nextBtnClick, which checks the fields and raises an alert; confirming it clears the
 * order, lets the derived form fill it and moves on to the order view. The two phone fields tie
 * the halves together, since both compare them and lookups_ remembers which number each request
 * was sent for.
 */
#include "payment/OrderFormViewController.h"

#include "account/VKPickContactsInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/PlistReader.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/Text.h"
#include "shell/JXLabel.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ShellConstants.h"
#include "shell/SvGifView.h"

namespace lumo {

using namespace lumo::platform;

void OrderFormViewController::setUpForm(const std::string& title, const std::optional<std::string>& helpKey,
                                        Button& action) {
  setTitle(title);
  initBackTitle(std::string("back"));
  initHelp(helpKey);
  action.setBackgroundImage(Image::withColor(brandColor()), StateNormal);
  action.setCornerRadius(2);
}

void OrderFormViewController::openPicker() {
  openListPicker(*this, pickerShadowView_, this);
}

// The caller owns the shade and passes its pointer by reference, so the one made at the first
// opening is kept and reused at the next.
void OrderFormViewController::openListPicker(LumoViewController& screen,
                                             std::shared_ptr<PickerShadowView>& shade,
                                             CustomPickerViewDelegate* delegate, View* host) {
  screen.endEditing();
  PickerShadowView::coverOnce(shade, host ? *host : screen.view(), delegate);
  shade->setPickerType(0);
  shade->setAnimationType(1);
  shade->showContentView(true);
}

// Does nothing when the picker was never opened, as the shade does not exist until then.
void OrderFormViewController::hidePicker() {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

std::shared_ptr<ModelRQOrder> OrderFormViewController::handOffOrder() {
  // Cleared first: an earlier order's ids (a goods order's "c2corderid", its return screen) would
  // otherwise travel with this payment.
  auto order = ModelRQOrder::beginHandOff();
  order->orderType = 1;
  order->mobileNo = loggedInMobile();
  return order;
}

// Gives an empty string, not an error, when the user record has no number.
std::string OrderFormViewController::loggedInMobile() {
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  return mobile ? mobile->asString() : std::string();
}

TableViewCellRef OrderFormViewController::submitRowCell() {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "submitBtn");
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->contentView().setBackgroundColor(Color::rgb(0, 147 / 255.0, 1.0));
  cell->textLabel().setBackgroundColor(Color::clear());
  cell->textLabel().setText("确 定");
  cell->textLabel().setTextColor(Color::white());
  cell->textLabel().setTextAlignment(TextAlignment::Center);
  return cell;
}

std::string OrderFormViewController::pickedTitle(const Value& value) {
  return value.isDict() ? value.getString("name") : value.asString();
}

// ---------------------------------------------------------------------------------------------
// Payee forms

void PayeeFormViewController::buildPayeeFields(View& root, double top) {
  auto field = [&root](const std::string& outlet, const std::string& placeholder, double y, int tag) {
    auto f = std::make_shared<JXTextField>(Rect(20, y, 230, 40));
    f->setOutletName(outlet);
    f->setPlaceholder(placeholder);
    f->setBorderStyle(BorderStyle::RoundedRect);
    f->setKeyboardType(KeyboardType::NumberPad);
    f->setTag(tag);
    root.addSubview(f);
    return f;
  };
  recvPhoneTxt_ = field("recvPhoneTxt", "请输入收款人手机号码", top, kFirstPhoneTag);
  recvPhoneTxt2_ = field("recvPhoneTxt2", "请再次输入收款人手机号码", top + 50, kSecondPhoneTag);
  receiveName_ = std::make_shared<JXLabel>(Rect(20, top + 96, 280, 24));
  receiveName_->setOutletName("receiveName");
  root.addSubview(receiveName_);
  moneyTxt_ = std::make_shared<MoneyTextField>(Rect(20, top + 126, 280, 40));
  moneyTxt_->setOutletName("moneyTxt");
  moneyTxt_->setPlaceholder("请输入金额");
  moneyTxt_->setBorderStyle(BorderStyle::RoundedRect);
  root.addSubview(moneyTxt_);
  nextBtn_ = std::make_shared<Button>(Rect(20, 420, 280, 44));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string(kNextStepTitle));
  root.addSubview(nextBtn_);
  auto contactsBtn = std::make_shared<Button>(Rect(250, top, 50, 40));
  contactsBtn->setOutletName("pickAb");
  contactsBtn->setTitle(std::string("通讯录"));
  root.addSubview(contactsBtn);
  // The button lives in this controller's view, so a strong pointer in its action would keep the
  // controller alive through its own view. weak_from_this needs the controller to be held by a
  // shared_ptr already; otherwise the tap finds nothing to call.
  std::weak_ptr<ViewController> weak = weak_from_this();
  contactsBtn->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<PayeeFormViewController&>(*self).pickAbClick();
      },
      this);
}

// Offsets count from 0: with eleven digits entered, typing at the end starts at 11 and is refused,
// while deleting the last digit starts at 10 and passes. Other fields, such as the amount, are not
// limited here.
bool PayeeFormViewController::textField(TextField& field, TextRange range, const std::string&) {
  if (&field != recvPhoneTxt_.get() && &field != recvPhoneTxt2_.get()) return true;
  return range.location <= 10;
}

void PayeeFormViewController::textFieldDidEndEditing(TextField& field) {
  if (&field == recvPhoneTxt_.get() || &field == recvPhoneTxt2_.get()) payeeLookup(field);
}

void PayeeFormViewController::payeeLookup(const TextField& field) {
  if (lookupAsksTradeSwitch() && ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("UserInfoQuery")))
    return;
  const std::string& first = recvPhoneTxt_->text();
  const std::string& second = recvPhoneTxt2_->text();
  // The user has only finished the first number, so an empty second one is no mistake yet. Leaving
  // the second field empty does reach the checks below and reports kNoPayee.
  if (field.tag() == firstPhoneTag() && second.empty()) return;
  std::optional<std::string> problem;
  // The first failing check picks the message, so length comes before equality: eleven digits
  // against ten reports kShortPayee, not kPayeesDiffer.
  if (first.empty() || second.empty())
    problem = kNoPayee;
  else if (!StringValide::isPhoneNumberString(first))
    problem = kBadPayee;
  else if (utf::utf16Length(first) < 11 || utf::utf16Length(second) < 11)
    problem = kShortPayee;
  else if (first != second)
    problem = kPayeesDiffer;
  if (problem) {
    showErrorMsg(*problem);
    return;
  }
  auto request = PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                                      Value::dict({{"application", "UserInfoQuery"},
                                                   {"mobileNo", second},
                                                   {"transType", "01"},
                                                   {"obj_loading", "正在查询,请稍候..."}}));
  // The request's address serves only as a key to match the reply; the map does not keep the
  // request alive.
  if (request) lookups_[request.get()] = second;
}

void PayeeFormViewController::requestFinished(const PyRequestRef& request) {
  // The number each lookup asked about decides whether its reply may name the payee (below); a
  // reply for which the form sent no lookup names no payee at all.
  auto asked = lookups_.find(request.get());
  if (asked == lookups_.end()) return;
  // Copied before the erase, which destroys the string in the map.
  const std::string number = asked->second;
  lookups_.erase(asked);
  // A reply about a number the user has since changed would name the wrong payee for the
  // number now typed (a wrong result the user confirms a payment by), so it shows nothing.
  if (number != recvPhoneTxt2_->text() || number != recvPhoneTxt_->text()) return;
  payeeReplyArrived();
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const Value& result = (*reply)["result"];
  std::string name;
  if (result.getString("resultCode") == "0000") {
    name = (*reply)["resultBean"].getString("realName");
  } else {
    // The server's own words, as they come: its answer is no network error.
    showErrorMsg(result.getString("message"));
  }
  // A refused lookup, or one with an empty name, replaces the earlier name with "--". An
  // unreadable reply has returned above and leaves the label as it was.
  receiveName_->setText(name.empty() ? "--" : name);
}

// The checks form one chain, so extraCheck runs only once the numbers and the amount have passed,
// and at most one message shows. Nothing is written to the order here; that waits for the alert's
// answer.
void PayeeFormViewController::nextBtnClick() {
  const std::string& first = recvPhoneTxt_->text();
  std::optional<std::string> problem;
  if (first.empty())
    problem = kNoPayee;
  else if (!StringValide::isPhoneNumberString(first))
    problem = kBadPayee;
  else if (utf::utf16Length(lengthCheckedField().text()) < 11)
    problem = kShortPayee;
  else if (first != recvPhoneTxt2_->text())
    problem = kPayeesDiffer;
  else if (moneyTxt_->money() == 0)
    problem = kBadAmount;
  else
    problem = extraCheck();
  if (problem) {
    showErrorMsg(*problem);
    return;
  }
  AlertView::make("友情提示", confirmMessage(first, moneyTxt_->text()), this, std::string("取消"),
                  {std::string(kAlertOkButton)})
      ->show();
}

void PayeeFormViewController::alertView_didDismissWithButtonIndex(AlertView& alert, int index) {
  // The button is told by its title rather than its index, so cancelling leaves the current order
  // untouched.
  if (alert.buttonTitleAtIndex(index) != kAlertOkButton) return;
  // The hand-off comes before fillOrder because it clears the order; the other way round would
  // wipe the form's values.
  auto order = handOffOrder();
  fillOrder(*order);
  goOrderView();
}

void PayeeFormViewController::pickAbClick() {
  if (!contacts_) contacts_ = std::make_shared<VKPickContactsInfo>();
  std::weak_ptr<ViewController> weak = weak_from_this();
  contacts_->pickContactsPhone([weak](const std::string&, const std::string& phone) {
    auto self = weak.lock();
    if (!self) return;
    auto& s = static_cast<PayeeFormViewController&>(*self);
    s.recvPhoneTxt_->setText(phone);
    s.recvPhoneTxt2_->setText(phone);
    s.endEditing();
    // Runs the end-of-editing step directly for the picked number. Both fields must be filled by
    // now, or the lookup would stop at the empty second one.
    s.textFieldDidEndEditing(*s.recvPhoneTxt_);
  });
}

}  // namespace lumo
