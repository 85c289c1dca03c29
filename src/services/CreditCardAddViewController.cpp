#include "services/CreditCardAddViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "services/CreditcardPaymentViewController.h"
#include "services/JXSelectView.h"
#include "services/ServicesTexts.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"
#include "shell/lists/SlidingSheet.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::services;
using withdrawal::addButton;
using withdrawal::addField;
using withdrawal::addLabel;

namespace {
// The repayment-day sheet: shown at y 180, hidden at 415 (88 lower on a 4-inch screen).
constexpr SlidingSheet kDaySheet(180, 415);
constexpr size_t kMinCreditDigits = 12;
}  // namespace

CreditCardAddViewController::CreditCardAddViewController()
    : LumoViewController("CreditCardAddViewController") {}

void CreditCardAddViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  // The card section: holder and the number twice.
  section1View_ = std::make_shared<View>(Rect(0, 0, 320, 160));
  section1View_->setOutletName("section1View");
  root->addSubview(section1View_);
  View& section = *section1View_;
  // The backgrounds the three fields stand on (layout only: the form's code never changes them).
  for (double y : {10.0, 60.0, 110.0}) {
    auto background = std::make_shared<View>(Rect(10, y, 300, 40));
    background->setOutletName("textFiledsBgs");
    background->setBackgroundColor(Color::white());
    section.addSubview(background);
    textFiledsBgs_.push_back(std::move(background));
  }
  cardName_ = addField(section, "cardName", "请输入持卡人姓名", Rect(10, 10, 300, 40));
  cardNumber_ = addField<LongNumberField>(section, "cardNumber", "请输入信用卡卡号", Rect(10, 60, 300, 40));
  cardNumber2_ =
      addField<LongNumberField>(section, "cardNumber2", "请再次输入信用卡卡号", Rect(10, 110, 300, 40));
  addLabel(*root, {}, Rect(10, 175, 190, 35), "每月还款日");
  // The repayment-day selector: a field with a button over it.
  selectview1_ = std::make_shared<JXSelectView>(Rect(208, 175, 65, 35));
  root->addSubview(selectview1_);
  saveBtn_ = withdrawal::addMainButton(*root, "saveBtn", "下一步", Rect(10, 230, 300, 44));
  setView(root);
}

TextField* CreditCardAddViewController::dayText() const {
  return selectview1_ ? &selectview1_->textFiled() : nullptr;
}

void CreditCardAddViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("新增信用卡");
  selectview1_->button().setTag(600);
  selectview1_->button().addTarget(TouchDown, screenAction(this, &CreditCardAddViewController::dropdown),
                                   this);
  selectview1_->textFiled().setText(std::to_string(huankuanDate_ + 1));
  selectview1_->textFiled().setTextColor(Color::rgb255(29, 189, 255));
  saveBtn_->addTarget(TouchUpInside, screenAction(this, &CreditCardAddViewController::saveBtnClick), this);
  cardName_->setDelegate(this);
  readerBtn_ = std::make_shared<Button>(Rect(0, 0, 40, 30));
  readerBtn_->setOutletName("readerBtn");
  readerBtn_->setImage(Image::named("cardSwipe.png"));
  readerBtn_->setContentMode(ContentMode::ScaleAspectFit);  // the picture scaled to fit
  readerBtn_->addTarget(TouchUpInside, screenAction(this, &CreditCardAddViewController::swipGetCardNo), this);
  cardNumber_->setRightView(readerBtn_);
  cardNumber_->setRightViewMode(ViewMode::Always);
}

void CreditCardAddViewController::viewDidDisappear(bool animated) {
  LumoViewController::viewDidDisappear(animated);
  // Left (no longer on a navigation stack): a read still waiting is cancelled, or the reader
  // would keep waiting for a card and later push its waiting screen onto a stack without the form.
  if (!navigationController()) read_.cancel();
}

void CreditCardAddViewController::swipGetCardNo() {
  std::weak_ptr<ViewController> weak = weak_from_this();
  read_.start(shared_from_this(), [weak](const std::string& grouped) {
    auto self = weak.lock();
    if (!self) return;
    auto& form = static_cast<CreditCardAddViewController&>(*self);
    form.cardNumber_->setText(grouped);
    form.cardNumber2_->setText(grouped);
  });
}

void CreditCardAddViewController::dropdown() {
  showDatePicker();
}

void CreditCardAddViewController::showDatePicker() {
  if (!dateView_) {
    dateView_ = kDaySheet.make();
    // Made at y 415 on every screen; the slides place it by the screen's height.
    dateView_->setFrame(Rect(0, 415, SlidingSheet::kWidth, SlidingSheet::kHeight));
    dateView_->setOutletName("dateView");
    view().addSubview(dateView_);
  }
  // The bar is put on the sheet each time, above the picker; the picker is made once. The former
  // bar is taken off first, or every opening would leave one more bar on the sheet (a leak).
  if (dateBar_) dateBar_->removeFromSuperview();
  dateBar_ = SlidingSheet::toolbar(
      {std::make_shared<VKBarButtonItem>(std::string("取消"), BarButtonItemStyle::Bordered,
                                         screenAction(this, &CreditCardAddViewController::cancelSelectDate)),
       std::make_shared<VKBarButtonItem>(BarButtonSystemItem::FlexibleSpace),
       std::make_shared<VKBarButtonItem>(std::string("确定"), BarButtonItemStyle::Bordered,
                                         screenAction(this, &CreditCardAddViewController::confirmDate))});
  dateBar_->setBarStyle(BarStyle::Default);
  dateBar_->setBarTintColor(Color::black());
  dateView_->addSubview(dateBar_);
  if (!datePicker_) {
    datePicker_ = std::make_shared<PickerView>(Rect(0, SlidingSheet::kBarHeight, SlidingSheet::kWidth, 216));
    datePicker_->setOutletName("datePicker");
    datePicker_->setDataSource(this);
    datePicker_->setDelegate(this);
    datePicker_->setShowsSelectionIndicator(true);
    datePicker_->setBackgroundColor(Color::white());
  }
  datePicker_->selectRow(huankuanDate_, 0, false);
  dateView_->addSubview(datePicker_);
  showSelectView(*dateView_, true);
}

void CreditCardAddViewController::showSelectView(View& panel, bool shouldShow) {
  kDaySheet.slide(panel, shouldShow);
}

void CreditCardAddViewController::confirmDate() {
  showSelectView(*dateView_, false);
  huankuanDate_ = datePicker_->selectedRowInComponent(0);
  selectview1_->textFiled().setText(std::to_string(huankuanDate_ + 1));
}

void CreditCardAddViewController::cancelSelectDate() {
  showSelectView(*dateView_, false);
}

bool CreditCardAddViewController::textFieldShouldReturn(TextField& field) {
  if (&field == cardName_.get()) withdrawal::focusAfterReturn(*this, *cardNumber_);
  return true;
}

void CreditCardAddViewController::saveBtnClick() {
  if (checkEmpty(*cardNumber_)) return showErrorMsg("卡号不得为空");
  if (cardNumber_->numberText().size() < kMinCreditDigits) return showErrorMsg("卡号输入不正确");
  if (checkEmpty(*cardName_)) return showErrorMsg("姓名不得为空");
  // The name goes into the comma-separated order remark: a comma would split it (corrupted order data).
  if (cardName_->text().find(',') != std::string::npos) return showErrorMsg(kNameWithComma);
  if (cardNumber_->numberText() != cardNumber2_->numberText()) {
    showMessage("两次卡号不一致", "错误提示", std::string("确定"), std::nullopt);
    return;
  }
  ModelBankCard card;
  card.cardCardNo = cardNumber_->numberText();
  card.cardUserName = cardName_->text();
  card.repaymentDate = std::to_string(huankuanDate_ + 1);
  auto next = std::make_shared<CreditcardPaymentViewController>();
  next->setTheCreditCard(std::move(card));
  // Outside a navigation stack there is nothing to push on (a null stack: a crash).
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
}

}  // namespace lumo
