/*
 * Shows the user's settlement card in disabled fields and leads on to the form that changes it.
 * loadView builds the fields, and each appearance then runs queryBankCardInfo, whose answer comes
 * back in requestFinished. A good answer passes its first row to initCardInfo, which fills the
 * fields and keeps the whole row in bankCardInfo_. editBankCard hands that row to the change form,
 * which so starts from the last card read. The fields must exist before an answer is handled, as
 * initCardInfo writes straight into them.
 */
#include "withdrawal/BankCardInfoViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "withdrawal/BankCardUpdateViewController.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

// A bar button drawn by the pictures "NAME.png" (pressed: "NAME_a.png"), after a fixed space.
std::vector<BarButtonItemRef> barPictureButton(const std::string& name, Size size, double space,
                                               Control::Action action) {
  auto button = std::make_shared<Button>(Rect(0, 0, size.width, size.height), ButtonType::Custom);
  button->setBackgroundImage(Image::named(name + ".png"));
  button->setBackgroundImage(Image::named(name + "_a.png"), StateHighlighted);
  button->addTarget(TouchUpInside, std::move(action));
  auto gap = std::make_shared<BarButtonItem>(BarButtonSystemItem::FixedSpace);
  gap->setWidth(space);
  return {gap, std::make_shared<BarButtonItem>(button)};
}

std::string mobileOfUser() {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  return v ? v->asString() : std::string();
}

}  // namespace

BankCardInfoViewController::BankCardInfoViewController() : LumoViewController("BankCardInfoViewController") {}

void BankCardInfoViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  double y = 10;
  // Each call lays one captioned field at y and moves y down by 46, the row's 40 plus a gap of 6.
  // The order of the calls is thus the order on the screen: the phone at 10, the name at 56, down
  // to the card number at 286.
  auto shown = [&root, &y](const std::string& outlet, const std::string& caption) {
    addLabel(*root, {}, Rect(10, y, 90, 40), caption);
    auto field = addField(*root, outlet, {}, Rect(100, y, 210, 40));
    field->setEnabled(false);
    y += 46;
    return field;
  };
  phoneTextField_ = shown("phoneTextField", "手机号码");
  cardNameTextField_ = shown("cardNameTextField", "账户名称");
  proviceTextField_ = shown("proviceTextField", "省份");
  cityTextField_ = shown("cityTextField", "城市");
  bankTextField_ = shown("bankTextField", "收款银行");
  bankBranchTextField_ = shown("bankBranchTextField", "开户网点");
  cardNoTextField_ = shown("cardNoTextField", "银行卡号");
  setView(root);
}

void BankCardInfoViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kSettlementTitle);
  navigationItem().setLeftBarButtonItems(
      barPictureButton("back5", Size{20, 17}, 8, screenAction(this, &BankCardInfoViewController::goBack)));
  navigationItem().setRightBarButtonItems(barPictureButton(
      "edit", Size{20, 20}, 10, screenAction(this, &BankCardInfoViewController::editBankCard)));
}

void BankCardInfoViewController::viewDidAppear(bool animated) {
  LumoViewController::viewDidAppear(animated);
  // Read on every appearance, not once on load: a change form returns here after its reply
  // instead of stacking a new details screen, and the card must then show as the server holds it.
  queryBankCardInfo();
}

void BankCardInfoViewController::queryBankCardInfo() {
  // A skipped query sends nothing, so the fields and bankCardInfo_ keep what they last held.
  if (ModelTradeControl::skipByRequest(switchKey("GetBankCardList2"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "GetBankCardList2"},
                                                       {"mobileNo", mobileOfUser()},
                                                       {"bindType", kBindTypeWithdrawal},
                                                       {"cardIdx", "0"},
                                                       {"cardNum", "1"},
                                                       {"obj_loading", "查询中,请稍等"}}));
}

void BankCardInfoViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  // An answer to another application is treated like a refusal: its description is shown and the
  // card on the screen stays as it was.
  if (reply->getString("application") != "GetBankCardList2" || reply->getString("respCode") != kOk)
    return showErrorMsg(reply->getString("respDesc"));
  // The first withdrawal card is the settlement card; an empty list leaves the fields blank, and a
  // first row that is no record (a faulty reply) is not taken as the card.
  const Value& rows = (*reply)["resultBean"];
  // The tests run left to right, so the emptiness test has to come before front(), which needs at
  // least one row.
  if (rows.isArray() && !rows.asArray().empty() && rows.asArray().front().isDict())
    initCardInfo(rows.asArray().front());
}

void BankCardInfoViewController::initCardInfo(const Value& record) {
  // The row is kept whole because the change form also reads values that have no field here, such
  // as bankProvinceId, branchBankId and cardIdx.
  bankCardInfo_ = record;
  // The phone comes from the logged-in user, not from the card's row.
  phoneTextField_->setText(mobileOfUser());
  cardNameTextField_->setText(record.getString("name"));
  proviceTextField_->setText(record.getString("bankProvince"));
  cityTextField_->setText(record.getString("bankCity"));
  bankTextField_->setText(record.getString("bankName"));
  bankBranchTextField_->setText(record.getString("branchBankName"));
  cardNoTextField_->setText(handleCardNo(record.getString("accountNo")));
}

void BankCardInfoViewController::editBankCard() {
  // Before the card has been read the change form opens empty.
  auto form = std::make_shared<BankCardUpdateViewController>();
  // Set before the push, since the form fills its fields from this record once, in its
  // viewDidLoad.
  form->setBankCardInfo(bankCardInfo_);
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

// Going to the root passes over the add form, which is still on the stack below when a bind has
// opened this screen.
void BankCardInfoViewController::goBack() {
  if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

}  // namespace lumo
