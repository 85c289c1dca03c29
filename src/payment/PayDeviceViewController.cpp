/*
 * Drives two table screens from server replies, one collecting a booked amount and one listing
 * bound readers with their cards. On the first, a reader's serial goes into row 0 of a three-row
 * list, a status request takes it from there, and an accepted reply fills the other rows plus the
 * flag and amount that the order is later built from. Submitting before that reply does nothing.
 * The second sends one query on loading and turns each reader in the reply into a table section.
 * Both tables draw straight from these lists, so a change to a list shows after a reload.
 */
#include "payment/PayDeviceViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Money.h"
#include "payment/OrderFormViewController.h"
#include "payment/PaymentTexts.h"
#include "payment/RQPOSManager.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/LumoAppDelegate.h"
#include "shell/MsgHelp.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kDeviceAlertTitle = "提示";
constexpr const char* kDeviceNetworkError = "网络错误，请稍后重试";
// A terminal serial is this many characters long; before that the table shows nothing.
constexpr size_t kSerialLength = 16;

// The table starts at the root's bounds and stretches with it. It is owned twice, by the view tree
// and by the returned pointer, which the screens keep as a member.
std::shared_ptr<TableView> fullTable(View& root, const char* outlet) {
  auto table = std::make_shared<TableView>(root.bounds());
  table->setOutletName(outlet);
  table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root.addSubview(table);
  return table;
}

// Whole fen of a text of digits only; nullopt for anything else.
std::optional<int64_t> wholeFen(const std::string& text) {
  // Past 12 digits the integer read could overflow and throw (a crash); no booking is that large.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // Cannot throw here: the text is one to twelve digits, so the largest value is 999999999999,
  // well inside 64 bits. Leading zeros are accepted, "0012" giving 12, while a sign, a space or a
  // decimal point has already been refused.
  return std::stoll(text);
}

}  // namespace

// ---- terminal collection ----

PayDeviceViewController::PayDeviceViewController() : LumoViewController("PayDeviceViewController") {}

void PayDeviceViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = fullTable(*root, "tableView");
  setView(root);
}

void PayDeviceViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("终端收款");
  // Weak, because the button belongs to this screen's own navigation item; a strong pointer in its
  // action would keep the screen alive through itself.
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>("付款", BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) static_cast<PayDeviceViewController&>(*self).refreshAction();
      }));
  // The order of these rows is a contract: 0 is the serial, 1 the source, 2 the amount, and the
  // code below reaches them by index. They must exist before the data source is attached, since
  // the row count reads row 0.
  for (auto [title, content] : {std::pair{"设备号", ""}, {"设备来源", "未知"}, {"应付金额", ""}})
    listArray_.push(mutableDictionary(title, content));
  auto footer = std::make_shared<View>(Rect());
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  // Comes last because the reader's answer writes into row 0. The bar button runs the same action
  // again.
  refreshAction();
}

Value PayDeviceViewController::mutableDictionary(const std::string& title, const std::string& content) {
  return Value::dict({{"title", title}, {"content", content}});
}

void PayDeviceViewController::refreshAction() {
  MsgHelp::defaultMsgHelp()->startHUDmessage("请稍等...");
  std::weak_ptr<ViewController> weak = weak_from_this();
  // The one text carries either result: the serial on success, the message to show when `failed`
  // is true.
  RQPOSManager::sharedRQPOSManager()->getPsamNumber([weak](const std::string& text, bool failed) {
    // A reader may answer on its own thread: the rows and the alert are touched on the main one.
    postToMain([weak, text, failed] {
      // Locked only once on the main thread, so a reader's thread never holds a strong reference
      // and cannot end up destroying the screen. If the screen has gone, the answer is dropped.
      auto self = weak.lock();
      if (!self) return;
      auto& screen = static_cast<PayDeviceViewController&>(*self);
      MsgHelp::defaultMsgHelp()->stopHUDmessage();
      if (failed) {
        // The screen is the alert's delegate, so dismissing the alert also leaves the screen.
        AlertView::make(kDeviceAlertTitle, text, &screen, std::string("确定"))->show();
        return;
      }
      // Stored before the check, which takes its "psamid" from this row and not from a parameter.
      screen.listArray_.mutableArray()[0]["content"] = text;
      screen.requestPSAMCheck();
    });
  });
}

void PayDeviceViewController::requestPSAMCheck() {
  // When the switch says to skip, nothing is sent, so the flag and the booked amount stay as they
  // were.
  if (ModelTradeControl::skipByRequest(kTradeSwitchKey)) return;
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       Value::dict({{"application", "RQGetPsamStatus"},
                                    {"psamid", listArray_[0].getString("content")},
                                    {"obj_loading", "请稍等..."}}));
}

void PayDeviceViewController::requestFinished(const PyRequestRef& request) {
  removeLoadding();
  auto reply = parseRequest(*request);
  if (!reply || !reply->isDict()) {
    showErrorMsg(kDeviceNetworkError);
    return;
  }
  // Replies are told apart by the "application" they name, not by the request object. One that
  // names anything else is shown as an error with its own description.
  if (reply->getString("application") == "RQGetPsamStatus")
    handleRQGetPsamStatus(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void PayDeviceViewController::handleRQGetPsamStatus(const Value& reply) {
  if (reply.getString("respCode") != "0000") {
    AlertView::make(kDeviceAlertTitle, reply.getString("respDesc"), this, std::string("确定"))->show();
    return;
  }
  const std::string flag = reply.getString("flag");
  // Only "1" and "3" are accepted, and the choice later decides the merchant. Any other flag shows
  // the server's "describe" text, and dismissing that alert pops the screen.
  if (flag != "1" && flag != "3") {
    AlertView::make(kDeviceAlertTitle, reply.getString("describe"), this, std::string("确定"))->show();
    return;
  }
  // A booking that is no whole number of fen would be ordered as a cut-off amount (the text read
  // as an integer): a plainly wrong sum to pay, so the reply is taken as unreadable.
  auto booked = wholeFen(reply.getString("termDevType2"));
  // Checked before any row or member is written, so an unreadable amount, "12.50" for example,
  // leaves no half-filled state behind.
  if (!booked) {
    showErrorMsg(kDeviceNetworkError);
    return;
  }
  auto& rows = listArray_.mutableArray();
  rows[1]["content"] = reply.getString("branchname");
  // Kept as plain fen digits, because the cell parses this text again with wholeFen; text already
  // formatted in yuan would fail there and be drawn as zero.
  rows[2]["content"] = std::to_string(*booked);
  posPhone_ = reply.getString("branchremark");
  bookedFen_ = *booked;
  tableView_->reloadData();
  flag_ = flag == "1" ? 1 : 3;
}

void PayDeviceViewController::alertView_didDismissWithButtonIndex(AlertView&, int) {
  // Popping may release the navigation stack's reference to this screen, so a local one keeps it
  // alive until the method returns.
  auto keep = shared_from_this();
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

int PayDeviceViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  // Applies to both sections: without a full serial the submit row in section 1 is hidden as well,
  // so no payment can be started from the table.
  if (utf::utf16Length(listArray_[0].getString("content")) != kSerialLength) return 0;
  return section == 0 ? static_cast<int>(listArray_.size()) : 1;
}

TableViewCellRef PayDeviceViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 1) {
    return OrderFormViewController::submitRowCell();
  }
  auto cell = table.dequeueReusableCellWithIdentifier("cellId");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cellId");
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->textLabel().setFont(Font::system(14));
  const Value& row = listArray_[ip.row];
  cell->textLabel().setText(row.getString("title"));
  if (Label* value = cell->detailTextLabel()) {
    value->setFont(Font::system(14));
    // The amount row holds fen and is converted for display only. Text that wholeFen refuses, such
    // as the initial empty one, is drawn as zero.
    if (ip.row == 2) {
      value->setText("￥" + yuanTextOfFen(wholeFen(row.getString("content")).value_or(0)) + "元");
    } else {
      value->setText(row.getString("content"));
      value->setNumberOfLines(2);
    }
  }
  return cell;
}

void PayDeviceViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 1) submitAction();
}

void PayDeviceViewController::submitAction() {
  // Before an accepted status (or with nothing booked) the order would go out for 0 fen under the
  // second kind's merchant: a payment of a wrong sum to a wrong merchant, so no order is made.
  if ((flag_ != 1 && flag_ != 3) || !bookedFen_ || *bookedFen_ <= 0) return;
  // Fault mended: cleared and typed a payment first, else an earlier order's ids or type ride along.
  auto order = OrderFormViewController::handOffOrder();
  // An accepted flag of 1 selects the first merchant; the guard above leaves 3 as the only other
  // value. With flag "3" and a booking of "12345", the order goes to "0011000001" for 12345 fen.
  order->merchantId = std::string(flag_ == 1 ? "0009000001" : "0011000001");
  order->merchantName = std::string("终端收款");
  order->productId = std::string("0000000000");
  // Taken from the parsed number, not from the row's text, so what is charged doesn't depend on
  // how the table shows it.
  order->orderAmount = *bookedFen_;
  order->orderDesc = posPhone_;
  order->orderRemark = std::string("终端收款");
  order->needHandsign = false;
  order->payTypeDics =
      Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}, {kPayTypeCard, kPayTypeCardLabel}});
  goOrderView();
}

// ---- my card reader ----

UserSwipeCardController::UserSwipeCardController() : LumoViewController("UserSwipeCardController") {}

void UserSwipeCardController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  swipeTableView_ = fullTable(*root, "swipeTableView");
  setView(root);
}

void UserSwipeCardController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("我的刷卡器");
  initBackTitle(std::string("back"));
  // Emptied before the data source is attached. If the request is skipped below, the table simply
  // has no sections.
  swipeCardList_ = Value::array();
  swipeTableView_->setDataSource(this);
  swipeTableView_->setDelegate(this);
  if (ModelTradeControl::skipByRequest(kTradeSwitchKey)) return;
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       Value::dict({{"application", "QueryBindTerminalAndCard"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"obj_loading", "查询中,请稍等"}}));
}

void UserSwipeCardController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply || !reply->isDict()) {
    showErrorMsg("网络错误，请稍后重试");
    return;
  }
  if (reply->getString("application") != "QueryBindTerminalAndCard") {
    showErrorMsg(reply->getString("respDesc"));
    return;
  }
  // Fault mended: a refusal shown as an empty list reads as "nothing bound", a failure shown as
  // success; it says why instead.
  if (reply->getString("respCode") != "0000") {
    showErrorMsg(reply->getString("respDesc"));
    return;
  }
  const Value& readers = (*reply)["resultBean"];
  // The array test sits in the loop condition, so a "resultBean" of another kind yields no
  // sections instead of being indexed.
  for (size_t i = 0; readers.isArray() && i < readers.size(); ++i) {
    const Value& reader = readers[i];
    // Element 0 of a section is the reader itself and its cards follow, so the section's size is
    // directly its row count. A reader with two cards, one having an empty "bankId", gives two
    // rows.
    Value section = Value::array({Value::dict({{"terminalId", reader.getString("terminalId")}})});
    const Value& cards = reader["bindCards"];
    for (size_t j = 0; cards.isArray() && j < cards.size(); ++j) {
      const Value* bank = cards[j].find("bankId");
      // Drops a card only when "bankId" is present and empty; a card without that key is kept.
      if (bank && bank->asString().empty()) continue;
      section.push(cards[j]);
    }
    swipeCardList_.push(std::move(section));
  }
  swipeTableView_->reloadData();
}

std::string UserSwipeCardController::bankPictureName(const std::string& bankId) {
  // A bank id from the server names a package picture only as plain letters and digits: no path.
  const bool plain =
      !bankId.empty() && bankId.size() <= 32 &&
      bankId.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
          std::string::npos;
  const std::string name = "bank_" + bankId + ".jpg";
  // The order of the test matters: the package is searched only after the id has proved plain, so
  // a name built from an id like "../x" is never looked up.
  return plain && Image::namedIfPresent(name) ? name : "bank_default.jpg";
}

TableViewCellRef UserSwipeCardController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  // Built anew for each request instead of dequeued, because the labels and picture are added as
  // subviews and would pile up on a reused cell.
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->setBackgroundView(std::make_shared<ImageView>(Image::named("input_base.png")));
  const Value& entry = swipeCardList_[ip.section][ip.row];
  // Centres a 40-point label in a 44-point row, giving 2. The 34-point picture below, placed at 5,
  // shares the same middle line, 22.
  const double y = (44 - 40) / 2.0;
  auto label = [&](Rect frame, const std::string& text) {
    auto l = std::make_shared<Label>(frame);
    l->setBackgroundColor(Color::clear());
    l->setText(text);
    cell->contentView().addSubview(l);
    return l;
  };
  // A non-empty "terminalId" marks the reader's row; the other entries are drawn as cards, with
  // bank picture and number.
  if (!entry.getString("terminalId").empty()) {
    label(Rect(20, y, 66, 40), "刷卡器");
    label(Rect(100, y, 200, 40), entry.getString("terminalId"));
  } else {
    auto picture = std::make_shared<ImageView>(Image::named(bankPictureName(entry.getString("bankId"))));
    picture->setFrame(Rect(26, 5, 34, 34));
    picture->setOutletName("bankImage");
    cell->contentView().addSubview(picture);
    auto card = label(Rect(100, y, 200, 40), entry.getString("cardNo"));
    card->setFont(Font::system(15));
    card->setTextColor(Color::gray());
  }
  return cell;
}

}  // namespace lumo
