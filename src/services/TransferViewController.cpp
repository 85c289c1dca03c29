/*
 * Takes an amount for a payee card that is already chosen and turns both into a payment order. The
 * payee fields are disabled and filled from the card; the user gives only the amount and, outside
 * the express variant, the speed. The variant is read when the view loads, for titles and limits,
 * and again when the order is filled, for merchant, product and ways to pay, so it must be set
 * before the screen is shown.
 */
#include "services/TransferViewController.h"

#include <cstdlib>

#include "foundation/records/ModelRQOrder.h"
#include "payment/OrderFormViewController.h"
#include "payment/PaymentTexts.h"
#include "services/ServicesTexts.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::services;
using withdrawal::addButton;
using withdrawal::addField;
using withdrawal::addLabel;

namespace {
// The 40 high button row plus the 216 high wheel below it.
constexpr double kSpeedPanelHeight = 256;
// The fast speed has two wordings: this one stands in the wheel and on the button at load, the
// next one on the button once the choice is confirmed.
constexpr const char* kSpeedFast = "快速转账";
constexpr const char* kSpeedFastChosen = "快速到账";
constexpr const char* kSpeedOrdinary = "普通汇款";
}  // namespace

TransferViewController::TransferViewController() : LumoViewController("TransferViewController") {}

// A missing or null value gives 0. Text goes through atoi, so "1" gives 1 and text that doesn't
// start with a number gives 0.
int TransferViewController::viewTypeOf(const Value& item) {
  const Value* type = item.find("viewType");
  if (!type || type->isNull()) return 0;
  if (type->isNumber()) return static_cast<int>(type->asInt());
  return std::atoi(type->asString().c_str());
}

// Before the view is loaded there are no fields to write to, so the card is only kept and
// viewDidLoad fills them; a later card is shown at once.
void TransferViewController::setTheBankCard(ModelBankCard card) {
  card_ = std::move(card);
  if (isViewLoaded()) fillFields();
}

// Absent values become empty text. The order takes its values from the card while the checks read
// these fields, so the two must be kept in step here.
void TransferViewController::fillFields() {
  usernameTxt_->setText(card_.cardUserName.value_or(""));
  bankTxt_->setText(card_.cardBankName.value_or(""));
  cardNoTxt_->setText(card_.cardCardNo.value_or(""));
  cardCityTxt_->setText(card_.cardProv.value_or("") + " " + card_.cardCity.value_or(""));
}

void TransferViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  sectionView2_ = std::make_shared<View>(Rect(10, 10, 300, 300));
  sectionView2_->setOutletName("sectionView2");
  root->addSubview(sectionView2_);
  View* section = sectionView2_.get();
  const char* captions[] = {"收款人", "收款银行", "收款卡号", "开户城市"};
  // Pointers to the members, so the loop creates the fields in place. The three arrays run in
  // parallel: row i takes caption, field and outlet i and stands at 50 * i, which leaves 200 for
  // the amount and 250 for the speed.
  std::shared_ptr<TextField>* fields[] = {&usernameTxt_, &bankTxt_, &cardNoTxt_, &cardCityTxt_};
  const char* outlets[] = {"usernameTxt", "bankTxt", "cardNoTxt", "cardCityTxt"};
  for (int i = 0; i < 4; ++i) {
    labels_.push_back(addLabel(*section, {}, Rect(0, 50.0 * i, 90, 40), captions[i]));
    *fields[i] = addField(*section, outlets[i], {}, Rect(90, 50.0 * i, 210, 40));
    (*fields[i])->setEnabled(false);
  }
  moneyLbl_ = addLabel(*section, "moneyLbl", Rect(0, 200, 90, 40), "汇款金额");
  moneyTxt_ = addField<MoneyTextField>(*section, "moneyTxt", "请输入汇款金额", Rect(90, 200, 210, 40));
  typeView_ = std::make_shared<View>(Rect(0, 250, 300, 40));
  typeView_->setOutletName("typeView");
  section->addSubview(typeView_);
  addLabel(*typeView_, {}, Rect(0, 0, 90, 40), "到账时间");
  zhuanzhangTypeButton_ = addButton(*typeView_, "zhuanzhangTypeButton", kSpeedFast, Rect(90, 0, 210, 40));
  nextBtn_ = withdrawal::addMainButton(*root, "nextBtn", "下一步", Rect(10, 320, 300, 44));
  // The speed panel waits just below the screen.
  pickerVuew_ = std::make_shared<View>(Rect(0, root->frame().size.height, 320, kSpeedPanelHeight));
  pickerVuew_->setOutletName("pickerVuew");
  addButton(*pickerVuew_, "cancelSelect", "取消", Rect(0, 0, 80, 40))
      ->addTarget(TouchUpInside, screenAction(this, &TransferViewController::cancelSelect), this);
  addButton(*pickerVuew_, "confirmSelect", "确定", Rect(240, 0, 80, 40))
      ->addTarget(TouchUpInside, screenAction(this, &TransferViewController::confirmSelect), this);
  modePicker_ = std::make_shared<PickerView>(Rect(0, 40, 320, 216));
  modePicker_->setOutletName("modePicker");
  pickerVuew_->addSubview(modePicker_);
  root->addSubview(pickerVuew_);
  setView(root);
}

void TransferViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  // The ordinary variant allows up to 50000 and shows the speed row; the express one allows up to
  // 100000, hides the row and rewords the amount.
  if (!express()) {
    setTitle("转账汇款");
    moneyTxt_->setMaxNumber(std::string("50000"));
    typeView_->setHidden(false);
    zhuanzhangTypeButton_->setTitleColor(Color::fromHex("6f7278"));
    zhuanzhangTypeButton_->setTitle(kSpeedFast);
    // Matches row 0 of the wheel, so an order made without opening the panel is a fast one.
    zhuanzhangType_ = 0;
  } else {
    setTitle("极速转账");
    moneyTxt_->setMaxNumber(std::string("100000"));
    moneyLbl_->setText("转账金额");
    moneyTxt_->setPlaceholder("请输入转账金额");
    typeView_->setHidden(true);
  }
  initBackTitle(std::string("back"));
  fillFields();
  sectionView2_->setCornerRadius(8);
  sectionView2_->setClipsToBounds(true);
  // Source and delegate come before the reload, which needs them to fill the wheel.
  modePicker_->setDataSource(this);
  modePicker_->setDelegate(this);
  modePicker_->reloadAllComponents();
  zhuanzhangTypeButton_->addTarget(TouchUpInside, screenAction(this, &TransferViewController::selectType),
                                   this);
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &TransferViewController::nextBtnClick), this);
}

std::optional<std::string> TransferViewController::pickerView_titleForRow_forComponent(PickerView&, int row,
                                                                                       int) {
  return std::string(row == 0 ? kSpeedFast : kSpeedOrdinary);
}

// Slides the panel between two places measured from the view's bottom edge: at a height of 568 it
// rests at 568 and rises to 312. A panel already there is left alone, without an animation.
void TransferViewController::movePicker(bool up) {
  const double bottom = view().frame().size.height;
  Rect frame = pickerVuew_->frame();
  const double y = up ? bottom - frame.size.height : bottom;
  if (frame.origin.y == y) return;
  // The blocks "moveIn" and "moveOut": the platform's animations carry no name.
  View::animate(0.3, [&] {
    frame.origin.y = y;
    pickerVuew_->setFrame(frame);
  });
}

void TransferViewController::selectType() {
  // The picker keeps the row it was left at, a cancelled turn included.
  view().endEditing(true);
  movePicker(true);
}

void TransferViewController::confirmSelect() {
  // The wheel's row counts only from here on; turning it changes nothing until it is confirmed.
  zhuanzhangType_ = modePicker_->selectedRowInComponent(0);
  zhuanzhangTypeButton_->setTitle(zhuanzhangType_ == 0 ? kSpeedFastChosen : kSpeedOrdinary);
  movePicker(false);
}

// The chosen speed and the button's title stay as they were.
void TransferViewController::cancelSelect() {
  movePicker(false);
}

// The checks run in the order of the form, and the first that fails shows its message and ends the
// tap before any order is touched.
void TransferViewController::nextBtnClick() {
  if (checkEmpty(*usernameTxt_)) return showErrorMsg("请输入收款人!");
  // The name goes into the comma-separated remark: a comma would shift its fields.
  if (usernameTxt_->text().find(',') != std::string::npos) return showErrorMsg(kNameWithComma);
  if (checkEmpty(*bankTxt_)) return showErrorMsg("请输入收款银行!");
  if (checkEmpty(*cardNoTxt_)) return showErrorMsg("请输入银行卡卡号!");
  if (checkEmpty(*cardCityTxt_)) return showErrorMsg("请输入银行卡开户城市!");
  if (moneyTxt_->money() == 0) return showErrorMsg("请输入正确的金额!");
  // One hand-off at a time: a second tap while the order request runs does nothing. The guard
  // follows the request itself, so an order request the trade switch stops or one answered under
  // another operation's name (both leave the completion uncalled) no longer leaves the button dead.
  if (ModelRQOrder::shareModelOrder()->isRequesting()) return;
  // Cleared and typed 1 (a payment) rather than left as it stands: a balance enquiry's type 2 or
  // an earlier order's fee code and signature flag would otherwise turn this payment into another.
  auto order = OrderFormViewController::handOffOrder();
  // Express can be paid from the account or by card, the ordinary transfer by card only. The speed
  // plays a part only in the ordinary one, where row 0 gives product 0000000001 and the other row
  // 0000000000.
  if (express()) {
    order->merchantId = kMerchantExpress;
    order->merchantName = "极速转账";
    order->productId = "0000000002";
    order->payTypeDics =
        Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}, {kPayTypeCard, kPayTypeCardLabel}});
  } else {
    order->merchantId = kMerchantTransfer;
    order->merchantName = "转账汇款";
    order->productId = zhuanzhangType_ == 0 ? "0000000001" : "0000000000";
    order->payTypeDics = Value::dict({{kPayTypeCard, kPayTypeCardLabel}});
  }
  order->orderAmount = moneyTxt_->money();
  // The card number goes in as the description. The remark below joins five parts by position:
  // holder, city id, bank id, branch id and the card's remark. Holder A with ids 1, 2 and 3 and no
  // remark gives "A,1,2,3,": an empty part still keeps its comma, so the later ones don't move up.
  order->orderDesc = card_.cardCardNo.value_or("");
  // Absent ids travel as empty text.
  order->orderRemark = card_.cardUserName.value_or("") + "," + card_.bankCityId.value_or("") + "," +
                       card_.bankId.value_or("") + "," + card_.branchBankId.value_or("") + "," +
                       card_.remark.value_or("");
  // Comes last, once the order holds everything set above.
  goOrderView();
}

}  // namespace lumo
