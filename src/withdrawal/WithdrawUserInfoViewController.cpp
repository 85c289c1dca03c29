/*
 * Builds, checks and submits a real-name form, and chooses the next screen from the server's
 * replies. viewDidLoad wires the controls built in loadView and either asks the server for a
 * holder name, keeping the form hidden meanwhile, or shows the form at once. viewWillAppear then
 * fills and locks the fields from the login record, whose "authenFlag" decides between the submit
 * panel and the status panel. Replies come back through requestFinished, which picks a handler by
 * the "application" they name; the handlers write to the login record before they open another
 * screen. Both selection lists share one lazily built sheet and picker, so currentPickerType_ must
 * be set before that sheet is shown.
 */
#include "withdrawal/WithdrawUserInfoViewController.h"

#include <algorithm>

#include "account/AccountScreenOpening.h"
#include "account/WithProtocolViewController.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/OEM.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/lists/SlidingSheet.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

namespace {
// The selection panel: shown at y 180, hidden at 415 (88 lower on a 4-inch screen).
constexpr SlidingSheet kSelectionSheet(180, 415);
}  // namespace

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

constexpr const char* kIdentityWrong = "用户证件号码错误";
constexpr const char* kIdentityNeeded = "请输入证件号码";
constexpr const char* kEmailWrong = "请填写正确的邮箱";
// Compared with a count of characters, not bytes: 17 digits and one full-width letter take 20
// bytes in UTF-8 but still count as 18.
constexpr size_t kIdentityLength = 18;

// A key absent from the login record reads as an empty string, so callers can compare flags or
// fill fields without testing for a missing value.
std::string loginValue(const std::string& key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

// The number's length in characters (a full-width letter is one, as any other).
size_t identityLength(const std::string& text) {
  return utf8Characters(text).size();
}

// Decides whether the form can be edited. Only "0" and "4" open it; an absent flag reads as "" and
// therefore leaves the fields locked and the status panel showing.
bool formEditable() {
  const std::string flag = loginValue("authenFlag");
  return flag == "0" || flag == "4";
}

}  // namespace

WithdrawUserInfoViewController::WithdrawUserInfoViewController()
    : LumoViewController("WithdrawUserInfoViewController") {
  setTitle("提款到银行账户");
}

// The edition name is spliced into the middle of clause 2. read() passes an empty string when no
// name is configured, and the sentence then simply runs on without one.
std::string WithdrawUserInfoViewController::agreementText(const std::string& editionName) {
  return "1、使用本服务前需实名注册，实名注册信息一经提交不可修改，如确需修改信息，请致电客服热线。\n"
         "2、实名注册成功即可提取" +
         editionName +
         "账户内的资金到指定银行账户，银行账户户名需为用户本人。\n"
         "3、账户内信用卡支付的资金不可提款，仅可用于消费支付。\n";
}

// Only creates and places the views. Targets, delegates and texts that depend on state are set
// later, in viewDidLoad and viewWillAppear, which rely on every outlet made here being present.
void WithdrawUserInfoViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  mainScrl_ = std::make_shared<ScrollView>(root->bounds());
  mainScrl_->setOutletName("mainScrl");
  mainScrl_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root->addSubview(mainScrl_);
  auto& form = *mainScrl_;
  addLabel(form, "accountTypeCaption", Rect(10, 10, 90, 30), "账户类型");
  accountTypeLabel_ = std::make_shared<JXLabel>(Rect(100, 10, 200, 30));
  accountTypeLabel_->setOutletName("accountTypeLabel");
  form.addSubview(accountTypeLabel_);
  // Has the same frame as the label and is added after it, so it lies on top and a tap on the
  // account type reaches the button.
  accountTypeBtn_ = addButton(form, "accountTypeBtn", {}, Rect(100, 10, 200, 30));
  // The identity panel: certificate type, name, number and e-mail.
  usrView_ = std::make_shared<View>(Rect(0, 40, 320, 186));
  usrView_->setOutletName("usrView");
  form.addSubview(usrView_);
  auto& panel = *usrView_;
  addLabel(panel, "certTypeCaption", Rect(10, 6, 90, 30), "证件类型");
  usrCardNoTextField_ = std::make_shared<JXLabel>(Rect(100, 6, 200, 30));
  usrCardNoTextField_->setOutletName("usrCardNoTextField");
  usrCardNoTextField_->setText("身份证");
  panel.addSubview(usrCardNoTextField_);
  cardTypeBtn_ = addButton(panel, "cardTypeBtn", {}, Rect(100, 6, 200, 30));
  realNameTxt_ = addField(panel, "realNameTxt", "请输入真实姓名", Rect(10, 46, 300, 40));
  usrCardNoField_ = addField(panel, "usrCardNoField", "请输入身份证号码", Rect(10, 96, 300, 40));
  // The number is read from the field above; this one lends its prompt and takes the focus in
  // the return-key chain.
  certPidTxt_ = addField<LongNumberField>(panel, "certPidTxt", "请输入身份证号码", Rect(10, 96, 300, 40));
  certPidTxt_->setHidden(true);
  emailTxt_ = addField(panel, "emailTxt", "请输入电子邮箱", Rect(10, 146, 300, 40));
  emailTxt_->setKeyboardType(KeyboardType::EmailAddress);
  // Both bottom panels get the same frame because viewWillAppear shows just one of them at a time.
  // Their y of 236 is the identity panel's lower edge plus a gap: 40 + 186 + 10.
  buttomView_ = std::make_shared<View>(Rect(0, 236, 320, 84));
  buttomView_->setOutletName("buttomView");
  checkButton_ = addButton(*buttomView_, "checkButton", "我已阅读并同意", Rect(10, 0, 140, 30));
  readBtn_ = addButton(*buttomView_, "readBtn", "《用户协议》", Rect(150, 0, 150, 30));
  nextBtn_ = addMainButton(*buttomView_, "nextBtn", "提交", Rect(10, 40, 300, 44));
  buttom2View_ = std::make_shared<View>(Rect(0, 236, 320, 84));
  buttom2View_->setOutletName("buttom2View");
  statusBtn_ = addButton(*buttom2View_, "statusBtn", "查看认证状态", Rect(10, 40, 300, 44));
  form.addSubview(buttomView_);
  form.addSubview(buttom2View_);
  setView(root);
}

void WithdrawUserInfoViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  initBackTitle(std::string("back"));
  const Color grey = Color::rgb255(0x6f, 0x72, 0x78);
  usrCardNoTextField_->setTextColor(grey);
  accountTypeLabel_->setTextColor(grey);
  // Starts hidden so that an account which already has a holder name does not see the form flash
  // up before the card list replaces it. In withdrawal mode handleQueryUserCash reveals it;
  // otherwise it is shown further down in this method.
  mainScrl_->setHidden(true);
  // The identity panel just below the account-type label.
  Rect panel = usrView_->frame();
  // The label ends at 10 + 30 = 40, so the panel starts at y 40. This has to come before
  // confirmDate below, whose layout measures from the panel's lower edge.
  panel.origin.y = accountTypeLabel_->frame().maxY();
  usrView_->setFrame(panel);
  // The certificate list takes both its row count and its titles from this array, so another entry
  // here becomes another row. The submitted "certType" is a fixed "01" and does not follow the
  // chosen row.
  cardTypes_ = Value::array({Value::dict({{"code", "01"}, {"name", "身份证"}})});
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawUserInfoViewController::nextBtnClick), this);
  checkButton_->addTarget(TouchUpInside, screenAction(this, &WithdrawUserInfoViewController::check), this);
  readBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawUserInfoViewController::read), this);
  statusBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawUserInfoViewController::checkRealName),
                        this);
  // certPidTxt_ is left out because it handles its own return key; its step in the chain is
  // attached separately below.
  for (auto* field : {realNameTxt_.get(), usrCardNoField_.get(), emailTxt_.get()}) field->setDelegate(this);
  accountTypeBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawUserInfoViewController::showUsrType),
                             this);
  cardTypeBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawUserInfoViewController::showCardType),
                          this);
  // LongNumberField answers its own return key: the chain goes on from it by the exit event.
  certPidTxt_->addTarget(
      EditingDidEndOnExit, [this](Control&) { focusAfterReturn(*this, *emailTxt_); }, this);
  if (isGetCash_)
    refresh();
  else
    mainScrl_->setHidden(false);
  // Must be 0 before confirmDate runs, since for any other value that method returns before it
  // lays out the form. The call is made here for that layout alone: no sheet exists yet to hide
  // and no picker to read.
  currentPickerType_ = 0;
  confirmDate();
  nextBtn_->superview()->bringSubviewToFront(nextBtn_.get());
}

void WithdrawUserInfoViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  // The login record fills only what the user has not typed: resetting the fields on coming back
  // from the agreement would lose what the user typed.
  if (loginValue("userType") == "00") {
    // Runs on each appearance but touches only empty fields, so typed text survives a visit to
    // another screen. A field the user has cleared is filled from the record again.
    for (auto [field, key] :
         {std::pair{realNameTxt_.get(), "realName"}, std::pair{usrCardNoField_.get(), "certPid"},
          std::pair{emailTxt_.get(), "email"}})
      if (field->text().empty()) field->setText(loginValue(key));
    cardtype_ = static_cast<int>(integerValue(loginValue("certType")));
  }
  // Fields locked on an earlier appearance open again once the state allows editing (a refusal,
  // "4"): a submit button above locked fields could only send what the user cannot correct.
  const bool editable = formEditable();
  for (auto* field : {realNameTxt_.get(), usrCardNoField_.get(), emailTxt_.get()})
    field->setEnabled(editable);
  // The two panels take opposite values, so exactly one is visible: submit while the form can be
  // edited, status otherwise.
  buttomView_->setHidden(!editable);
  buttom2View_->setHidden(editable);
}

void WithdrawUserInfoViewController::refresh() {
  requestUserInfo();
}

// Asks for the account's holder name. When the trade control says to skip, the method returns
// before anything is sent; otherwise the reply arrives in requestFinished and goes to
// handleQueryUserCash.
void WithdrawUserInfoViewController::requestUserInfo() {
  if (ModelTradeControl::skipByRequest(switchKey("QueryUserCash"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "QueryUserCash"},
                                                       {"mobileNo", loginValue("mobileNo")},
                                                       {"obj_loading", "正在获取资料,请稍候..."}}));
}

// Checks the fields from top to bottom and stops at the first failure, so the user sees one
// message at a time. An empty field is reported with its own placeholder as the message, except
// the number, which borrows the hidden field's prompt. The request goes out only after all the
// checks have passed.
void WithdrawUserInfoViewController::nextBtnClick() {
  if (ModelTradeControl::skipByRequest(switchKey("UserUpdateInfo"))) return;
  if (checkEmpty(*realNameTxt_)) return showErrorMsg(realNameTxt_->placeholder());
  if (checkEmpty(*usrCardNoField_)) return showErrorMsg(certPidTxt_->placeholder());
  if (identityLength(usrCardNoField_->text()) != kIdentityLength) return showErrorMsg(kIdentityWrong);
  if (checkEmpty(*emailTxt_)) return showErrorMsg(emailTxt_->placeholder());
  if (!StringValide::isEmailString(emailTxt_->text())) return showErrorMsg(kEmailWrong);
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "UserUpdateInfo"},
                                                       {"mobileNo", loginValue("mobileNo")},
                                                       {"realName", realNameTxt_->text()},
                                                       {"certPid", usrCardNoField_->text()},
                                                       {"email", emailTxt_->text()},
                                                       {"certType", "01"},
                                                       {"obj_loading", "请稍候..."}}));
}

// Repeats the name and number checks of nextBtnClick but leaves the e-mail out, and sends nothing
// itself. Its button sits in the panel shown while the fields are locked, so the values tested are
// normally those filled in from the login record.
void WithdrawUserInfoViewController::checkRealName() {
  if (checkEmpty(*realNameTxt_)) return showErrorMsg(realNameTxt_->placeholder());
  if (checkEmpty(*usrCardNoField_)) return showErrorMsg(certPidTxt_->placeholder());
  if (identityLength(usrCardNoField_->text()) != kIdentityLength) return showErrorMsg(kIdentityNeeded);
  if (auto* nav = navigationController())
    nav->pushViewController(AccountScreenOpening::create("CheckRealNameController"), true);
}

void WithdrawUserInfoViewController::check() {
  checkButton_->setSelected(!checkButton_->isSelected());
}

void WithdrawUserInfoViewController::read() {
  // Opening the agreement also ticks the box. It is set rather than toggled, so a box already
  // ticked stays ticked when the text is read again.
  checkButton_->setSelected(true);
  auto agreement = std::make_shared<WithProtocolViewController>("WithProtocolViewController");
  agreement->setText(agreementText(OEM::valueFor("name").value_or("")));
  if (auto* nav = navigationController()) nav->pushViewController(agreement, true);
}

// Fields are told apart by address. After the e-mail field, or one not in the chain, next is null
// and the focus is not moved on.
bool WithdrawUserInfoViewController::textFieldShouldReturn(TextField& field) {
  // Fault mended: the chain's number field is the one shown, where the number is typed and read;
  // the hidden prompt field would take the typed number where nothing reads it.
  TextField* next = &field == realNameTxt_.get()      ? usrCardNoField_.get()
                    : &field == usrCardNoField_.get() ? emailTxt_.get()
                                                      : nullptr;
  if (next) focusAfterReturn(*this, *next);
  return true;
}

void WithdrawUserInfoViewController::showUsrType() {
  // Stricter than formEditable: with flag "4" the text fields can be edited again, but this list
  // and the certificate list stay closed.
  if (loginValue("authenFlag") != "0") return;
  currentPickerType_ = 0;
  showDatePicker();
}

void WithdrawUserInfoViewController::showCardType() {
  if (loginValue("authenFlag") != "0") return;
  // Set before the sheet is shown, because the picker's row count, its titles and the opening row
  // all depend on it.
  currentPickerType_ = 1;
  showDatePicker();
}

void WithdrawUserInfoViewController::showDatePicker() {
  // The keyboard of a field being typed in would cover the list sliding up beneath it.
  view().endEditing(true);
  // Built on first use and then kept for both lists. Until then dateView_ and datePicker_ are
  // null, which cancelSelectDate and confirmDate test for.
  if (!dateView_) {
    dateView_ = kSelectionSheet.make();
    dateView_->setOutletName("dateView");
    dateView_->addSubview(
        SlidingSheet::toolbar({std::make_shared<VKBarButtonItem>(
                                   std::string("取消"), BarButtonItemStyle::Bordered,
                                   screenAction(this, &WithdrawUserInfoViewController::cancelSelectDate)),
                               std::make_shared<VKBarButtonItem>(BarButtonSystemItem::FlexibleSpace),
                               std::make_shared<VKBarButtonItem>(
                                   std::string("确定"), BarButtonItemStyle::Bordered,
                                   screenAction(this, &WithdrawUserInfoViewController::confirmDate))}));
    datePicker_ = std::make_shared<PickerView>(Rect(0, SlidingSheet::kBarHeight, SlidingSheet::kWidth, 216));
    datePicker_->setOutletName("datePicker");
    datePicker_->setDataSource(this);
    datePicker_->setDelegate(this);
    datePicker_->setShowsSelectionIndicator(true);
    dateView_->addSubview(datePicker_);
    view().addSubview(dateView_);
  }
  // The picker may still hold the other list's rows from its last use, so it is reloaded before a
  // row is selected.
  datePicker_->reloadComponent(0);
  // The account-type list opens on `type`, the certificate-type list on its only row.
  datePicker_->selectRow(currentPickerType_ == 0 ? type_ : 0, 0, false);
  showSelectView(*dateView_, true);
}

void WithdrawUserInfoViewController::showSelectView(View& view, bool shouldShow) {
  kSelectionSheet.slide(view, shouldShow);
}

void WithdrawUserInfoViewController::cancelSelectDate() {
  // Before the panel's first use (the confirmation run on loading) there is no panel to hide.
  if (dateView_) showSelectView(*dateView_, false);
}

// Hides the sheet whichever list is showing, then acts on the account type alone.
void WithdrawUserInfoViewController::confirmDate() {
  cancelSelectDate();
  // One account type (personal) and one certificate type (identity card): the account type lays
  // out the personal form again, the certificate type changes nothing.
  if (currentPickerType_ != 0) return;
  // Before the list's first use (the run on loading) no row was chosen: the type stays personal.
  if (datePicker_) type_ = datePicker_->selectedRowInComponent(0);
  layoutPersonalForm();
}

int WithdrawUserInfoViewController::pickerView(PickerView&, int) {
  // One fixed row for account types; otherwise one per entry of cardTypes_, which viewDidLoad
  // fills with a single entry.
  return currentPickerType_ == 0 ? 1 : static_cast<int>(cardTypes_.asArray().size());
}

std::optional<std::string> WithdrawUserInfoViewController::pickerView_titleForRow_forComponent(PickerView&,
                                                                                               int row, int) {
  if (currentPickerType_ == 0) return std::string("个人用户");
  const auto& types = cardTypes_.asArray();
  // A row past the list would read past its end.
  if (row < 0 || static_cast<size_t>(row) >= types.size()) return std::nullopt;
  return types[static_cast<size_t>(row)].getString("name");
}

// Places everything below the identity panel from that panel's frame. With the panel at y 40 and
// 186 high, the bottom panels go to 40 + 186 + 10 = 236, end at 236 + 84 = 320, and the content
// height becomes 330. Both bottom panels are moved, including the hidden one, so viewWillAppear
// can swap them without a new layout.
void WithdrawUserInfoViewController::layoutPersonalForm() {
  usrView_->setHidden(false);
  const double below = usrView_->frame().maxY() + 10;
  for (auto* bottom : {buttomView_.get(), buttom2View_.get()}) {
    Rect r = bottom->frame();
    r.origin.y = below;
    bottom->setFrame(r);
  }
  mainScrl_->setContentSize(
      {mainScrl_->frame().width(), std::max(buttomView_->frame().maxY(), buttom2View_->frame().maxY()) + 10});
  accountTypeLabel_->setText("个人用户");
}

// A null request and a reply that cannot be parsed are treated alike and end in unreadableReply.
// Readable replies are sorted by the "application" they carry, not by which request was sent last;
// one with any other name only has its description shown.
void WithdrawUserInfoViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return unreadableReply();
  const std::string application = reply->getString("application");
  if (application == "QueryUserCash")
    handleQueryUserCash(*reply);
  else if (application == "UserUpdateInfo")
    handleUserUpdateInfo(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

// Serves both requests, so an unreadable answer to a submission leaves the screen just as a failed
// name query does. The two-second delay gives the message time to be read before the screen goes
// back.
void WithdrawUserInfoViewController::unreadableReply() {
  showErrorMsg(kNetworkErrorText);
  RunLoop::main().postDelayed(
      seconds(2.0), screenAction(static_cast<LumoViewController*>(this), &LumoViewController::goBack), this,
      "goBack");
}

void WithdrawUserInfoViewController::handleQueryUserCash(const Value& reply) {
  const std::string realName = reply.getString("realName");
  // An empty name is no registered holder: stepping aside would store it and skip the form.
  if (reply.getString("respCode") == kOk && !realName.empty()) {
    // Stored before the card list opens, because later withdrawal screens read the holder's name
    // from the login record; WithdrawViewController, for one, shows it beside the account.
    ModelUserInfo::setValueOfUserInfo(Value(realName), "realName");
    RunLoop::main().postDelayed(seconds(0.4), screenAction(this, &WithdrawUserInfoViewController::showList),
                                this, "showList");
    // Returns with the form still hidden, as showList is about to replace this screen. A refusal
    // or an empty name falls through to the reveal below, without showing the server's
    // description.
    return;
  }
  // The animation block holds only a weak reference, so it does not keep the scroll view alive and
  // does nothing if the view has gone.
  std::weak_ptr<View> weak = mainScrl_;
  View::animate(0.5, [weak] {
    if (auto scroll = weak.lock()) scroll->setHidden(false);
  });
}

// Puts the card list in this screen's place: popping first means that going back from the list
// leads to the screen before this form. The pop is not animated, so only the push is seen as a
// transition.
void WithdrawUserInfoViewController::showList() {
  auto* nav = navigationController();
  if (!nav) return;
  // The pop may release the stack's reference to this screen, possibly the last one. This keeps
  // the object alive until the method returns, and nav is fetched beforehand because the screen is
  // off the stack afterwards.
  auto keep = shared_from_this();
  nav->popViewControllerAnimated(false);
  if (auto list = ScreenRegistry::create("WithdrawCardTableViewController"))
    nav->pushViewController(list, true);
}

void WithdrawUserInfoViewController::handleUserUpdateInfo(const Value& reply) {
  if (reply.getString("respCode") != kOk) {
    // Kept on a refusal too, since formEditable decides from this flag whether the form may be
    // corrected. The fields and panels on screen do not change until the next viewWillAppear.
    if (reply.contains("authenFlag")) ModelUserInfo::setValueOfUserInfo(reply["authenFlag"], "authenFlag");
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  if (reply.contains("authenFlag")) ModelUserInfo::setValueOfUserInfo(reply["authenFlag"], "authenFlag");
  // The identity number is kept in the login record only.
  ModelUserInfo::setValueOfUserInfo(Value(usrCardNoField_->text()), "certPid");
  // The name is taken from the reply, not from the text field, and the stored one is left alone
  // when the reply has none.
  if (reply.contains("realName")) ModelUserInfo::setValueOfUserInfo(reply["realName"], "realName");
  // In withdrawal mode the card list replaces the form at once, with no success message; identity
  // mode reports success and pushes the photo upload on top, leaving this form beneath it.
  if (isGetCash_) return showList();
  showErrorMsg(std::string("用户信息更新成功"));
  if (auto* nav = navigationController())
    nav->pushViewController(AccountScreenOpening::create("UploadPhotoViewController"), true);
}

}  // namespace lumo
