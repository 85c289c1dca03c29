#include "services/TransferCardAddViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/TransferViewController.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::services;
using withdrawal::addButton;
using withdrawal::addField;

namespace {
constexpr size_t kMinPayeeDigits = 12;
}  // namespace

TransferCardAddViewController::TransferCardAddViewController()
    : LumoViewController("TransferCardAddViewController") {}

void TransferCardAddViewController::setMenuItem(const Value& item) {
  viewType_ = TransferViewController::viewTypeOf(item);
}

void TransferCardAddViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrollview_ = withdrawal::addFormScroll(*root, "scrollview");
  View& form = *scrollview_;
  // The backgrounds the seven fields stand on (layout only: the form's code never changes them).
  for (double y : {10.0, 56.0, 102.0, 148.0, 194.0, 240.0, 286.0}) {
    auto background = std::make_shared<View>(Rect(10, y, 300, 40));
    background->setOutletName("textFiledsBgs");
    background->setBackgroundColor(Color::white());
    form.addSubview(background);
    textFiledsBgs_.push_back(std::move(background));
  }
  cardName_ = addField(form, "cardName", "请输入收款人姓名", Rect(10, 10, 300, 40));
  cardNo_ = addField<LongNumberField>(form, "cardNo", "请输入收款卡号", Rect(10, 56, 300, 40));
  cardNo_->setKeyboardType(KeyboardType::NumberPad);
  cardNo2_ = addField<LongNumberField>(form, "cardNo2", "请再次输入收款卡号", Rect(10, 102, 300, 40));
  cardNo2_->setKeyboardType(KeyboardType::NumberPad);
  using Action = void (TransferCardAddViewController::*)();
  auto picker = [this, &form](const std::string& outlet, const std::string& placeholder, double y,
                              Action action) {
    auto field = addField(form, outlet, placeholder, Rect(10, y, 300, 40));
    field->setEnabled(false);
    addButton(form, outlet + "Btn", {}, Rect(10, y, 300, 40))
        ->addTarget(TouchUpInside, screenAction(this, action), this);
    return field;
  };
  bankTxt_ = picker("bankTxt", "请选择收款银行", 148, &TransferCardAddViewController::selectBtnClick);
  bankProvinceTxt_ =
      picker("bankProvinceTxt", "请选择开户行省份", 194, &TransferCardAddViewController::selectProvinceClick);
  bankCityTxt_ =
      picker("bankCityTxt", "请选择开户行城市", 240, &TransferCardAddViewController::selectCityClick);
  bankNameTxt_ =
      picker("bankNameTxt", "请选择开户行网点", 286, &TransferCardAddViewController::selectBranchClick);
  submitBtn_ = withdrawal::addMainButton(form, "submitBtn", "下一步", Rect(10, 340, 300, 44));
  setView(root);
}

void TransferCardAddViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("添加转账账户信息");
  scrollview_->setContentSize({320, 477});
  initBackTitle(std::string("back"));
  submitBtn_->addTarget(TouchUpInside, screenAction(this, &TransferCardAddViewController::addbtnClick), this);
  readerBtn_ = std::make_shared<Button>(Rect(0, 0, 40, 30));
  readerBtn_->setOutletName("readerBtn");
  readerBtn_->setImage(Image::named("cardSwipe.png"));
  readerBtn_->setContentMode(ContentMode::ScaleAspectFit);  // the picture scaled to fit
  readerBtn_->addTarget(TouchUpInside, screenAction(this, &TransferCardAddViewController::swipGetCardNo),
                        this);
  cardNo_->setRightView(readerBtn_);
  cardNo_->setRightViewMode(ViewMode::Always);
  // Not the card-number fields: each is its own delegate and answers its own return key, so the
  // move from cardNo to cardNo2 below is reached only by a direct call.
  for (auto* field : {cardName_.get(), bankNameTxt_.get(), bankProvinceTxt_.get()}) field->setDelegate(this);
}

bool TransferCardAddViewController::textFieldShouldReturn(TextField& field) {
  TextField* next = &field == cardName_.get()          ? static_cast<TextField*>(cardNo_.get())
                    : &field == cardNo_.get()          ? cardNo2_.get()
                    : &field == bankNameTxt_.get()     ? bankProvinceTxt_.get()
                    : &field == bankProvinceTxt_.get() ? bankCityTxt_.get()
                                                       : nullptr;
  if (next) withdrawal::focusAfterReturn(*this, *next);
  return true;
}

void TransferCardAddViewController::viewDidDisappear(bool animated) {
  LumoViewController::viewDidDisappear(animated);
  // Left (no longer on a navigation stack): a read still waiting is cancelled, or the reader
  // would keep waiting for a card and later push its waiting screen onto a stack without the form.
  if (!navigationController()) read_.cancel();
}

void TransferCardAddViewController::selectBtnClick() {
  view().endEditing(true);
  auto picker = std::make_shared<BankSelectViewController>();
  picker->openFrom(*this);
}

void TransferCardAddViewController::selectProvinceClick() {
  view().endEditing(true);
  auto picker = std::make_shared<ProvinceSelectViewController>();
  picker->openFrom(*this);
}

void TransferCardAddViewController::selectCityClick() {
  view().endEditing(true);
  auto picker = std::make_shared<CitySelectViewController>();
  picker->setProvinceId(provinceId_);
  picker->openFrom(*this);
}

void TransferCardAddViewController::selectBranchClick() {
  view().endEditing(true);
  auto picker = std::make_shared<BankBranchSelectViewController>();
  picker->setBankId(bankId_);
  picker->setProvinceId(provinceId_);
  picker->setCityId(cityId_);
  picker->openFrom(*this);
}

// A new bank clears the branch, a new province city and branch: a payee never carries the ids
// of two places.
void TransferCardAddViewController::setTheBank(const Value& row) {
  bankTxt_->setText(row.getString("bankName"));
  // Kept, the former bank's branch would go into the transfer order with this bank.
  if (row.getString("bankId") != bankId_) {
    bankNameTxt_->setText("");
    branchId_.clear();
  }
  bankId_ = row.getString("bankId");
}

void TransferCardAddViewController::setTheProvince(const Value& row) {
  bankProvinceTxt_->setText(row.getString("provinceName"));
  // Kept, the former province's city and branch would go into the transfer order with this one.
  if (row.getString("provinceCode") != provinceId_) {
    bankCityTxt_->setText("");
    bankNameTxt_->setText("");
    cityId_.clear();
    branchId_.clear();
  }
  provinceId_ = row.getString("provinceCode");
}

void TransferCardAddViewController::setTheCity(const Value& row) {
  bankCityTxt_->setText(row.getString("cityName"));
  // Kept, the former city's branch would go into the transfer order with this city.
  if (row.getString("cityCode") != cityId_) {
    bankNameTxt_->setText("");
    branchId_.clear();
  }
  cityId_ = row.getString("cityCode");
}

void TransferCardAddViewController::setTheBankBranch(const Value& row) {
  bankNameTxt_->setText(row.getString("bankName"));
  branchId_ = row.getString("bankId");
}

void TransferCardAddViewController::swipGetCardNo() {
  std::weak_ptr<ViewController> weak = weak_from_this();
  read_.start(shared_from_this(), [weak](const std::string& grouped) {
    auto self = weak.lock();
    // A form already let go (left while the reader waited) has no fields to fill.
    if (!self) return;
    auto& form = static_cast<TransferCardAddViewController&>(*self);
    form.cardNo_->setText(grouped);
    form.cardNo2_->setText(grouped);
  });
}

void TransferCardAddViewController::showInfo() {
  if (checkEmpty(*cardName_)) {
    cardName_->becomeFirstResponder();
    return showErrorMsg("收款人姓名不得为空");
  }
  // The name goes into the comma-separated order remark.
  if (cardName_->text().find(',') != std::string::npos) return showErrorMsg(kNameWithComma);
  if (checkEmpty(*bankTxt_)) return showErrorMsg("收款银行不得为空");
  if (checkEmpty(*cardNo_)) return showErrorMsg("银行卡号不得为空");
  if (cardNo_->numberText().size() < kMinPayeeDigits) return showErrorMsg("请输入正确卡号");
  if (cardNo_->numberText() != cardNo2_->numberText()) return showErrorMsg("两次卡号不一致");
  if (checkEmpty(*bankCityTxt_)) return showErrorMsg("收款银行城市不得为空");
  if (checkEmpty(*bankNameTxt_)) return showErrorMsg("支行名称不得为空");
  showMessage("您确定添加的收款银行卡卡号为：" + cardNo_->text() + "吗？", "友情提醒", std::string("取消"),
              std::string("确定"));
}

void TransferCardAddViewController::alertView_didDismissWithButtonIndex(AlertView&, int index) {
  if (index != 1) return;
  ModelBankCard card;
  card.cardCardNo = cardNo_->numberText();
  card.cardBankName = bankTxt_->text();
  card.cardProv = bankProvinceTxt_->text();
  card.cardCity = bankCityTxt_->text();
  card.cardBranchName = bankNameTxt_->text();
  card.cardUserName = cardName_->text();
  card.bankCityId = cityId_;
  card.bankId = bankId_;
  card.branchBankId = branchId_;
  card.remark = std::string();
  auto next = std::make_shared<TransferViewController>();
  next->setViewType(viewType_);
  next->setTheBankCard(std::move(card));
  // A form shown outside a navigation stack has nowhere to push to.
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
}

}  // namespace lumo
