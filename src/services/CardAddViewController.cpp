/*
 * Collects a card number and password in a two-row table and sends them as one bind request.
 * loadView builds the views, viewDidLoad wires table and button, and a tap runs submitBtnClick,
 * which checks the input, sends and sets binding_. Either request callback clears that flag. An
 * accepted bind refreshes a card list directly below on the navigation stack, then leaves the form
 * after a delay.
 */
#include "services/CardAddViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "services/CardManagerViewController.h"
#include "services/ServicesTexts.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::services;

namespace {

// One name serves three uses: the switch key asked before sending, the request's "application",
// and the value that routes the reply to handleUserCardBind.
constexpr const char* kPrepaidBindOp = "UserCardBind";

void promptForPrepaid(const std::string& message) {
  AlertView::make(kPromptText, message, nullptr, std::string("确定"))->show();
}

}  // namespace

CardAddViewController::CardAddViewController() : LumoViewController("CardAddViewController") {
  setTitle("新增预付卡");
}

CardAddViewController::~CardAddViewController() {
  wipePassword();
}

void CardAddViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  // The two pictures sit edge to edge (10 + 44 = 54, 54 + 44 = 98) and cover the table's span of
  // 10 to 98. They are added before the table, so they lie behind its clear background.
  for (double y : {10.0, 54.0}) {
    auto bg = std::make_shared<ImageView>(Rect(10, y, 300, 44));
    bg->setOutletName("bgviews");
    bg->setImage(Image::named("v2_label_bg.png")->stretchable(5, 5));
    root->addSubview(bg);
    bgviews_.push_back(bg);
  }
  infoTbl_ = std::make_shared<TableView>(Rect(10, 10, 300, 88));
  infoTbl_->setOutletName("infoTbl");
  infoTbl_->setBackgroundColor(Color::clear());
  infoTbl_->setBackgroundView(nullptr);
  root->addSubview(infoTbl_);
  // Both cells are built once and held by the screen, so a table reload hands back the same fields
  // with their typed text.
  cardCell_ = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cardCell");
  cardNumberTxt_ = withdrawal::addField<LongNumberField>(cardCell_->contentView(), "cardNumberTxt",
                                                         "请输入预付卡卡号", Rect(10, 2, 280, 40));
  cardNumberTxt_->setKeyboardType(KeyboardType::NumberPad);
  pwdCell_ = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "pwdCell");
  cardPwdTxt_ =
      withdrawal::addField(pwdCell_->contentView(), "cardPwdTxt", "请输入预付卡密码", Rect(10, 2, 280, 40));
  cardPwdTxt_->setSecureTextEntry(true);
  cardPwdTxt_->setTextColor(Color::rgb255(0x6f, 0x72, 0x78));
  submitBtn_ = withdrawal::addMainButton(*root, "submitBtn", "确定", Rect(10, 120, 300, 44));
  setView(root);
}

void CardAddViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  infoTbl_->setDataSource(this);
  infoTbl_->setDelegate(this);
  infoTbl_->reloadData();
  submitBtn_->addTarget(TouchUpInside, screenAction(this, &CardAddViewController::submitBtnClick), this);
}

TableViewCellRef CardAddViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  return ip.row == 0 ? cardCell_ : pwdCell_;
}

void CardAddViewController::submitBtnClick() {
  if (binding_) return;  // a second tap while the bind runs would bind again and pop twice
  if (ModelTradeControl::skipByRequest(switchKey(kPrepaidBindOp))) return;
  if (cardNumberTxt_->text().empty()) return promptForPrepaid("输入的预付卡卡号不能为空！");
  if (cardPwdTxt_->text().empty()) return promptForPrepaid("输入的预付卡密码不能为空！");
  // The card password becomes a block made with the card number; it never travels in clear.
  Value params = Value::dict({{"application", kPrepaidBindOp},
                              {"mobileNo", OrderFormViewController::loggedInMobile()},
                              {"cardNo", cardNumberTxt_->numberText()},
                              {"cardPassword", cardPwdTxt_->text()},
                              {"encodetype", "cardpassword"}});
  // Must follow the building of params, which reads the field. After a refused bind the card
  // number is still there but the password has to be typed again.
  wipePassword();  // the card password is not kept on the form once its block is made
  // Set only after every early return, so a rejected tap leaves the button usable, and before the
  // send, so a callback arriving during that call is not overwritten.
  binding_ = true;
  PyConn::AsyncRequest(requestDelegate(), params);
}

void CardAddViewController::wipePassword() {
  // The destructor also comes here, and the field is null if loadView never ran.
  if (!cardPwdTxt_) return;
  std::string text = cardPwdTxt_->text();
  crypto::wipe(text);
  cardPwdTxt_->setText({});
}

void CardAddViewController::requestFinished(const PyRequestRef& request) {
  // Cleared before the reply is looked at, so each return below leaves the form ready for another
  // try.
  binding_ = false;
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText, 2.0);
  if (reply->getString("application") == kPrepaidBindOp) return handleUserCardBind(*reply);
  showErrorMsg(reply->getString("respDesc"), 2.0);
}

void CardAddViewController::requestFailed(const PyRequestRef&) {
  binding_ = false;
}

void CardAddViewController::handleUserCardBind(const Value& reply) {
  if (reply.getString("respCode") != kOk) return showErrorMsg(reply.getString("respDesc"), 2.0);
  showTextOverlay(view(), "添加成功", {}, kDoneSeconds);
  // Only a card list below has a list to fetch again (the form may be opened from elsewhere).
  if (auto* nav = navigationController()) {
    const auto& stack = nav->viewControllers();
    // Starts at 1 because the entry below is read as i - 1. With the form third in the stack, i =
    // 2 matches and stack[1] is tested; a form at the root has nothing below it.
    for (size_t i = 1; i < stack.size(); ++i)
      if (stack[i].get() == this)
        if (auto* list = dynamic_cast<CardManagerViewController*>(stack[i - 1].get())) list->refresh();
  }
  // Waits as long as the overlay is asked to show, so the success text can be read before the form
  // goes.
  RunLoop::main().postDelayed(seconds(kDoneSeconds),
                              screenAction(this, &CardAddViewController::returnToParent), this,
                              "returnToParent");
}

}  // namespace lumo
