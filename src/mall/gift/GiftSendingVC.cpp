/*
 * Runs the form for sending a gift packet. loadView creates the views, and viewDidLoad then sets
 * the starting state, connects the delegates and adds the picture panel. A payee number, typed or
 * filled in by pickSelf, reaches textFieldDidEndEditing, which drops an outdated name and starts
 * the lookup; the reply comes back through requestFinished. nameShownFor_ ties the shown name to
 * its number, and isHide_ decides whether scrolling puts the panel away. Picking a picture sets
 * blessType_ and the greeting, which fillOrder copies into the order with the number and amount.
 */
#include "mall/gift/GiftSendingVC.h"

#include "mall/gift/GiftTexts.h"
#include "payment/PaymentTexts.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "shell/ScreenAction.h"
#include "shell/lists/JXTextField.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Holds both rows of pictures: the second row's captions start at 155 and are 30 high, so they end
// at 185.
constexpr double kGiftPanelHeight = 200;

// A 4-inch Retina screen (scale 2, 568 points high) gets the taller layout.
bool fourInchRetina() {
  // Both tests are exact, so a taller screen does not count: scale 2 with a height of 667 gives
  // false.
  return Screen::scale() == 2.0 && Screen::bounds().height() == 568;
}

}  // namespace

// A 4-inch Retina screen takes the layout "GiftSendingVC5s" whatever layout is named; otherwise
// the one named, or the one named after the class.
GiftSendingVC::GiftSendingVC(std::string nibName)
    : PayeeFormViewController(fourInchRetina()  ? std::string("GiftSendingVC5s")
                              : nibName.empty() ? std::string("GiftSendingVC")
                                                : std::move(nibName)) {}

void GiftSendingVC::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  // Must exist before the two lambdas below run, since both add what they make to it.
  createPaySv_ = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
  createPaySv_->setOutletName("createPaySv");
  root->addSubview(createPaySv_);
  auto field = [this](const std::string& outlet, const std::string& placeholder, double y, int tag) {
    auto f = std::make_shared<JXTextField>(Rect(20, y, 230, 40));
    f->setOutletName(outlet);
    f->setPlaceholder(placeholder);
    f->setKeyboardType(KeyboardType::NumberPad);
    f->setTag(tag);
    createPaySv_->addSubview(f);
    return f;
  };
  // The tags are 100 and 101. firstPhoneTag() reports the 100, which tells the two fields apart.
  recvPhoneTxt_ = field("txtFeildMobile1", "请输入收款人手机号码", 20, kGiftFirstPhoneTag);
  recvPhoneTxt2_ = field("txtFeildMobile2", "请再次输入收款人手机号码", 70, kGiftFirstPhoneTag + 1);
  auto sideButton = [this](const std::string& outlet, const std::string& title, double y) {
    auto b = std::make_shared<Button>(Rect(255, y, 45, 40));
    b->setOutletName(outlet);
    b->setTitle(title);
    createPaySv_->addSubview(b);
    return b;
  };
  btnMobile1_ = sideButton("btnMobile1", "本机", 20);
  btnMobile1_->addTarget(TouchUpInside, screenAction(this, &GiftSendingVC::pickSelf), this);
  btnMobile2_ = sideButton("btnMobile2", "通讯录", 70);
  btnMobile2_->addTarget(
      TouchUpInside,
      screenAction(static_cast<PayeeFormViewController*>(this), &PayeeFormViewController::pickAbClick), this);
  receiveName_ = std::make_shared<Label>(Rect(20, 116, 280, 24));
  receiveName_->setOutletName("labelReceiver");
  createPaySv_->addSubview(receiveName_);
  moneyTxt_ = std::make_shared<MoneyTextField>(Rect(20, 146, 280, 40));
  moneyTxt_->setOutletName("txtFieldMoney");
  moneyTxt_->setPlaceholder("请输入金额");
  createPaySv_->addSubview(moneyTxt_);
  imageView_ = std::make_shared<ImageView>(Rect(20, 200, 80, 80));
  imageView_->setOutletName("imageView");
  createPaySv_->addSubview(imageView_);
  btnChooseGift_ = std::make_shared<Button>(Rect(110, 220, 190, 40));
  btnChooseGift_->setOutletName("btnChooseGift");
  btnChooseGift_->setTitle(std::string("选择礼包"));
  btnChooseGift_->addTarget(TouchUpInside, screenAction(this, &GiftSendingVC::chooseClicked), this);
  createPaySv_->addSubview(btnChooseGift_);
  // Added before the text view, which sits 5 points inside it on every side: 280 by 110 here, 270
  // by 100 there.
  viewBackofTxtView_ = std::make_shared<View>(Rect(20, 290, 280, 110));
  viewBackofTxtView_->setOutletName("viewBackofTxtView");
  createPaySv_->addSubview(viewBackofTxtView_);
  txtViewGiftWords_ = std::make_shared<TextView>(Rect(25, 295, 270, 100));
  txtViewGiftWords_->setOutletName("txtViewGiftWords");
  createPaySv_->addSubview(txtViewGiftWords_);
  nextBtn_ = std::make_shared<Button>(Rect(20, 420, 280, 44));
  nextBtn_->setOutletName("btnSendGift");
  nextBtn_->setTitle(std::string("送出礼包"));
  nextBtn_->addTarget(
      TouchUpInside,
      screenAction(static_cast<PayeeFormViewController*>(this), &PayeeFormViewController::nextBtnClick),
      this);
  createPaySv_->addSubview(nextBtn_);
  setView(root);
}

void GiftSendingVC::viewDidLoad() {
  PayeeFormViewController::viewDidLoad();
  setTitle(gift::kSendTitle);
  initBackTitle(std::string("back"));
  // Must be false before initUI makes this screen the scroll view's delegate: scrollViewDidScroll
  // then returns at once and does not touch giftsView_, which is null until initGiftsView has run.
  isHide_ = false;
  // Matches the picture that initBackImage shows at the start. The greeting is not filled in here;
  // a proposed one comes only with a tap on a picture.
  blessType_ = gift::kDefaultBlessType;
  initUI();
  initGiftsView();
  initBackImage();
  createPaySv_->setContentSize(Size{320, fourInchRetina() ? 718.0 : 630.0});
  createPaySv_->addTapHandler(screenAction(this, &GiftSendingVC::SingleTap));
}

void GiftSendingVC::initUI() {
  createPaySv_->setDelegate(this);
  moneyTxt_->setMaxNumber(std::string("50000"));
  // The list needs a single element type, so the pointers are cast to TextField, the base they
  // share.
  for (TextField* f :
       {static_cast<TextField*>(recvPhoneTxt_.get()), static_cast<TextField*>(recvPhoneTxt2_.get()),
        static_cast<TextField*>(moneyTxt_.get())}) {
    textFeildIndent(*f);
    f->setClearButtonMode(ViewMode::WhileEditing);
  }
  recvPhoneTxt_->setDelegate(this);
  recvPhoneTxt2_->setDelegate(this);
  txtViewGiftWords_->setDelegate(this);
}

void GiftSendingVC::initBackImage() {
  view().setBackgroundPattern(Image::named("viewBackImage.jpeg"));
  viewBackofTxtView_->setBackgroundPattern(Image::named("giftWords.png"));
  showPicture(gift::kDefaultPicture);
  for (TextField* f :
       {static_cast<TextField*>(recvPhoneTxt_.get()), static_cast<TextField*>(recvPhoneTxt2_.get()),
        static_cast<TextField*>(moneyTxt_.get())})
    f->setBackground(Image::named("textFeildBack.png"));
  for (auto& [button, picture] :
       {std::pair{btnMobile1_.get(), "mobile1.png"}, std::pair{btnMobile2_.get(), "mobile2.png"},
        std::pair{nextBtn_.get(), "sendMoneyButtonBack.png"},
        std::pair{btnChooseGift_.get(), "chooseGift.png"}})
    button->setBackgroundImage(Image::named(picture));
}

double GiftSendingVC::panelHiddenY() {
  // A top equal to the view's height puts the panel just below the bottom edge: 568 in a view 568
  // high, against 368 when shown. It is read at each call, so it follows a change in the view's
  // height.
  return view().frame().size.height;
}

void GiftSendingVC::slidePanelTo(double y) {
  View::animate(0.5, [this, y] {
    // Only the top changes; the left edge, width and height stay as initGiftsView set them.
    Rect f = giftsView_->frame();
    f.origin.y = y;
    giftsView_->setFrame(f);
  });
}

void GiftSendingVC::initGiftsView() {
  const double top = fourInchRetina() ? 568 : panelHiddenY();
  // The panel goes into the screen's view and not into the scroll view, so it keeps its place
  // while the form scrolls.
  giftsView_ = std::make_shared<View>(Rect(0, top, view().frame().size.width, kGiftPanelHeight));
  giftsView_->setOutletName("giftsView");
  giftsView_->setBackgroundColor(Color::clear());
  for (int i = 0; i < gift::kPictureCount; ++i) {
    // Six pictures to a row, with a slightly wider step in the second. Picture 5 starts at x 255;
    // picture 6 starts the second row at x 5, y 100; picture 11 starts at 265 and ends at 315,
    // within a width of 320.
    const Rect frame = i < 6 ? Rect(5 + 50 * i, 0, 50, 50) : Rect(5 + 52 * (i - 6), 100, 50, 50);
    auto button = std::make_shared<Button>(frame);
    button->setOutletName("gift" + std::to_string(i));
    // The tag is the picture's index, which btnClicked reads back to find the picture, bless type
    // and greeting.
    button->setTag(i);
    button->setBackgroundImage(Image::named(gift::pictureFile(i)));
    button->addTarget(TouchUpInside, screenAction(this, &GiftSendingVC::btnClicked), this);
    giftsView_->addSubview(button);
    auto caption = std::make_shared<Label>(Rect(frame.origin.x, frame.origin.y + 55, 50, 30));
    caption->setText(gift::pictureCaption(i));
    caption->setTextAlignment(TextAlignment::Center);
    caption->setFont(Font::system(11));  // the stand-in fonts have sizes only, no "American Typewriter"
    caption->setTextColor(Color::gray());
    giftsView_->addSubview(caption);
  }
  view().addSubview(giftsView_);
}

void GiftSendingVC::showPicture(int index) {
  imageView_->setImage(Image::named(gift::pictureFile(index)));
  imageView_->setAccessibilityLabel(gift::pictureCaption(index));
}

void GiftSendingVC::pickSelf() {
  const std::string self = loggedInMobile();
  // Both fields are filled before the call below, because the check there compares the two. The
  // second field is passed because the lookup waits for that one.
  recvPhoneTxt_->setText(self);
  recvPhoneTxt2_->setText(self);
  textFieldDidEndEditing(*recvPhoneTxt2_);
}

// A name left beside a number it was not looked up for would show the wrong payee until (or, with
// no connection, after) the next reply, so it goes as soon as the number changes.
void GiftSendingVC::clearPayeeNameUnlessFor(const std::string& number) {
  // The name stays only if both fields still hold the number it was found for; one digit changed
  // in the second field is enough to clear it. An empty argument, as textField passes, never
  // equals the number of a shown name, so that call clears it at once.
  if (number == nameShownFor_ && number == recvPhoneTxt2_->text()) return;
  receiveName_->setText("");
  nameShownFor_.clear();
}

// Unlike the payment forms, these phone fields take any edit, an over-long number included (the
// checks then call it no mobile number).
bool GiftSendingVC::textField(TextField& field, TextRange, const std::string&) {
  // The name looked up for the number being changed would name the wrong payee beside the new one.
  if (&field == recvPhoneTxt_.get() || &field == recvPhoneTxt2_.get()) clearPayeeNameUnlessFor({});
  return true;
}

void GiftSendingVC::textFieldDidEndEditing(TextField& field) {
  field.resignFirstResponder();
  // A name looked up for another number would name the wrong payee; a number filled in by the
  // own-number button or a contact never went through typing, so it is dropped here too.
  clearPayeeNameUnlessFor(recvPhoneTxt_->text());
  payeeLookup(field);
}

void GiftSendingVC::requestFinished(const PyRequestRef& request) {
  // The base goes first because the label tested below is the one it fills from the reply.
  PayeeFormViewController::requestFinished(request);
  // The base shows a name only for a reply about the number now typed in both fields.
  if (!receiveName_->text().empty() && recvPhoneTxt_->text() == recvPhoneTxt2_->text())
    nameShownFor_ = recvPhoneTxt_->text();
}

void GiftSendingVC::payeeReplyArrived() {
  // Label and number are cleared together, so that nameShownFor_ never vouches for a name that is
  // no longer shown.
  receiveName_->setText("");
  nameShownFor_.clear();
}

void GiftSendingVC::chooseClicked() {
  nextBtn_->setHidden(true);
  // Must come before the scroll below: with isHide_ still true from an earlier drag, the scroll's
  // own scrollViewDidScroll calls would slide the panel away again.
  isHide_ = false;
  slidePanelTo(view().frame().size.height - kGiftPanelHeight);
  // Moves the form up by 150, so the chosen picture, at y 200 in the form, stands at 50, well
  // above the panel's top at 368 in a view 568 high.
  createPaySv_->setContentOffset(Point{0, 150}, true);
}

void GiftSendingVC::btnClicked(Control& sender) {
  const int tag = sender.tag();
  nextBtn_->setHidden(false);
  slidePanelTo(panelHiddenY());
  showPicture(tag);
  // The two lists are keyed differently: bless types count from 0 and greetings from 1, so picture
  // 3 reads "3" here and "4" below. The proposed greeting replaces whatever was typed before.
  blessType_ = getDataList("BlessType").getString(std::to_string(tag));
  txtViewGiftWords_->setText(getDataList("GiftWords").getString(std::to_string(tag + 1)));
}

void GiftSendingVC::scrollViewDidEndDragging(ScrollView&, bool) {
  nextBtn_->setHidden(false);
  // Only allows the panel to go; the slide itself starts with the next scrollViewDidScroll.
  // chooseClicked takes the permission back.
  isHide_ = true;
}

void GiftSendingVC::scrollViewDidScroll(ScrollView&) {
  if (!isHide_) return;
  slidePanelTo(panelHiddenY());
}

void GiftSendingVC::SingleTap() {
  for (View* v : {static_cast<View*>(txtViewGiftWords_.get()), static_cast<View*>(recvPhoneTxt_.get()),
                  static_cast<View*>(recvPhoneTxt2_.get()), static_cast<View*>(moneyTxt_.get())}) {
    // At most one view has the keyboard, so the search ends at the first one found.
    if (v->isFirstResponder()) {
      v->resignFirstResponder();
      return;
    }
  }
}

void GiftSendingVC::textViewDidChange(TextView& view) {
  // Cut on a character's boundary: a character of two units is never split in half.
  std::string cut = gift::cutToUtf16Units(view.text(), gift::kGreetingUnits);
  // The cut text is a beginning of the original, so equal byte counts mean nothing was dropped and
  // the view is left untouched.
  if (cut.size() != view.text().size()) view.setText(std::move(cut));
}

bool GiftSendingVC::textView(TextView& view, TextRange, const std::string& replacement) {
  // Only a lone newline, as the return key sends, closes the keyboard and is refused. Pasted text
  // such as "a\nb" is taken with its newline.
  if (replacement != "\n") return true;
  view.resignFirstResponder();
  return false;
}

void GiftSendingVC::textViewDidEndEditing(TextView& view) {
  view.resignFirstResponder();
}

std::string GiftSendingVC::confirmMessage(const std::string& payee, const std::string& amount) const {
  return "您确认向【" + payee + "】送礼【" + amount + "】元吗？";
}

void GiftSendingVC::fillOrder(ModelRQOrder& order) {
  order.merchantId = gift::kGiftMerchant;
  order.productId = gift::kGiftProduct;
  order.merchantName = gift::kSendTitle;
  order.orderAmount = moneyTxt_->money();
  // The payee's number travels as the order's description.
  order.orderDesc = recvPhoneTxt_->text();
  order.orderRemark = "备注";
  order.needHandsign = true;
  // Still kDefaultBlessType unless btnClicked has changed it, so an order without a picked picture
  // carries the type of the picture on show.
  order.blesstype = blessType_;
  order.sendWord = txtViewGiftWords_->text();
  order.payTypeDics =
      Value::dict({{kPayTypeCard, kPayTypeCardLabel}, {kPayTypeAccount, kPayTypeAccountLabel}});
}

}  // namespace lumo
