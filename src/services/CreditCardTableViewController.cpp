#include "services/CreditCardTableViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "services/CreditcardPaymentViewController.h"
#include "services/JXCardCell.h"
#include "services/ServicesTexts.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/home/SHHELPView.h"
#include "withdrawal/CreditCardCell.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::services;

CreditCardTableViewController::CreditCardTableViewController()
    : CreditCardTableViewController("CreditCardTableViewController") {}

CreditCardTableViewController::CreditCardTableViewController(const std::string& className)
    : LumoViewController(className) {}

const char* CreditCardTableViewController::bindType() const {
  return kBindTypeCreditCard;
}

void CreditCardTableViewController::decorate() {
  setTitle(kCreditCardListTitle);
  tblView_->setTableFooterView(
      std::make_shared<SHHELPView>(Rect(10, 20, 300, 0), "CreditCardPayment.PaymentInfo", true));
}

void CreditCardTableViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  const Containers c = containers();
  View* holder = root.get();
  if (c.scrollView) {
    scrollView_ = std::make_shared<ScrollView>(root->bounds());
    scrollView_->setOutletName("scrollView");
    scrollView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    scrollView_->setContentSize(root->frame().size);
    root->addSubview(scrollView_);
    holder = scrollView_.get();
  }
  tblView_ = makeTable();
  tblView_->setOutletName(c.table);
  holder->addSubview(tblView_);
  if (c.buttomScrollView) {
    buttomScrollView_ = std::make_shared<ScrollView>(Rect(0, 500, 320, 68));
    buttomScrollView_->setOutletName("buttomScrollView");
    holder->addSubview(buttomScrollView_);
    addNewCardBtn_ =
        withdrawal::addMainButton(*buttomScrollView_, "addNewCardBtn", "新增信用卡", Rect(10, 10, 300, 44));
  } else {
    addNewCardBtn_ =
        withdrawal::addMainButton(*holder, "addNewCardBtn", "新增信用卡", Rect(10, 510, 300, 44));
  }
  setView(root);
}

void CreditCardTableViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  if (editButtonInBar()) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle("编辑", [weak] {
      if (auto self = weak.lock()) static_cast<CreditCardTableViewController&>(*self).editCardClick();
    }));
  }
  tableData_.clear();
  tblView_->setBackgroundView(nullptr);
  tblView_->setBackgroundColor(Color::clear());
  tblView_->setDataSource(this);
  tblView_->setDelegate(this);
  decorate();
  addNewCardBtn_->addTarget(TouchUpInside,
                            screenAction(this, &CreditCardTableViewController::addNewCardClick), this);
  sendRequest();
}

void CreditCardTableViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  if (auto selected = tblView_->indexPathForSelectedRow())
    tblView_->deselectRowAtIndexPath(*selected, animated);
  tblView_->reloadData();
}

void CreditCardTableViewController::sendRequest() {
  if (ModelTradeControl::skipByRequest(switchKey("GetBankCardList2"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "GetBankCardList2"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"bindType", bindType()},
                                    {"cardIdx", "0"},
                                    {"cardNum", "10"},
                                    {"obj_loading", "正在查询历史卡号"}}));
}

void CreditCardTableViewController::editCardClick() {
  const bool editing = !tblView_->isEditing();
  tblView_->setEditing(editing, true);
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(
      UtilsUI::rightAddButtonItemWithTitle(editing ? "完成" : "编辑", [weak] {
        if (auto self = weak.lock()) static_cast<CreditCardTableViewController&>(*self).editCardClick();
      }));
}

void CreditCardTableViewController::showInfo() {
  auto form = ScreenRegistry::create("CreditCardAddViewController");
  if (auto* nav = navigationController(); nav && form) nav->pushViewController(form, true);
}

TableViewCellRef CreditCardTableViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                IndexPath ip) {
  // A row past the list (a stale table) would read past the cards (a crash).
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= tableData_.size())
    return std::make_shared<TableViewCell>();
  return cellFor(table, tableData_[ip.row]);
}

TableViewCellRef CreditCardTableViewController::cellFor(TableView& table, const ModelBankCard& card) {
  auto reused =
      std::dynamic_pointer_cast<JXCardCell>(table.dequeueReusableCellWithIdentifier(JXCardCell::kIdentifier));
  auto cell = reused ? reused : std::make_shared<JXCardCell>();
  cell->setcardInfo(card);
  return cell;
}

void CreditCardTableViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView& table,
                                                                                   CellEditingStyle style,
                                                                                   IndexPath ip) {
  // Only delete is offered; a row index past the list (a stale table) would read past the cards.
  if (style != CellEditingStyle::Delete || ip.row < 0 || static_cast<size_t>(ip.row) >= tableData_.size())
    return;
  if (ModelTradeControl::skipByRequest(switchKey("BankCardUnBind"))) return;
  const ModelBankCard card = tableData_[ip.row];
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "BankCardUnBind"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"cardIdx", card.cardIdx.value_or("")},
                                    {"obj_loading", "提交请求中"}}));
  removals_.take(tableData_, static_cast<size_t>(ip.row));
  table.deleteRowsAtIndexPaths({ip}, RowAnimation::Fade);
}

void CreditCardTableViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // A row past the list (a stale table) would read past the cards (a crash).
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= tableData_.size()) return;
  auto next = std::make_shared<CreditcardPaymentViewController>();
  next->setTheCreditCard(tableData_[ip.row]);
  // Outside a navigation stack there is nothing to push on (a null stack: a crash).
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
}

void CreditCardTableViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    // A removal whose answer is unreadable may still have been done on the server: only the list
    // can tell, so the list is asked again instead of leaving a bound card off the screen.
    if (request && request->application() == "BankCardUnBind") removalUnanswered();
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string application = reply->getString("application");
  if (isListReply(application)) {
    handleList(*reply);
  } else if (application == "BankCardUnBind") {
    // Every list of the family hears its removal's answer, this table copy too, which would
    // ignore it: a refused removal must not look done, so the card goes back to its row and the
    // server's reason shows.
    if (reply->getString("respCode") == kOk) {
      removals_.done();
      removalDone();
      return;
    }
    if (removals_.refused(tableData_)) tblView_->reloadData();
    showErrorMsg(reply->getString("respDesc"));
  } else {
    otherReply(*reply);
  }
}

void CreditCardTableViewController::requestFailed(const PyRequestRef& request) {
  // A removal whose answer was lost may still have been done on the server: the list is asked again.
  if (request && request->application() == "BankCardUnBind") removalUnanswered();
}

void CreditCardTableViewController::handleList(const Value& reply) {
  if (reply.getString("respCode") != kOk) return showErrorMsg(reply.getString("respDesc"));
  tableData_.clear();
  const Value& rows = reply["resultBean"];
  if (rows.isArray())
    for (const auto& row : rows.asArray()) {
      // A record that is no dictionary holds no card: its empty row's removal would name no card.
      if (!row.isDict()) continue;
      // A card whose removal is still unanswered stays away until the server says otherwise.
      auto card = ModelBankCard::cardWithDictionary(row);
      if (!removals_.pending(card)) tableData_.push_back(std::move(card));
    }
  tblView_->reloadData();
}

void CreditCardTableViewController::removalUnanswered() {
  // The server may have removed the card before its answer was lost: the list says.
  if (removals_.unanswered()) sendRequest();
}

}  // namespace lumo
