/*
 * Runs the user's menu screen: a header with two balances and a table whose rows start actions by
 * name. loadView builds the widgets and wires the buttons, and viewDidLoad fills the menu and
 * connects the table, so it relies on loadView having run. Rows and buttons reach the same member
 * functions, which push another screen, ask for confirmation or send a request. Replies come back
 * through requestFinished, which picks a handler by the reply's "application" text. The login
 * record in ModelUserInfo is shared state: it gates two actions, supplies the phone number of the
 * enquiry and decides whether a late balance is still shown.
 */
#include "account/PersonalViewController.h"

#include <map>

#include "account/AccountScreenOpening.h"
#include "account/AccountTexts.h"
#include "foundation/records/ModelMessage.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Money.h"
#include "foundation/services/PlistReader.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/HelpTexts.h"
#include "shell/ImageUtils.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ScreenAction.h"
#include "shell/web/Fundora.h"

namespace lumo {

using platform::Rect;
using platform::Value;

namespace {

constexpr const char* kPersonalCellId = "CellID";
constexpr const char* kRealNameFirst = "请先完成实名认证";

using PersonalAction = void (PersonalViewController::*)();

// Links the "sel" texts of the menu list to member functions. The static map lives until the
// program ends, so the returned reference and the iterators taken from it stay valid. An action
// added to the list also needs its entry here, or tapping its row has no effect.
const std::map<std::string, PersonalAction>& personalActions() {
  static const std::map<std::string, PersonalAction> actions = {
      {"showMyShop", &PersonalViewController::showMyShop},
      {"showMyPoints", &PersonalViewController::showMyPoints},
      {"withdrawal", &PersonalViewController::withdrawal},
      {"showTradeList", &PersonalViewController::showTradeList},
      {"showFundora", &PersonalViewController::showFundora},
      {"showMessageView", &PersonalViewController::showMessageView},
      {"showPrepaidCardView", &PersonalViewController::showPrepaidCardView},
      {"showSwipeCards", &PersonalViewController::showSwipeCards},
      {"posDeviceCheck", &PersonalViewController::posDeviceCheck},
      {"securityCenter", &PersonalViewController::securityCenter},
      {"logout", &PersonalViewController::logout},
      {"requestAcctEnquiry", &PersonalViewController::requestAcctEnquiry},
      {"updateHelpInfo", &PersonalViewController::updateHelpInfo},
  };
  return actions;
}

// A number of the reply or the login record as the platform reads a text's integer: its leading
// digits, so that a figure followed by other text is not read as 0.
int64_t integerOf(const Value& v) {
  // Values that are not text skip the digit reading and are taken as integers, with 0 as the
  // fallback.
  return v.isString() ? integerValue(v.asString()) : v.asInt(0);
}

// Amounts arrive in fen, a hundredth of a yuan, so a reply of "12345" stands for 123.45 yuan.
// Passing a yuan figure here would show it a hundred times too small.
std::string balanceText(const Value& fenText) {
  return "￥" + yuanTextOfFen(integerOf(fenText));
}

}  // namespace

PersonalViewController::PersonalViewController(std::string nibName)
    : LumoViewController(std::move(nibName)) {}

// Creates the whole layout in code and hands it over with setView at the end. Each call makes new
// widgets and wires the buttons again, so the screen can be rebuilt after viewDidUnload has
// dropped the old ones.
void PersonalViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  userInfoView_ = std::make_shared<platform::View>(Rect(0, 0, 320, 90));
  userInfoView_->setOutletName("userInfoView");
  userPhoneLabel_ = std::make_shared<platform::Label>(Rect(15, 8, 290, 22));
  userPhoneLabel_->setOutletName("userPhoneLabel");
  userPhoneLabel_->setText("我的账户");
  auto totalTitle = std::make_shared<platform::Label>(Rect(15, 34, 100, 22));
  totalTitle->setText("可用余额");
  userTotleAmtLabel_ = std::make_shared<platform::Label>(Rect(120, 34, 185, 22));
  userTotleAmtLabel_->setOutletName("userTotleAmtLabel");
  auto cashTitle = std::make_shared<platform::Label>(Rect(15, 60, 100, 22));
  cashTitle->setText("可提现余额");
  userCashLabel_ = std::make_shared<platform::Label>(Rect(120, 60, 130, 22));
  userCashLabel_->setOutletName("userCashLabel");
  refreshBtn_ = std::make_shared<platform::Button>(Rect(255, 60, 55, 22));
  refreshBtn_->setOutletName("refreshBtn");
  refreshBtn_->setTitle(std::string("刷新"));
  shopCenterBtn_ = std::make_shared<platform::Button>(Rect(255, 8, 55, 22));
  shopCenterBtn_->setOutletName("shopCenterBtn");
  shopCenterBtn_->setTitle(std::string("我的小店"));
  for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
           userPhoneLabel_, totalTitle, userTotleAmtLabel_, cashTitle, userCashLabel_, refreshBtn_,
           shopCenterBtn_})
    userInfoView_->addSubview(v);
  // Starts where userInfoView_ ends, at 90, and takes the remaining 478 of the 568 points;
  // changing the header's height means changing both numbers.
  tableView_ = std::make_shared<platform::TableView>(Rect(0, 90, 320, 478));
  tableView_->setOutletName("tableView");
  // Not added to root like the other two parts: the table shows it as a section header through
  // tableView_viewForHeaderInSection. Until then the member pointer keeps it alive.
  logOutView_ = std::make_shared<platform::View>(Rect(0, 0, 320, 100));
  logOutView_->setOutletName("logOutView");
  logoutBtn_ = std::make_shared<platform::Button>(Rect(20, 30, 280, 44));
  logoutBtn_->setOutletName("logoutBtn");
  logoutBtn_->setTitle(std::string("退出登录"));
  logOutView_->addSubview(logoutBtn_);
  // What the layout's buttons trigger comes with the layout, not with the screen's loading.
  logoutBtn_->addTarget(platform::TouchUpInside, screenAction(this, &PersonalViewController::logout), this);
  refreshBtn_->addTarget(platform::TouchUpInside,
                         screenAction(this, &PersonalViewController::requestAcctEnquiry), this);
  shopCenterBtn_->addTarget(platform::TouchUpInside, screenAction(this, &PersonalViewController::showMyShop),
                            this);
  root->addSubview(userInfoView_);
  root->addSubview(tableView_);
  setView(root);
}

void PersonalViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("个人中心");
  listArray_ = PlistReader::getDictionary("PersonalItemList", "ItemList");
  // Uses the widgets without null tests, which holds because the view has been loaded before
  // viewDidLoad is called.
  logOutView_->setBackgroundPattern(platform::Image::named("logOut.png"));
  logoutBtn_->setBackgroundImage(platform::Image::withColor(kPrimaryButtonColor), platform::StateNormal);
  logoutBtn_->setCornerRadius(2);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  // An empty footer keeps blank rows and their separator lines from being drawn below the content.
  tableView_->setTableFooterView(std::make_shared<platform::View>());
}

void PersonalViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  // Screens pushed from here may have hidden the bar, so it is shown again, without animation,
  // each time this one appears.
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
  // The balances are asked for only by requestAcctEnquiry: a logged-in user causes no request here.
  if (!ModelUserInfo::userDidLogin()) {
    if (auto app = LumoAppDelegate::defaultDelegate()) app->showLoginPanel();
  }
  // Fault mended: without it the message row keeps its "news" picture after the messages were read.
  if (tableView_) tableView_->reloadData();
}

// Clears every widget pointer held by this class. Code that can run afterwards, such as a reply
// handler or the alert callback, has to test a pointer before using it, as those in this class do.
void PersonalViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  // The menu list stays.
  tableView_.reset();
  userInfoView_.reset();
  userPhoneLabel_.reset();
  userTotleAmtLabel_.reset();
  userCashLabel_.reset();
  logOutView_.reset();
  shopCenterBtn_.reset();
  logoutBtn_.reset();
  refreshBtn_.reset();
}

bool PersonalViewController::realNamePassed() {
  const auto flag = ModelUserInfo::valueOfUserInfoDicForKey("authenFlag");
  // A record without the flag counts as 0 and therefore as not passed.
  const int64_t value = flag ? integerOf(*flag) : 0;
  return value == 3 || value == 6;
}

// Shared path of the row actions that open a screen by class name. The new screen is configured
// first and then moved into the navigation stack; without a navigation controller it is simply
// released on return.
void PersonalViewController::open(const std::string& className) {
  auto screen = AccountScreenOpening::create(className);
  // A screen not linked into this program is created as none: nothing to push.
  if (!screen) return;
  // Has to precede the push, because the tab bar's visibility is settled while the screen is being
  // pushed.
  screen->setHidesBottomBarWhenPushed(true);
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), true);
}

void PersonalViewController::alertMsg(const std::string& message) {
  // This object is the alert's delegate too, so closing the message also reaches
  // alertView_clickedButtonAtIndex, where its single button must not count as a confirmation.
  platform::AlertView::make("提示", message, this, std::string("知道了"))->show();
}

void PersonalViewController::showMyShop() {
  // Checked before anything is created: with the flag at 3 or 6 the shop opens, with 4 or none the
  // user sees the message and stays here.
  if (!realNamePassed()) return alertMsg(kRealNameFirst);
  open("RQEMBViewController");
}

void PersonalViewController::withdrawal() {
  // Same gate as showMyShop, read from the login record at each tap, so a check passed in the
  // meantime counts at once.
  if (!realNamePassed()) return alertMsg(kRealNameFirst);
  open("WithdrawCardTableViewController");
}

void PersonalViewController::showMyPoints() {
  open("MyPointsViewController");
}
void PersonalViewController::showTradeList() {
  open("TradeRecordViewController");
}
void PersonalViewController::showMessageView() {
  open("MessageViewController");
}
void PersonalViewController::showPrepaidCardView() {
  open("CardManagerViewController");
}
void PersonalViewController::showSwipeCards() {
  open("UserSwipeCardController");
}
void PersonalViewController::posDeviceCheck() {
  open("PayDeviceViewController");
}
void PersonalViewController::securityCenter() {
  open("PersonalSecViewController");
}

void PersonalViewController::showFundora() {
  // The wealth page gets the user's identity data: only over the deployment's HTTPS address.
  const std::string address = Fundora::startAddress();
  if (address.rfind("https://", 0) != 0) {
    showErrorMsg("理财服务暂不可用");
    return;
  }
  // Goes to the registry directly instead of through open, because the start address must be
  // handed over at creation.
  auto screen = platform::ScreenRegistry::create("Fundora", Value(), address);
  // A build without the wealth page makes none: pushing nothing would fail.
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), true);
}

// Only asks. The record is cleared in alertView_clickedButtonAtIndex once the user confirms.
void PersonalViewController::logout() {
  platform::AlertView::make("", "确定要退出当前账户", this, std::string("取消"), {"确定"})->show();
}

void PersonalViewController::alertView_clickedButtonAtIndex(platform::AlertView&, int index) {
  // The cancel button comes first, so 1 is the confirming button. The same test lets the
  // one-button messages of alertMsg pass without logging anyone out.
  if (index != 1) return;
  // Cleared before the login screen opens, so that a balance reply still under way finds no
  // logged-in user in handleIAcctBalanceEnquiry and is dropped.
  ModelUserInfo::ClearUserInfoDic();
  // Fault mended: kept, they would show the user who left's balances to the next one to log in.
  if (userTotleAmtLabel_) userTotleAmtLabel_->setText("");
  if (userCashLabel_) userCashLabel_->setText("");
  if (auto app = LumoAppDelegate::defaultDelegate()) app->openLoginViewController();
}

// Sends the enquiry for the phone number in the login record and returns at once; the labels keep
// their old figures until the reply has passed through requestFinished. Both the refresh button
// and a menu row can start it.
void PersonalViewController::requestAcctEnquiry() {
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "TorvaAcctEnquiry"},
                                    {"mobileNo", ModelUserInfo::getUserInfoDic().getString("mobileNo")},
                                    {"acctType", "00"},
                                    {"obj_loading", "查询中,请稍等"}}));
}

void PersonalViewController::updateHelpInfo() {
  // The reply is matched in requestFinished by the name "GetUserInstruction" and then stored;
  // nothing on this screen changes.
  PyConn::AsyncRequest(requestDelegate(), HelpTexts::request());
}

bool PersonalViewController::perform(const std::string& sel) {
  // The lookup is exact and case-sensitive. Find and end may come from separate calls because
  // personalActions returns the same map each time.
  auto it = personalActions().find(sel);
  // A name outside the table is a fault of the menu list: the row does nothing rather than end the
  // application on an action it does not have.
  if (it == personalActions().end()) return false;
  (this->*(it->second))();
  return true;
}

void PersonalViewController::requestFinished(const PyRequestRef& request) {
  // An empty result means the reply could not be read, so there is no description to show and the
  // general network text is used instead.
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  // The name in the reply, not the order of sending, selects the handler, so an enquiry and a help
  // request may be under way together and finish in either order.
  const std::string application = reply->getString("application");
  if (application == "TorvaAcctEnquiry")
    handleIAcctBalanceEnquiry(*reply);
  else if (application == "GetUserInstruction")
    handleGetUserInstruction(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void PersonalViewController::handleGetUserInstruction(const Value& reply) {
  HelpTexts::store(reply);
}

void PersonalViewController::handleIAcctBalanceEnquiry(const Value& reply) {
  // A refused enquiry shows the server's description and leaves the earlier balances standing.
  if (reply.getString("respCode") != kRespOk) {
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  // Fault mended: a reply that arrives after a logout belongs to the user who left (and after a
  // memory-pressure unload the labels are gone).
  if (!ModelUserInfo::userDidLogin() || !userTotleAmtLabel_ || !userCashLabel_) return;
  // The two figures are separate fields of the reply; neither is computed from the other.
  userTotleAmtLabel_->setText(balanceText(reply["availableAmt"]));
  userCashLabel_->setText(balanceText(reply["cashAvailableAmt"]));
}

int PersonalViewController::numberOfSectionsInTableView(platform::TableView&) {
  // One section for each top-level entry of the list. The logout panel is the header of a section
  // after the first, so a list with a single entry would show no logout button.
  return static_cast<int>(listArray_.size());
}

int PersonalViewController::tableView_numberOfRowsInSection(platform::TableView&, int section) {
  // Later sections have no rows and serve only their header: with two entries, section 0 holds the
  // menu and section 1 just the logout panel.
  return section == 0 ? static_cast<int>(listArray_[0].size()) : 0;
}

platform::TableViewCellRef PersonalViewController::tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                                                   platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kPersonalCellId);
  if (!cell)
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kPersonalCellId);
  const Value& row = listArray_[ip.section][ip.row];
  cell->imageView().setImage(UIImageSize::imageName(row.getString("logo")));
  const std::string title = row.getString("title");
  cell->textLabel().setText(title);
  // The badge depends on the exact title as well as on the new-message state, so renaming this row
  // in the list would lose it. The state is read each time the cell is made up.
  if (title == "消息中心" && ModelMessage::getHaveNew()) {
    auto badge = std::make_shared<platform::ImageView>(Rect(0, 0, 53, 25));
    badge->setImage(platform::Image::namedIfPresent("news"));
    badge->setOutletName("news");
    cell->setAccessoryView(badge);
    cell->setAccessoryType(platform::CellAccessoryType::None);
  } else {
    // Removes a badge left on a reused cell; otherwise it could turn up beside another row and
    // hide the arrow.
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(platform::CellAccessoryType::DisclosureIndicator);
  }
  return cell;
}

std::optional<double> PersonalViewController::tableView_heightForRowAtIndexPath(platform::TableView&,
                                                                                platform::IndexPath) {
  return 44;
}

std::optional<double> PersonalViewController::tableView_heightForHeaderInSection(platform::TableView&,
                                                                                 int section) {
  // 100 is the height given to logOutView_ in loadView, and the two should change together. The
  // menu section gets no header space.
  return section == 0 ? 0 : 100;
}

std::shared_ptr<platform::View> PersonalViewController::tableView_viewForHeaderInSection(platform::TableView&,
                                                                                         int section) {
  return section == 0 ? nullptr : logOutView_;
}

void PersonalViewController::tableView_didSelectRowAtIndexPath(platform::TableView& table,
                                                               platform::IndexPath ip) {
  // Runs the action before the highlight fades; the result is not needed, as an unknown name
  // changes nothing.
  perform(listArray_[ip.section][ip.row].getString("sel"));
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
