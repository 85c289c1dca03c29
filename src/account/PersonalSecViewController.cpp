/*
 * Shows a list of security settings read from a package list and opens the screen that belongs to
 * the tapped row. viewDidLoad loads the rows and makes this object the table's data source and
 * delegate; a tap passes the row's "sel" text to perform, which finds a member function that ends
 * in open and its push. The authenFlag in the shared user record decides which identity screen
 * comes up. The table is reloaded on every appearance, so the state texts follow that record.
 */
#include "account/PersonalSecViewController.h"

#include <map>

#include "account/AccountScreenOpening.h"
#include "account/GetCashOption.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/PlistReader.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/LumoAppDelegate.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using platform::Rect;
using platform::Value;

namespace {

constexpr const char* kSecurityCellId = "CellID";
constexpr int kStateLabelTag = 172;

using SecurityAction = void (PersonalSecViewController::*)();

// The map is built at the first call and shared afterwards, which lets perform compare an iterator
// from one call with end() from another. Keys must equal the list's "sel" texts exactly; a new row
// action needs a public void member without parameters and an entry here.
const std::map<std::string, SecurityAction>& securityActions() {
  static const std::map<std::string, SecurityAction> actions = {
      {"showChangePwdView", &PersonalSecViewController::showChangePwdView},
      {"gotoWithDrawInfo", &PersonalSecViewController::gotoWithDrawInfo},
      {"showAuthenRealName", &PersonalSecViewController::showAuthenRealName},
      {"showUsrInfo", &PersonalSecViewController::showUsrInfo},
      {"seniorAuthenRealName", &PersonalSecViewController::seniorAuthenRealName},
  };
  return actions;
}

platform::Color colorOf(Rgba c) {
  return platform::Color::rgb(c.r, c.g, c.b, c.a);
}

// Gives an empty text when the record holds no authenFlag, so callers need no test for a missing
// value.
std::string authenFlag() {
  auto flag = ModelUserInfo::valueOfUserInfoDicForKey("authenFlag");
  return flag ? flag->asString() : std::string();
}

}  // namespace

void PersonalSecViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  tableView_ = std::make_shared<platform::TableView>(view().bounds());
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  // Separator insets came with iOS 7, hence the version test before the call.
  if (systemVersionNumber() >= 7) tableView_->setSeparatorInset(platform::EdgeInsets{0, 15, 0, 0});
  view().addSubview(tableView_);
  setTitle("安全中心");
  listArray_ = PlistReader::getDictionary("PersonalItemList", "ItemList2");
  // An empty footer keeps the table from drawing separator lines for blank rows below the last
  // entry.
  tableView_->setTableFooterView(std::make_shared<platform::View>());
}

void PersonalSecViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
  if (!ModelUserInfo::userDidLogin()) {
    if (auto app = LumoAppDelegate::defaultDelegate()) app->openLoginViewController();
  }
  // Fault mended: without it the state texts stay stale after the identity screens this one opened.
  if (tableView_) tableView_->reloadData();
}

void PersonalSecViewController::open(platform::ViewControllerRef screen) {
  // A screen not linked into this program is created as none: nothing to push.
  if (!screen) return;
  // Must be set before the push, since the navigation controller looks at it while pushing.
  screen->setHidesBottomBarWhenPushed(true);
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), true);
}

void PersonalSecViewController::showChangePwdView() {
  open(AccountScreenOpening::create("PassportViewController"));
}

void PersonalSecViewController::gotoWithDrawInfo() {
  auto form = AccountScreenOpening::create("WithdrawUserInfoViewController");
  // A screen not linked into this program is created as none: nothing to push.
  if (!form) return;
  form->setTitle("实名认证");
  // The cast gives null for a form that does not implement GetCashOption, and the option is then
  // skipped. It has to come before form is moved into open.
  if (auto* option = dynamic_cast<GetCashOption*>(form.get())) option->setIsGetCash(false);
  open(std::move(form));
}

void PersonalSecViewController::showAuthenRealName() {
  // Read as the platform reads a text's integer (its leading digits), as the state text beside the row is.
  const int64_t flag = integerValue(authenFlag());
  // Only 0 and 4 lead to the entry form: "4" calls gotoWithDrawInfo, while "1" or "3" opens
  // CheckRealNameController.
  if (flag != 0 && flag != 4)
    open(AccountScreenOpening::create("CheckRealNameController"));
  else
    gotoWithDrawInfo();
}

void PersonalSecViewController::showUsrInfo() {
  showAuthenRealName();
}

void PersonalSecViewController::seniorAuthenRealName() {
  // Compares the whole text, not its number. "3" opens the senior screen; "6" goes on to
  // showAuthenRealName, where 6 is neither 0 nor 4 and so opens CheckRealNameController.
  if (authenFlag() == "3")
    open(AccountScreenOpening::create("SeniorCertificationViewController"));
  else
    showAuthenRealName();
}

bool PersonalSecViewController::perform(const std::string& sel) {
  auto it = securityActions().find(sel);
  // A name outside the table is a fault of the menu list: the row does nothing rather than end the
  // application on an action it does not have.
  if (it == securityActions().end()) return false;
  (this->*(it->second))();
  return true;
}

int PersonalSecViewController::tableView_numberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(listArray_[0].size());
}

platform::TableViewCellRef PersonalSecViewController::tableView_cellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kSecurityCellId);
  if (!cell)
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kSecurityCellId);
  const Value& row = listArray_[0][ip.row];
  cell->imageView().setImage(UIImageSize::imageName(row.getString("logo")));
  const std::string title = row.getString("title");
  cell->textLabel().setText(title);
  // The two state rows are recognised by their displayed title, so rewording either title in the
  // list would cost the row its state label and give it the plain arrow.
  if (title == "实名认证" || title == "高级认证") {
    const bool real = title == "实名认证";
    auto state = std::make_shared<platform::Label>(Rect(0, 0, 172, 44));
    state->setTag(kStateLabelTag);
    state->setOutletName(real ? "authState" : "seniorState");
    state->setFont(platform::Font::system(14));
    state->setNumberOfLines(0);
    state->setTextAlignment(platform::TextAlignment::Right);
    state->setText(real ? ModelUserInfo::authText() : ModelUserInfo::seniorAuthText());
    state->setTextColor(
        colorOf(real ? ModelUserInfo::authTextColor() : ModelUserInfo::seniorAuthTextColor()));
    cell->setAccessoryView(state);
    cell->setAccessoryType(platform::CellAccessoryType::None);
  } else {
    // A dequeued cell may still carry another row's state label, and an accessory view takes
    // precedence over the accessory type, so it is cleared first.
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(platform::CellAccessoryType::DisclosureIndicator);
  }
  return cell;
}

std::optional<double> PersonalSecViewController::tableView_heightForRowAtIndexPath(platform::TableView&,
                                                                                   platform::IndexPath) {
  // Equal to the height of the state label, which therefore fills its row.
  return 44;
}

void PersonalSecViewController::tableView_didSelectRowAtIndexPath(platform::TableView& table,
                                                                  platform::IndexPath ip) {
  // The result is ignored: after an unknown name the row is merely deselected.
  perform(listArray_[0][ip.row].getString("sel"));
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
