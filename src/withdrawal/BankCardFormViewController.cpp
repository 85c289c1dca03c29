#include "withdrawal/BankCardFormViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

// The shortest card number text accepted, grouping spaces counted (ten digits typed in groups).
constexpr size_t kSettlementMinLength = 12;

std::string loggedIn(const std::string& key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

}  // namespace

BankCardFormViewController::BankCardFormViewController(std::string nibName)
    : LumoViewController(std::move(nibName)) {}

void BankCardFormViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  cardNameTextField_ = addField(*root, "cardNameTextField", "请输入银行账户名称", Rect(10, 10, 300, 40));
  phoneTextField_ = addField(*root, "phoneTextField", "手机号码", Rect(10, 56, 300, 40));
  phoneTextField_->setEnabled(false);
  auto picked = [this, &root](const std::string& outlet, const std::string& placeholder, double y,
                              void (BankCardFormViewController::*open)()) {
    auto field = addField(*root, outlet, placeholder, Rect(10, y, 300, 40));
    field->setEnabled(false);
    addButton(*root, outlet + "Btn", {}, Rect(10, y, 300, 40))
        ->addTarget(TouchUpInside, screenAction(this, open), this);
    return field;
  };
  bankTextField_ = picked("bankTextField", "请选择收款银行", 102, &BankCardFormViewController::selectBank);
  provinceTextField_ =
      picked("provinceTextField", "请选择省份", 148, &BankCardFormViewController::selectProvince);
  cityTextField_ = picked("cityTextField", "请选择城市", 194, &BankCardFormViewController::selectCity);
  bankBranchTextField_ =
      picked("bankBranchTextField", "请选择开户行网点", 240, &BankCardFormViewController::selectBranch);
  // The shared card-number field regroups pasted and mid-number edits too: a bare "append a space
  // before every fifth character" rule left a pasted number ungrouped, so the same number pasted in
  // one field and typed in the other failed the spaces-included comparison ("两次卡号不一致"). It
  // also refuses a character no card number holds and text past 39 shown characters: neither could
  // be bound as a card, and typed input stays bounded.
  cardNoTextField_ =
      addField<LongNumberField>(*root, "cardNoTextField", "请输入银行卡号", Rect(10, 286, 300, 40));
  cardNoConfirmTextField_ = addField<LongNumberField>(*root, "cardNoConfirmTextField", "请再次输入银行卡号",
                                                      Rect(10, 332, 300, 40));
  saveBtn_ = addMainButton(*root, "saveBtn", "保存", Rect(10, 384, 300, 44));
  setView(root);
}

void BankCardFormViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kSettlementTitle);
  initBackItemWithImageName("back5");
  phoneTextField_->setText(loggedIn("mobileNo"));
  // The holder field starts with the logged-in mobile number too; the user types the holder over it.
  cardNameTextField_->setText(loggedIn("mobileNo"));
  // The form is not the card number fields' text delegate: they group themselves (see loadView), as
  // the append-a-space rule left a pasted number ungrouped and failing the comparison of the two.
  saveBtn_->addTarget(TouchUpInside, screenAction(this, &BankCardFormViewController::saveBankInfo), this);
}

void BankCardFormViewController::push(const ViewControllerRef& screen) {
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void BankCardFormViewController::selectBank() {
  auto picker = std::make_shared<BankSelectViewController>();
  picker->openFrom(*this);
}

void BankCardFormViewController::selectProvince() {
  auto picker = std::make_shared<ProvinceSelectViewController>();
  picker->openFrom(*this);
}

void BankCardFormViewController::selectCity() {
  auto picker = std::make_shared<CitySelectViewController>();
  picker->setProvinceId(provinceId_);
  picker->openFrom(*this);
}

void BankCardFormViewController::selectBranch() {
  auto picker = std::make_shared<BankBranchSelectViewController>();
  picker->setBankId(bankId_);
  picker->setProvinceId(provinceId_);
  picker->setCityId(cityId_);
  picker->openFrom(*this);
}

void BankCardFormViewController::setTheBank(const Value& row) {
  bankTextField_->setText(row.getString("bankName"));
  bankId_ = row.getString("bankId");
}

void BankCardFormViewController::setTheProvince(const Value& row) {
  provinceTextField_->setText(row.getString("provinceName"));
  provinceId_ = row.getString("provinceCode");
  cityTextField_->setText("");
  cityId_.clear();
  bankBranchTextField_->setText("");
  branchId_.clear();
}

void BankCardFormViewController::setTheCity(const Value& row) {
  cityTextField_->setText(row.getString("cityName"));
  cityId_ = row.getString("cityCode");
}

void BankCardFormViewController::setTheBankBranch(const Value& row) {
  bankBranchTextField_->setText(row.getString("bankName"));
  branchId_ = row.getString("bankId");
}

void BankCardFormViewController::saveBankInfo() {
  if (ModelTradeControl::skipByRequest(switchKey("BankCardBind"))) return;
  if (checkEmpty(*cardNameTextField_)) return showErrorMsg("银行账户名称不得为空");
  if (checkEmpty(*cardNoTextField_)) return showErrorMsg("银行卡号不得为空");
  // The number is checked as shown, grouping spaces included; it is sent without them.
  const std::string shown = cardNoTextField_->text();
  if (utf::utf16Length(shown) < kSettlementMinLength) return showErrorMsg("请输入正确卡号");
  if (shown != cardNoConfirmTextField_->text()) return showErrorMsg("两次卡号不一致");
  if (checkEmpty(*bankTextField_)) return showErrorMsg("收款银行不得为空");
  if (checkEmpty(*provinceTextField_)) return showErrorMsg("收款银行省份不得为空");
  if (checkEmpty(*cityTextField_)) return showErrorMsg("收款银行城市不得为空");
  // A branch shown without its id (a record lacking "branchBankId") would bind the card to no branch.
  if (checkEmpty(*bankBranchTextField_) || branchId_.empty()) return showErrorMsg("开户行网点名称不得为空");
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "BankCardBind"},
                                                       {"mobileNo", loggedIn("mobileNo")},
                                                       {"bankId", branchId_},
                                                       {"accountNo", withoutSpaces(shown)},
                                                       {"cardIdx", cardIdx()},
                                                       {"bindType", kBindTypeWithdrawal},
                                                       {"obj_loading", "操作中,请稍等..."}}));
}

void BankCardFormViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == "BankCardBind" && reply->getString("respCode") == kOk)
    return bound();
  showErrorMsg(reply->getString("respDesc"));
}

}  // namespace lumo
