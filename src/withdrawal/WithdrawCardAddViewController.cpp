#include "withdrawal/WithdrawCardAddViewController.h"

#include "account/WithProtocolViewController.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

constexpr size_t kMinCardDigits = 12;

std::string userEntry(const std::string& key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

}  // namespace

WithdrawCardAddViewController::WithdrawCardAddViewController()
    : LumoViewController("WithdrawCardAddViewController") {}

void WithdrawCardAddViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrollview_ = addFormScroll(*root, "scrollview");
  View& form = *scrollview_;
  auto picker = [this, &form](const std::string& outlet, const std::string& placeholder, double y, int tag) {
    auto field = addField(form, outlet, placeholder, Rect(10, y, 300, 40));
    field->setEnabled(false);
    auto button = addButton(form, outlet + "Btn", {}, Rect(10, y, 300, 40));
    button->setTag(tag);
    button->addTarget(TouchUpInside, screenAction(this, &WithdrawCardAddViewController::selectBtnClick),
                      this);
    return field;
  };
  bankTxt_ = picker("bankTxt", "请选择开户银行", 10, kBankTag);
  bankProvinceTxt_ = picker("bankProvinceTxt", "请选择开户行省份", 56, kProvinceTag);
  bankCityTxt_ = picker("bankCityTxt", "请选择开户行城市", 102, kCityTag);
  bankNameTxt_ = picker("bankNameTxt", "请选择开户行网点", 148, kBranchTag);
  cardNo_ = addField<LongNumberField>(form, "cardNo", "请输入正确的银行卡号", Rect(10, 194, 300, 40));
  cardNo_->setKeyboardType(KeyboardType::NumberPad);
  cardNoConfirm_ =
      addField<LongNumberField>(form, "cardNoConfirm", "请再次输入银行卡号", Rect(10, 240, 300, 40));
  cardNoConfirm_->setKeyboardType(KeyboardType::NumberPad);
  cardName_ = addField(form, "cardName", "账户名", Rect(10, 286, 300, 40));
  cardName_->setEnabled(false);
  userNameLabel_ = addLabel(form, "userNameLabel", Rect(10, 332, 300, 30));
  nextBtn_ = addMainButton(form, "nextBtn", "提交", Rect(10, 372, 300, 44));
  fitFormContent(*scrollview_);
  setView(root);
}

void WithdrawCardAddViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("增加银行卡");
  // The back button of initBackTitle "back" (same picture and placement), whose action leaves
  // past the agreement screen when the form came from it.
  ImageRef backPicture = UIImageSize::imageName("back");
  if (!backPicture) backPicture = Image::named("back");
  setLeftItem(navigationItem(), std::make_shared<VKBarButtonItem>(
                                    backPicture, BarButtonItemStyle::Plain,
                                    screenAction(this, &WithdrawCardAddViewController::gotoBackEx)));
  // The region list of the package itself; a missing one leaves the region pickers empty.
  if (auto cities = Bundle::json("Cities")) cityInfo_ = (*cities)["resultBean"];
  if (!cityInfo_.isArray()) cityInfo_ = Value::array();
  cardName_->setText(userEntry("realName"));
  userNameLabel_->setText(userEntry("realName"));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawCardAddViewController::nextBtnClick), this);
  readerBtn_ = std::make_shared<Button>(Rect(0, 0, 40, 30));
  readerBtn_->setOutletName("readerBtn");
  readerBtn_->setImage(Image::named("cardSwipe.png"));
  readerBtn_->setContentMode(ContentMode::ScaleAspectFit);  // the picture scaled to fit
  readerBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawCardAddViewController::swipGetCardNo),
                        this);
  cardNo_->setRightView(readerBtn_);
  cardNo_->setRightViewMode(ViewMode::Always);
}

void WithdrawCardAddViewController::viewDidDisappear(bool animated) {
  LumoViewController::viewDidDisappear(animated);
  // Left (no longer on a navigation stack): a read still waiting is cancelled, or the reader
  // would keep waiting for a card and later push its waiting screen onto a stack without the form.
  if (!navigationController()) read_.cancel();
}

void WithdrawCardAddViewController::selectBtnClick(Button& sender) {
  view().endEditing(true);
  auto* nav = navigationController();
  auto self = shared_from_this();
  // A form shown outside a navigation stack has nowhere to push a picker (a null stack: a crash).
  auto push = [nav](const std::shared_ptr<ViewController>& picker) {
    if (nav) nav->pushViewController(picker, true);
  };
  switch (sender.tag()) {
    case kProvinceTag: {
      if (!bank_) return showInfo(std::string(kBankFirst));
      auto picker = std::make_shared<WDCityViewController>(WDCityViewController::kProvince);
      picker->setDelegate(self);
      picker->setData(cityInfo_);
      picker->setHidesBottomBarWhenPushed(true);
      return push(picker);
    }
    case kCityTag: {
      if (!province_) return showInfo(std::string(kProvinceFirst));
      auto picker = std::make_shared<WDCityViewController>(WDCityViewController::kCity);
      picker->setDelegate(self);
      picker->setData((*province_)["citys"]);
      picker->setHidesBottomBarWhenPushed(true);
      return push(picker);
    }
    case kBankTag: {
      auto picker = std::make_shared<BankSelectViewController>();
      picker->setDelegate(self);
      return push(picker);
    }
    case kBranchTag: {
      if (!bank_) return showInfo(std::string(kBankFirst));
      if (!city_) return showInfo(std::string(kCityFirst));
      auto picker = std::make_shared<BankBranchSelectViewController>();
      picker->setBankId(bank_->getString("bankId"));
      // A city given without a province (by a caller) has no province record to read (a crash).
      picker->setProvinceId(province_ ? province_->getString("provinceCode") : std::string());
      picker->setCityId(city_->getString("cityCode"));
      picker->setDelegate(self);
      return push(picker);
    }
    default:
      return;
  }
}

void WithdrawCardAddViewController::setTheBank(const Value& row) {
  bankTxt_->setText(row.getString("bankName"));
  bank_ = row;
}

void WithdrawCardAddViewController::itemDidSelected(const Value& row, int type) {
  if (type == WDCityViewController::kProvince) {
    province_ = row;
    bankProvinceTxt_->setText(row.getString("provinceName"));
    city_.reset();
    bankCityTxt_->setText("");
  } else if (type == WDCityViewController::kCity) {
    city_ = row;
    bankCityTxt_->setText(row.getString("cityName"));
  }
}

void WithdrawCardAddViewController::setTheBankBranch(const Value& row) {
  bankNameTxt_->setText(row.getString("bankName"));
  subbank_ = row;
}

void WithdrawCardAddViewController::swipGetCardNo() {
  std::weak_ptr<ViewController> weak = weak_from_this();
  read_.start(shared_from_this(), [weak](const std::string& grouped) {
    auto self = weak.lock();
    if (!self) return;
    auto& form = static_cast<WithdrawCardAddViewController&>(*self);
    form.cardNo_->setText(grouped);
    form.cardNoConfirm_->setText(grouped);
  });
}

void WithdrawCardAddViewController::nextBtnClick() {
  for (auto* field : {bankProvinceTxt_.get(), bankCityTxt_.get(), bankTxt_.get(), bankNameTxt_.get(),
                      static_cast<TextField*>(cardNo_.get())})
    if (checkEmpty(*field)) return showErrorMsg(field->placeholder());
  if (cardNo_->numberText().size() < kMinCardDigits) return showErrorMsg(cardNo_->placeholder());
  if (cardNo_->numberText() != cardNoConfirm_->numberText()) return showErrorMsg("两次银行账号不一致");
  const std::string message =
      "您确认所输入的银行卡号(" + cardNo_->text() + ")持卡人姓名为【" + userEntry("realName") + "】吗？";
  AlertView::make("友情提示", message, this, std::string("取消"), {"确认"})->show();
}

void WithdrawCardAddViewController::alertView_didDismissWithButtonIndex(AlertView&, int index) {
  // Without a branch record there is no bank id to bind to (the check guards against a null row).
  if (index != 1 || !subbank_) return;
  if (ModelTradeControl::skipByRequest(switchKey("BankCardBind"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "BankCardBind"},
                                                       {"mobileNo", userEntry("mobileNo")},
                                                       {"bankId", subbank_->getString("bankId")},
                                                       {"accountNo", cardNo_->numberText()},
                                                       {"bindType", kBindTypeWithdrawal},
                                                       {"cardIdx", "00"},
                                                       {"obj_loading", "提交请求中"}}));
}

void WithdrawCardAddViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == "BankCardBind")
    handleBankCardBind(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void WithdrawCardAddViewController::handleBankCardBind(const Value& reply) {
  if (reply.getString("respCode") != kOk) {
    MsgHelp::alertTitle(kPromptTitle, reply.getString("respDesc"));
    return;
  }
  // Outside a navigation stack there is nothing to pop (a null stack: a crash).
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void WithdrawCardAddViewController::gotoBackEx() {
  auto* nav = navigationController();
  // Outside a navigation stack there is nothing to go back to (a null stack: a crash).
  if (!nav) return;
  // The first agreement screen from the root; only one above the root has a screen below it.
  const auto& stack = nav->viewControllers();
  for (size_t i = 0; i < stack.size(); ++i)
    if (dynamic_cast<WithProtocolViewController*>(stack[i].get())) {
      if (i == 0) break;
      nav->popToViewController(stack[i - 1].get(), true);
      return;
    }
  nav->popViewControllerAnimated(true);
}

}  // namespace lumo
