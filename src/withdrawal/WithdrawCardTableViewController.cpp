#include "withdrawal/WithdrawCardTableViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/home/SHHELPView.h"
#include "withdrawal/CreditCardCell.h"
#include "withdrawal/WithdrawViewController.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

WithdrawCardTableViewController::WithdrawCardTableViewController()
    : LumoViewController("WithdrawCardTableViewController") {}

void WithdrawCardTableViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tblView_ = std::make_shared<TableView>(Rect(0, 0, 320, 500));
  tblView_->setOutletName("tblView");
  root->addSubview(tblView_);
  addBtn_ = addMainButton(*root, "addBtn", "添加银行卡", Rect(10, 510, 300, 44));
  setView(root);
}

void WithdrawCardTableViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kCardListTitle);
  initBackTitle(std::string("back"));
  initHelp(std::string("withdraw"));
  tblView_->setBackgroundColor(Color::clear());
  tblView_->setBackgroundView(nullptr);
  tblView_->setDataSource(this);
  tblView_->setDelegate(this);
  tableData_.clear();
  hasCard_ = false;
  tblView_->setTableFooterView(
      std::make_shared<SHHELPView>(Rect(10, 10, 300, 0), "MobileDrawings.DrawingInfo", true));
  addBtn_->addTarget(TouchUpInside, screenAction(this, &WithdrawCardTableViewController::addCard), this);
}

void WithdrawCardTableViewController::viewDidAppear(bool animated) {
  LumoViewController::viewDidAppear(animated);
  requestCardInfo();
}

void WithdrawCardTableViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  tblView_.reset();
  tableData_.clear();
}

void WithdrawCardTableViewController::requestCardInfo() {
  if (ModelTradeControl::skipByRequest(switchKey("GetBankCardList2"))) return;
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "GetBankCardList2"},
                                                       {"mobileNo", mobile ? mobile->asString() : ""},
                                                       {"bindType", kBindTypeWithdrawal},
                                                       {"cardIdx", "0"},
                                                       {"cardNum", "10"},
                                                       {"obj_loading", "正在获取银行信息,请稍候..."}}));
}

void WithdrawCardTableViewController::reloadCreditCardList() {
  if (tblView_) tblView_->reloadData();
}

void WithdrawCardTableViewController::addCard() {
  showInfo();
}

void WithdrawCardTableViewController::showInfo() {
  auto form = ScreenRegistry::create("WithdrawCardAddViewController");
  if (auto* nav = navigationController(); nav && form) nav->pushViewController(form, true);
}

TableViewCellRef WithdrawCardTableViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                  IndexPath ip) {
  auto reused = std::dynamic_pointer_cast<CreditCardCell>(
      table.dequeueReusableCellWithIdentifier(CreditCardCell::kIdentifier));
  auto cell = reused ? reused : std::make_shared<CreditCardCell>();
  // A row outside the cards held (a table out of step with the list) would read past the list.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < tableData_.size()) cell->setcardInfo(tableData_[ip.row]);
  return cell;
}

std::optional<CellEditingStyle> WithdrawCardTableViewController::tableView_editingStyleForRowAtIndexPath(
    TableView& table, IndexPath ip) {
  if (!hasCard_) return CellEditingStyle::None;
  // In editing mode a row just past the last card would be an insert row (this screen offers none).
  if (table.isEditing() && (ip.row < 0 || static_cast<size_t>(ip.row) >= tableData_.size()))
    return CellEditingStyle::Insert;
  return CellEditingStyle::Delete;
}

void WithdrawCardTableViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView& table,
                                                                                     CellEditingStyle style,
                                                                                     IndexPath ip) {
  if (style != CellEditingStyle::Delete || !hasCard_) return;
  // A row outside the cards held (a table out of step with the list) would read past the list.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= tableData_.size()) return;
  if (ModelTradeControl::skipByRequest(switchKey("BankCardUnBind"))) return;
  const ModelBankCard card = tableData_[ip.row];
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "BankCardUnBind"},
                                                       {"mobileNo", mobile ? mobile->asString() : ""},
                                                       {"cardIdx", card.cardIdx.value_or("")},
                                                       {"obj_loading", "提交请求中"}}));
  removals_.take(tableData_, static_cast<size_t>(ip.row));
  table.deleteRowsAtIndexPaths({ip}, RowAnimation::Fade);
}

void WithdrawCardTableViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // A row outside the cards held (a table out of step with the list) would read past the list.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= tableData_.size()) return;
  auto next = std::make_shared<WithdrawViewController>();
  next->setBankcard(tableData_[ip.row]);
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
}

void WithdrawCardTableViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    // An unreadable answer to a removal: the server may have removed the card, the list tells.
    if (request && request->application() == "BankCardUnBind") removalUnanswered();
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string application = reply->getString("application");
  if (application == "GetBankCardList2")
    handleGetBankCardList2(*reply);
  else if (application == "BankCardUnBind")
    handleBankCardUnBind(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void WithdrawCardTableViewController::requestFailed(const PyRequestRef& request) {
  // A removal whose answer was lost: the server may have removed the card, the list tells.
  if (request && request->application() == "BankCardUnBind") removalUnanswered();
}

void WithdrawCardTableViewController::handleGetBankCardList2(const Value& reply) {
  if (reply.getString("respCode") != kOk) {
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  tableData_.clear();
  if (reply.getString("numOfCard") == "0") {
    hasCard_ = false;
  } else {
    hasCard_ = true;
    const Value& rows = reply["resultBean"];
    if (rows.isArray())
      for (const auto& row : rows.asArray()) {
        // A record that names no card cannot be cashed out to or removed.
        if (!row.isDict() || row.getString("cardIdx").empty()) continue;
        // A card whose removal is still unanswered stays away until the server says otherwise.
        auto card = ModelBankCard::cardWithDictionary(row);
        if (!removals_.pending(card)) tableData_.push_back(std::move(card));
      }
  }
  reloadCreditCardList();
}

void WithdrawCardTableViewController::handleBankCardUnBind(const Value& reply) {
  if (reply.getString("respCode") == kOk) {
    removals_.done();
    requestCardInfo();
    return;
  }
  // The card is still bound on the server: leaving its row away until the next appearance would
  // show a list that is plainly wrong, so it goes back where it was.
  if (removals_.refused(tableData_)) {
    hasCard_ = true;
    reloadCreditCardList();
  }
  showErrorMsg(reply.getString("respDesc"));
}

void WithdrawCardTableViewController::removalUnanswered() {
  // The server may have removed the card before its answer was lost: the list says.
  if (removals_.unanswered()) requestCardInfo();
}

}  // namespace lumo
