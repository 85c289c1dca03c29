/*
 * Shows the user's identity data and a card number in one of two modes, fixed at load by "vipCert"
 * in the login record. With "0" the card row starts a read from the card reader and a submit row
 * sends the application; with another value the form ignores taps and asks the server for the card
 * number sent earlier. Both routes store the number in cardNumber_ and reload the table, which
 * draws from it. Replies come in through requestFinished, which passes them on by application
 * name. An alert that was given this screen pops it when dismissed.
 */
#include "withdrawal/SeniorCertificationViewController.h"

#include "foundation/records/ModelUserInfo.h"
#include "payment/PaymentTexts.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/MsgHelp.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

constexpr const char* kSeniorCardPrompt = "请刷卡获取信用卡号";
// Counted in UTF-16 units by saveInfo(): a number of 9 digits is refused, one of 10 goes through.
constexpr size_t kSeniorCardMinLength = 10;

}  // namespace

TextCell::TextCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  titleLabel_ = addLabel(contentView(), "titleLabel", Rect(10, 7, 90, 30));
  contentTextField_ = std::make_shared<TextField>(Rect(100, 7, 210, 30));
  contentTextField_->setOutletName("contentTextField");
  contentView().addSubview(contentTextField_);
}

SeniorCertificationViewController::SeniorCertificationViewController()
    : LumoViewController("SeniorCertificationViewController") {}

SeniorCertificationViewController::~SeniorCertificationViewController() = default;

void SeniorCertificationViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 568));
  tableView_->setOutletName("tableView");
  root->addSubview(tableView_);
  setView(root);
}

void SeniorCertificationViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("高级认证");
  initBackTitle(std::string("back"));
  initHelp(std::string("SeniorCer"));
  // Set before the table gets its data source, because the section count (2 with the submit row, 1
  // without) is read from it.
  notAuthen_ = loginRecordText("vipCert") == "0";
  // One space keeps the card row's text from being empty, so the prompt to swipe a card does not
  // show on the read-only form while the query runs.
  if (!notAuthen_) cardNumber_.assign(1, ' ');
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->reloadData();
  if (!notAuthen_) requestSeniorInfo();
}

void SeniorCertificationViewController::viewWillDisappear(bool animated) {
  LumoViewController::viewWillDisappear(animated);
  // Leaving the screen (not for the reader's own waiting screen) ends its read: the reader would
  // otherwise go on waiting for a card and push its waiting screen over the screen now shown.
  if (auto* nav = navigationController(); !nav || nav->topViewController() == this || !isViewLoaded())
    read_.cancel();
}

void SeniorCertificationViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  // Handlers that may run after this test tableView_ for null before reloading; loadView() makes a
  // new table.
  tableView_.reset();
}

TableViewCellRef SeniorCertificationViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                    IndexPath ip) {
  // Section 1 exists only while notAuthen_ is true; its single row is drawn as the submit button
  // and uses a reuse identifier of its own, apart from the form rows.
  if (ip.section == 1) {
    auto cell = table.dequeueReusableCellWithIdentifier("cellId2");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cellId2");
    cell->setSelectionStyle(CellSelectionStyle::None);
    cell->textLabel().setText("提交");
    cell->textLabel().setTextColor(Color::white());
    cell->textLabel().setTextAlignment(TextAlignment::Center);
    cell->textLabel().setBackgroundColor(Color::clear());
    cell->contentView().setBackgroundColor(Color::rgb(0, 147 / 255.0, 1.0));
    return cell;
  }
  // The cast gives null both when no cell is waiting for reuse and when the cell is no TextCell;
  // either way a new one is made.
  auto reused = std::dynamic_pointer_cast<TextCell>(table.dequeueReusableCellWithIdentifier("TextCellId"));
  auto cell = reused ? reused : std::make_shared<TextCell>("TextCellId");
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->contentTextField().setEnabled(false);
  // A reused cell may come from the card row and still carry its prompt, so the placeholder is
  // cleared for each row and set again only for row 3.
  cell->contentTextField().setPlaceholder({});
  static const char* const kCaptions[] = {"姓名", "手机号", "身份证号", "信用卡号"};
  static const char* const kKeys[] = {"realName", "mobileNo", "certPid"};
  // The captions hold four rows: a row past them reads the last one rather than past the array.
  const int row = std::clamp(ip.row, 0, 3);
  cell->titleLabel().setText(kCaptions[row]);
  // kKeys has three entries, for rows 0 to 2; row 3 has no login record key and must take the
  // other branch.
  if (row < 3) {
    cell->contentTextField().setText(loginRecordText(kKeys[row]));
  } else {
    cell->contentTextField().setPlaceholder(kSeniorCardPrompt);
    cell->contentTextField().setText(cardNumber_);
  }
  return cell;
}

void SeniorCertificationViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // The read-only form still draws the card row, but a tap on it must not start a read that would
  // replace the number already sent.
  if (!notAuthen_) return;
  if (ip.section == 1) return saveInfo();
  if (ip.row != 3) return;
  // The read may end after the screen is gone, so the callback holds the screen weakly and does
  // nothing once it has been destroyed.
  std::weak_ptr<ViewController> weak = weak_from_this();
  read_.start(
      shared_from_this(),
      [weak](const std::string& number) {
        auto self = weak.lock();
        if (!self) return;
        auto& screen = static_cast<SeniorCertificationViewController&>(*self);
        // Stored before the table is looked at, so that a number read while the view is unloaded
        // is kept for the next load.
        screen.cardNumber_ = number;
        // An unloaded view has no table to refresh; the row is filled when the view loads again.
        if (screen.tableView_) screen.tableView_->reloadData();
      },
      CardNumberRead::Shown::AsRead);
}

void SeniorCertificationViewController::saveInfo() {
  // Also catches a submit before any card was read, when cardNumber_ is still empty; nothing is
  // sent then.
  if (utf::utf16Length(cardNumber_) < kSeniorCardMinLength) return showErrorMsg(kSeniorCardPrompt, 2.0);
  // The name, mobile number and certificate number are taken from the login record again, not from
  // the text fields, which only display them.
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "VipCertificat"},
                                                       {"realName", loginRecordText("realName")},
                                                       {"mobileNo", loginRecordText("mobileNo")},
                                                       {"certPid", loginRecordText("certPid")},
                                                       {"cardIdx", cardNumber_},
                                                       {"obj_loading", "数据提交中..."}}));
}

void SeniorCertificationViewController::requestSeniorInfo() {
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "SeniorRealNameAuth"},
                                                       {"mobileNo", loginRecordText("mobileNo")},
                                                       {"obj_loading", "查询中..."}}));
}

void SeniorCertificationViewController::requestFinished(const PyRequestRef& request) {
  // A null request and a reply that cannot be parsed both end as an empty optional, and so show
  // the same network error.
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText, 2.0);
  const std::string application = reply->getString("application");
  // The submit's answer is matched with a ".Req" ending that the request name lacks, while the
  // query's answer is matched by the request name itself. A reply with another name is ignored.
  if (application == "VipCertificat.Req")
    handelVipCertificat(*reply);
  else if (application == "SeniorRealNameAuth")
    handelSeniorRealNameAuth(*reply);
}

void SeniorCertificationViewController::handelVipCertificat(const Value& reply) {
  const bool ok = reply.getString("respCode") == kOk;
  // The alert is given this screen on success and on refusal alike, so dismissing it closes the
  // form in both cases; a refused user has to open the screen again to retry.
  MsgHelp::alertTitle(kPromptTitle,
                      ok ? "提交成功，系统将会自动处理您的认证，请耐心等待！" : reply.getString("respDesc"),
                      this);
}

void SeniorCertificationViewController::handelSeniorRealNameAuth(const Value& reply) {
  if (reply.getString("respCode") != kOk) {
    MsgHelp::alertTitle(kPromptTitle, reply.getString("respDesc"), this);
    return;
  }
  // The reply carries two results: respCode for the whole answer and resultCode inside "message".
  // The card data is used only when both are kOk; a failure of either shows its own text and
  // closes the screen after the alert.
  const Value& message = reply["message"];
  if (message.getString("resultCode") != kOk) {
    MsgHelp::alertTitle(kPromptTitle, message.getString("message"), this);
    return;
  }
  const Value& auth = reply["seniorRealNameAuth"];
  // Replaces the single space put there at load.
  cardNumber_ = auth.getString("account");
  // An unloaded view has no table to refresh; the row is filled when the view loads again.
  if (tableView_) tableView_->reloadData();
  // This alert is not given the screen, so dismissing it leaves the form open with the card number
  // in view.
  if (auth.getString("vipCert") == "1")
    MsgHelp::alertTitle(kPromptTitle, "您已提交审核，系统将会自动处理您的认证，请耐心等待！");
}

void SeniorCertificationViewController::alertView_didDismissWithButtonIndex(AlertView&, int) {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
