/*
 * Connects class names with the screens they open. registerAccountScreens puts the account screens
 * into the shared ScreenRegistry, and AccountScreenOpening::create later looks a name up there. A
 * name the registry lacks leads to a placeholder screen instead, whose title comes from a fixed
 * table through titleOf. Registration therefore has to come before the first create of an account
 * screen.
 */
#include "account/AccountScreens.h"

#include <map>

#include "account/AboutViewController.h"
#include "account/AccountScreenOpening.h"
#include "account/ContactUsViewController.h"
#include "account/FeedBackViewController.h"
#include "account/FindPasswordViewController.h"
#include "account/InstructionViewController.h"
#include "account/LectureListViewController.h"
#include "account/LoginViewController.h"
#include "account/MessageViewController.h"
#include "account/MoreViewController.h"
#include "account/MyLectureViewController.h"
#include "account/MyPointsViewController.h"
#include "account/PersonalSecViewController.h"
#include "account/PersonalViewController.h"
#include "account/ReadProtocolViewController.h"
#include "account/RegisterViewController.h"
#include "account/ResetPasswordViewController.h"
#include "account/UserinfoViewController.h"
#include "account/WithProtocolViewController.h"
#include "platform/ui/ScreenRegistry.h"

namespace lumo {

using platform::ScreenRegistry;

namespace {

// Screens of other subsystems reached from the account screens, with their titles.
const std::map<std::string, std::string>& foreignScreens() {
  // Built on the first call and kept for the whole run, so callers may hold the returned
  // reference. Titles are not unique: two classes share "实名认证", so a title cannot be traced back
  // to its class.
  static const std::map<std::string, std::string> titles = {
      {"RQEMBViewController", "我的小店"},
      {"WithdrawCardTableViewController", "提款借记卡"},
      {"TradeRecordViewController", "交易记录"},
      {"CardManagerViewController", "预付卡列表"},
      {"UserSwipeCardController", "我的读卡器"},
      {"PayDeviceViewController", "终端收款"},
      {"PassportViewController", "修改密码"},
      {"WithdrawUserInfoViewController", "实名认证"},
      {"CheckRealNameController", "实名认证"},
      {"SeniorCertificationViewController", "高级认证"},
  };
  return titles;
}

// registerAccountScreens does not add this class, so the placeholder relies on a registration made
// elsewhere.
constexpr const char* kPlaceholderClass = "NotReadyViewController";

}  // namespace

// Each string must match the name callers pass to create. The table of titles has none of these
// classes, so asking for "LoginViewController" before this has run gives a placeholder titled
// "LoginViewController".
void registerAccountScreens() {
  ScreenRegistry::add<LoginViewController>("LoginViewController");
  ScreenRegistry::add<RegisterViewController>("RegisterViewController");
  ScreenRegistry::add<FindPasswordViewController>("FindPasswordViewController");
  ScreenRegistry::add<ResetPasswordViewController>("ResetPasswordViewController");
  ScreenRegistry::add<MessageViewController>("MessageViewController");
  ScreenRegistry::add<LectureListViewController>("LectureListViewController");
  ScreenRegistry::add<MyLectureViewController>("MyLectureViewController");
  ScreenRegistry::add<MyPointsViewController>("MyPointsViewController");
  ScreenRegistry::add<UserinfoViewController>("UserinfoViewController");
  ScreenRegistry::add<MoreViewController>("MoreViewController");
  ScreenRegistry::add<AboutViewController>("AboutViewController");
  ScreenRegistry::add<ContactUsViewController>("ContactUsViewController");
  ScreenRegistry::add<FeedBackViewController>("FeedBackViewController");
  ScreenRegistry::add<InstructionViewController>("InstructionViewController");
  ScreenRegistry::add<ReadProtocolViewController>("ReadProtocolViewController");
  ScreenRegistry::add<WithProtocolViewController>("WithProtocolViewController");
  ScreenRegistry::add<PersonalViewController>("PersonalViewController");
  ScreenRegistry::add<PersonalSecViewController>("PersonalSecViewController");
}

// "TradeRecordViewController" gives "交易记录", while a class outside the table gives its own name, so
// the title is empty only for an empty name.
std::string AccountScreenOpening::titleOf(const std::string& className) {
  auto it = foreignScreens().find(className);
  return it == foreignScreens().end() ? className : it->second;
}

platform::ViewControllerRef AccountScreenOpening::create(const std::string& className) {
  // The registry is asked on every call, so a screen registered later replaces its placeholder
  // from the next create on; placeholders already handed out stay as they are.
  if (ScreenRegistry::contains(className)) return ScreenRegistry::create(className);
  return ScreenRegistry::create(kPlaceholderClass, platform::Value::dict({{"title", titleOf(className)}}), {});
}

}  // namespace lumo
