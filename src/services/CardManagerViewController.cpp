#include "services/CardManagerViewController.h"

#include <algorithm>
#include <cstdint>

#include "account/PasswordBlockProblem.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/RecordFields.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "payment/OrderFormViewController.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "services/CardAddViewController.h"
#include "services/ServicesTexts.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"
#include "shell/home/SHHELPView.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::services;

namespace {

constexpr const char* kPrepaidListOp = "GetUserCardList";
constexpr const char* kPrepaidBalanceOp = "UserCardBalanceEnquiry";
constexpr const char* kPrepaidAccountOp = "TorvaAcctEnquiry";
constexpr const char* kPrepaidMergeOp = "UserCardMerger";
constexpr const char* kPrepaidUnbindOp = "UserCardUnBind";
constexpr const char* kPrepaidMergedType = "06";
constexpr const char* kPrepaidMergedName = "合并账户";
constexpr const char* kPrepaidPointsIcon = "icon_points.png";
constexpr const char* kPrepaidPhoneIcon = "icon_tel.png";
constexpr double kPrepaidToastSeconds = 2.0;

// A row's black label, 20 points from the top: measured in bold 15 points, drawn in 15 points.
void cardLabel(View& content, double x, const std::string& text) {
  const Size size = TextMetrics::measure(text, Font::boldSystem(15));
  auto label = withdrawal::addLabel(content, "cardLabel", Rect(x, 20, size.width, size.height), text);
  label->setFont(Font::system(15));
  label->setTextColor(Color::black());
}

}  // namespace

YFCardCell::YFCardCell() : TableViewCell(TableViewCellStyle::Default, "YFCardCell") {
  bgView_ = std::make_shared<ImageView>(Rect(0, 0, 300, 92));
  bgView_->setOutletName("bgView");
  bgView_->setImage(Image::named("v2_label_bg.png")->stretchable(5, 5));
  contentView().addSubview(bgView_);
}

CardManagerViewController::CardManagerViewController() : LumoViewController("CardManagerViewController") {
  setTitle("预付卡列表");
}

CardManagerViewController::~CardManagerViewController() {
  wipePassword();
}

void CardManagerViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  scrview_ = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
  scrview_->setOutletName("scrview");
  root->addSubview(scrview_);
  ctableView_ = std::make_shared<TableView>(Rect(10, 10, 300, 540));
  ctableView_->setOutletName("ctableView");
  ctableView_->setCornerRadius(8);
  ctableView_->setClipsToBounds(true);
  scrview_->addSubview(ctableView_);
  passwordView_ = std::make_shared<View>(Rect(0, 0, 320, 568));
  passwordView_->setOutletName("passwordView");
  passwordView_->setHidden(true);
  root->addSubview(passwordView_);
  withdrawal::addLabel(*passwordView_, "passwordTitle", Rect(20, 120, 280, 30), "请输入登录密码");
  passwordTxt_ = withdrawal::addField<SecurityPasswordField>(*passwordView_, "passwordTxt", "登录密码",
                                                             Rect(20, 160, 280, 40));
  passwordTxt_->setSecureTextEntry(true);
  submitBtn_ = withdrawal::addMainButton(*passwordView_, "submitBtn", "确定", Rect(20, 220, 130, 40));
  passwordCancelBtn_ =
      withdrawal::addButton(*passwordView_, "passwordCancelBtn", "取消", Rect(170, 220, 130, 40));
  setView(root);
}

void CardManagerViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>("新增", BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) static_cast<CardManagerViewController&>(*self).gotoAddCard();
      }));
  ctableView_->setDataSource(this);
  ctableView_->setDelegate(this);
  ctableView_->setTableFooterView(
      std::make_shared<SHHELPView>(Rect(0, 0, 300, 0), "CardManage.CardList", true));
  submitBtn_->addTarget(TouchUpInside, screenAction(this, &CardManagerViewController::combineSubmit), this);
  passwordCancelBtn_->addTarget(TouchUpInside,
                                screenAction(this, &CardManagerViewController::passwordCacelBtnClick), this);
}

void CardManagerViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  refresh();
}

void CardManagerViewController::send(const Value& params, const std::string& cardIdx) {
  auto request = PyConn::AsyncRequest(requestDelegate(), params);
  if (request && !cardIdx.empty()) sentFor_[request.get()] = cardIdx;
}

void CardManagerViewController::refresh() {
  if (ModelTradeControl::skipByRequest(switchKey(kPrepaidListOp))) return;
  send(Value::dict({{"application", kPrepaidListOp},
                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                    {"obj_loading", "正在操作，请稍等"}}));
}

void CardManagerViewController::gotoAddCard() {
  auto form = std::make_shared<CardAddViewController>();
  form->setHidesBottomBarWhenPushed(true);
  // A list shown outside a navigation stack has nowhere to push to.
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

const ModelCard* CardManagerViewController::selectedCard() const {
  const int row = selectedIndex_;
  return row < 0 || static_cast<size_t>(row) >= cardArray_.size() ? nullptr
                                                                  : &cardArray_[static_cast<size_t>(row)];
}

bool CardManagerViewController::isMergedRow(size_t row) const {
  return row + 1 == cardArray_.size() && cardArray_[row].isCombinableType();
}

std::string CardManagerViewController::iconFor(const ModelCard& card) {
  return card.isRewardType() ? kPrepaidPointsIcon : kPrepaidPhoneIcon;
}

std::vector<ModelCard> CardManagerViewController::cardsOfList(const std::string& list) {
  std::vector<ModelCard> cards;
  if (list.empty()) return cards;
  for (const auto& piece : records::split(list, '|'))
    if (auto card = ModelCard::cardWithString(piece)) cards.push_back(std::move(*card));
  return cards;
}

std::optional<double> CardManagerViewController::tableView_heightForRowAtIndexPath(TableView&, IndexPath ip) {
  return ip.row == selectedIndex() ? kExpandedRowHeight : kRowHeight;
}

TableViewCellRef CardManagerViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  auto cell = std::make_shared<YFCardCell>();
  cell->setSelectionStyle(CellSelectionStyle::None);
  // A row index past the list (a stale table) would read past the cards.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= cardArray_.size()) return cell;
  const size_t row = static_cast<size_t>(ip.row);
  const ModelCard& card = cardArray_[row];
  const bool expanded = ip.row == selectedIndex();
  cell->setSelected(expanded);
  View& content = cell->contentView();
  // The arrow keeps its picture's own size, 15 points from the table's right side.
  auto arrowImage = Image::named(expanded ? "ka_down_arrow.png" : "ka_right_arrow.png");
  Size arrowSize = arrowImage->size();
  // A package without the arrow picture would leave a button of no size that no finger can touch.
  if (arrowSize.width <= 0 || arrowSize.height <= 0) arrowSize = Size{12, 12};
  const double tableWidth = ctableView_->frame().width();
  auto arrow =
      withdrawal::addButton(content, "arrowBtn", {},
                            Rect(tableWidth - 15 - arrowSize.width, 17, arrowSize.width, arrowSize.height));
  arrow->setImage(arrowImage, StateNormal);
  arrow->setTag(kArrowTagBase + ip.row);
  arrow->addTarget(TouchDown, screenAction(this, &CardManagerViewController::arrowClick), this);
  struct Action {
    const char* title;
    void (CardManagerViewController::*call)();
  };
  std::vector<Action> actions;
  if (isMergedRow(row)) {
    cardLabel(content, 20, card.cardAlias.value_or(""));
    actions.push_back({"余额", &CardManagerViewController::balanceClick});
  } else {
    auto icon = std::make_shared<ImageView>(Rect(20, 4, 40, 40));
    icon->setOutletName("cardIcon");
    icon->setImage(Image::named(iconFor(card)));
    content.addSubview(icon);
    cardLabel(content, icon->frame().maxX() + 10,
              card.cardAlias.value_or("") + " " + card.cardTag.value_or(""));
    if (card.isCombinableType()) actions.push_back({"合并", &CardManagerViewController::combineClick});
    actions.push_back({"解绑", &CardManagerViewController::unbindClick});
    actions.push_back({"余额", &CardManagerViewController::balanceClick});
  }
  if (expanded) {
    double x = 20;
    for (const auto& a : actions) {
      auto button = withdrawal::addButton(content, "cardAction", a.title, Rect(x, 56, 70, 30));
      button->setTitleColor(Color::black(), StateNormal);
      button->addTarget(TouchDown, screenAction(this, a.call), this);
      x += 90;
    }
  }
  return cell;
}

void CardManagerViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // A row index past the list (a stale table) would expand a row that is not there.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= cardArray_.size()) return;
  selectedIndex_ = ip.row;
  if (auto* cell = table.cellForRowAtIndexPath(ip)) cell->setSelected(false);
  table.reloadData();
}

void CardManagerViewController::arrowClick(Button& sender) {
  const int row = sender.tag() - kArrowTagBase;
  selectedIndex_ = row == selectedIndex_ ? -1 : row;
  ctableView_->reloadData();
}

void CardManagerViewController::balanceClick() {
  const ModelCard* card = selectedCard();
  // The expanded row's number may lie past a list that came back shorter: no card, nothing sent.
  if (!card) return;
  const std::string mobile = OrderFormViewController::loggedInMobile();
  if (card->cardType == kPrepaidMergedType) {
    if (ModelTradeControl::skipByRequest(switchKey(kPrepaidAccountOp))) return;
    send(Value::dict({{"application", kPrepaidAccountOp},
                      {"mobileNo", mobile},
                      {"acctType", "01"},
                      {"obj_loading", "查询中,请稍候..."}}));
    return;
  }
  if (ModelTradeControl::skipByRequest(switchKey(kPrepaidBalanceOp))) return;
  send(Value::dict({{"application", kPrepaidBalanceOp},
                    {"mobileNo", mobile},
                    {"cardIdx", card->cardIdx.value_or("")},
                    {"cardTag", card->cardTag.value_or("")},
                    {"obj_loading", "查询中,请稍候..."}}));
}

void CardManagerViewController::combineClick() {
  // The expanded row's number may lie past a list that came back shorter: no card to merge.
  if (!selectedCard()) return;
  passwordView_->setHidden(false);
}

void CardManagerViewController::passwordCacelBtnClick() {
  passwordView_->setHidden(true);
  wipePassword();  // a login password typed and cancelled is not left in the hidden overlay
}

void CardManagerViewController::wipePassword() {
  if (!passwordTxt_) return;
  std::string text = passwordTxt_->text();
  crypto::wipe(text);
  passwordTxt_->setText({});
}

void CardManagerViewController::combineSubmit() {
  if (ModelTradeControl::skipByRequest(switchKey(kPrepaidMergeOp))) return;  // the overlay stays
  const ModelCard* card = selectedCard();
  // The list came back shorter while the overlay was open: no card to merge, so nothing is sent.
  if (!card) {
    passwordView_->setHidden(true);
    wipePassword();
    return;
  }
  Value params = Value::dict({{"application", kPrepaidMergeOp},
                              {"mobileNo", OrderFormViewController::loggedInMobile()},
                              {"cardIdx", card->cardIdx.value_or("")},
                              {"cardTag", card->cardTag.value_or("")},
                              {"password", passwordTxt_->text()},
                              {"encodetype", "userpassword"},
                              {"obj_loading", "正在操作,请稍候..."}});
  // A password its block cannot carry would be refused by the request layer without a word; the
  // overlay stays for the corrected one.
  if (auto unfit = passwordBlockProblem(passwordTxt_->text(), params))
    return showErrorMsg(*unfit, kPrepaidToastSeconds);
  passwordView_->setHidden(true);
  wipePassword();  // the login password is not kept on the screen once its block is made
  send(params, card->cardIdx.value_or(""));
}

void CardManagerViewController::unbindClick() {
  const ModelCard* card = selectedCard();
  // The expanded row's number may lie past a list that came back shorter: no card to unbind.
  if (!card) return;
  if (ModelTradeControl::skipByRequest(switchKey(kPrepaidUnbindOp))) return;
  send(Value::dict({{"application", kPrepaidUnbindOp},
                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                    {"cardIdx", card->cardIdx.value_or("")},
                    {"cardTag", card->cardTag.value_or("")},
                    {"obj_loading", "正在操作,请稍候..."}}),
       card->cardIdx.value_or(""));
}

void CardManagerViewController::requestFinished(const PyRequestRef& request) {
  std::string cardIdx;
  if (request) {
    if (auto it = sentFor_.find(request.get()); it != sentFor_.end()) {
      cardIdx = it->second;
      sentFor_.erase(it);
    }
  }
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText, kPrepaidToastSeconds);
  const std::string application = reply->getString("application");
  if (application == kPrepaidListOp)
    handleGetUserCardList(*reply);
  else if (application == kPrepaidBalanceOp)
    handleUserCardBalanceEnquiry(*reply);
  else if (application == kPrepaidAccountOp)
    handleTorvaAcctEnquiry(*reply);
  else if (application == kPrepaidMergeOp)
    handleUserCardMerger(*reply, cardIdx);
  else if (application == kPrepaidUnbindOp)
    handleUnbindUserCard(*reply, cardIdx);
  else
    showErrorMsg(reply->getString("respDesc"), kPrepaidToastSeconds);
}

// A card operation that got no reply forgets its card: the entry is keyed by the request's
// address, which a later request may reuse, and would then name the wrong card.
void CardManagerViewController::requestFailed(const PyRequestRef& request) {
  if (request) sentFor_.erase(request.get());
}

void CardManagerViewController::handleGetUserCardList(const Value& reply) {
  if (reply.getString("respCode") != kOk)
    return showErrorMsg(reply.getString("respDesc"), kPrepaidToastSeconds);
  cardArray_ = cardsOfList(reply.getString("cardList"));
  // A list that brings cards shows the table again (it is hidden once the last card went).
  if (!cardArray_.empty()) ctableView_->setHidden(false);
  ctableView_->reloadData();
}

void CardManagerViewController::handleUserCardBalanceEnquiry(const Value& reply) {
  if (reply.getString("respCode") != kOk)
    return showErrorMsg(reply.getString("respDesc"), kPrepaidToastSeconds);
  auto screen = std::make_shared<CardBalanceViewController>();
  screen->setCard(ModelCard::cardWithDictionary(reply));
  screen->setHidesBottomBarWhenPushed(true);
  // A list shown outside a navigation stack has nowhere to push to.
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void CardManagerViewController::handleTorvaAcctEnquiry(const Value& reply) {
  if (reply.getString("respCode") != kOk)
    return showErrorMsg(reply.getString("respDesc"), kPrepaidToastSeconds);
  ModelCard card;
  card.cardType = card.cardNo = card.cardAlias = std::string(kPrepaidMergedName);
  // Read as the card enquiry reads its "balance" (leading digits of a text), held to the 32-bit
  // range: a larger figure must not show as a negative or unrelated balance.
  card.balance = int32Value(reply["availableAmt"]);
  auto screen = std::make_shared<CardBalanceViewController>();
  screen->setCard(std::move(card));
  screen->setHidesBottomBarWhenPushed(true);
  // A list shown outside a navigation stack has nowhere to push to.
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

// By the card the request named, not by the expanded row: a list fetched while the request ran
// would otherwise lose another card.
void CardManagerViewController::removeCard(const std::string& cardIdx) {
  cardArray_.erase(std::remove_if(cardArray_.begin(), cardArray_.end(),
                                  [&](const ModelCard& c) { return c.cardIdx == cardIdx; }),
                   cardArray_.end());
}

void CardManagerViewController::handleUserCardMerger(const Value& reply, const std::string& cardIdx) {
  if (reply.getString("respCode") != kOk)
    return showErrorMsg(reply.getString("respDesc"), kPrepaidToastSeconds);
  // The card the request was sent for: a list fetched meanwhile may have moved the expanded row.
  removeCard(cardIdx);
  showErrorMsg("合并成功", kPrepaidToastSeconds);
  // The expanded row keeps its number: the row at that place of the new list opens.
  refresh();
}

void CardManagerViewController::handleUnbindUserCard(const Value& reply, const std::string& cardIdx) {
  if (reply.getString("respCode") != kOk)
    return showErrorMsg(reply.getString("respDesc"), kPrepaidToastSeconds);
  // The card the request was sent for: a list fetched meanwhile may have moved the expanded row.
  removeCard(cardIdx);
  selectedIndex_ = -1;
  showErrorMsg("解绑成功", kPrepaidToastSeconds);
  if (cardArray_.empty())
    ctableView_->setHidden(true);
  else
    ctableView_->reloadData();
}

CardBalanceViewController::CardBalanceViewController() : LumoViewController("CardBalanceViewController") {
  setTitle("余额");
}

void CardBalanceViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  root->setBackgroundColor(Color::clear());
  balanceLabel_ = withdrawal::addLabel(*root, "balanceLabel", Rect(20, 40, 280, 30));
  setView(root);
}

void CardBalanceViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  view().setBackgroundColor(Color::clear());  // over the base screens' grey
  initBackTitle(std::string("back"));
  balanceLabel_->setText("￥" + yuanTextOfFen(card_.balance));
}

}  // namespace lumo
