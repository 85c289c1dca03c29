// The logged-in user's own corner against the sandbox: the personal centre's rows, balances and
// logout, and the security centre's states and the screens its rows open.
#include <gtest/gtest.h>

#include "account/GetCashOption.h"
#include "account/PersonalSecViewController.h"
#include "account/PersonalViewController.h"
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ui/ScreenRegistry.h"

namespace lumo::testing {
namespace {

using platform::Value;

// Stands for a screen of another subsystem, registered under its class name.
class ForeignScreen : public platform::ViewController, public GetCashOption {
 public:
  explicit ForeignScreen(std::string name) : platform::ViewController(std::move(name)) {}
  void setIsGetCash(bool isGetCash) override { getCash = isGetCash; }
  std::optional<bool> getCash;
};

class CentresE2E : public PaymentE2E {
 protected:
  void installReader() override {}
  PersonalViewController* openPersonalCentre() {
    auto* nav = app_->navigationController();
    auto* home = nav ? dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get()) : nullptr;
    if (!home) return nullptr;
    home->showPersonalCenter();
    idle();
    return dynamic_cast<PersonalViewController*>(driver.topScreen());
  }
  static void setAuthen(const std::string& flag, const std::string& remark = {}) {
    ModelUserInfo::setValueOfUserInfo(Value(flag), "authenFlag");
    ModelUserInfo::setValueOfUserInfo(Value(remark), "remark");
  }
  std::string topTitle() const { return driver.topScreen() ? driver.topScreen()->title() : std::string(); }
  void backToCentre() {
    while (driver.navigationStack().size() > 2) driver.topNavigationController()->popViewControllerAnimated(false);
    for (auto* alert = driver.frontAlert(); alert; alert = driver.frontAlert())
      alert->dismissWithClickedButtonIndex(0, false);
    idle();
  }
  static void registerForeign(const std::string& name) {
    platform::ScreenRegistry::registerScreen(name, [name] { return std::make_shared<ForeignScreen>(name); });
  }
};

TEST_F(CentresE2E, PersonalCentreShowsBalancesAndItsRowsOpenTheirScreens) {
  auto* centre = openPersonalCentre();
  ASSERT_NE(centre, nullptr) << driver.screenText();
  EXPECT_EQ(centre->title(), "个人中心");
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "￥10000.00");
  EXPECT_EQ(centre->userCashLabel()->text(), "￥5000.00");

  struct Case {
    const char* authen;
    const char* row;
    const char* opens;  // title of the screen pushed; empty: the real-name alert instead
  };
  const Case cases[] = {
      {"3", "我的小店", "我的小店"},   {"6", "我的小店", "我的小店"}, {"0", "我的小店", ""},
      {"2", "我的小店", ""},           {"4", "我的小店", ""},         {"", "我的小店", ""},
      {"3", "提现", "提款借记卡"},     {"6", "提现", "提款借记卡"},   {"4", "提现", ""},
      {"0", "交易记录", "交易记录"},   {"0", "预付卡", "预付卡列表"}, {"0", "我的读卡器", "我的读卡器"},
      {"0", "终端收款", "终端收款"},   {"0", "安全中心", "安全中心"},
  };
  for (const auto& c : cases) {
    setAuthen(c.authen);
    ASSERT_TRUE(driver.selectRowWithText(c.row)) << c.row << "\n" << driver.screenText();
    idle();
    if (*c.opens) {
      EXPECT_EQ(topTitle(), c.opens) << c.authen << " " << c.row;
      EXPECT_TRUE(alertMessages().empty()) << c.row;
    } else {
      EXPECT_EQ(driver.topScreen(), centre) << c.authen << " " << c.row;
      EXPECT_EQ(alertMessages(), std::vector<std::string>{"提示/请先完成实名认证"}) << c.authen << " " << c.row;
    }
    backToCentre();
  }
  // A row naming anything outside the action table does nothing.
  EXPECT_FALSE(centre->perform("viewDidLoad"));
  EXPECT_FALSE(centre->perform("dealloc"));
  EXPECT_EQ(driver.navigationStack().size(), 2u);
}

TEST_F(CentresE2E, LogoutAsksThenLeavesNoBalanceForTheNextUser) {
  auto* centre = openPersonalCentre();
  ASSERT_NE(centre, nullptr);
  ASSERT_TRUE(driver.tap("logoutBtn"));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"/确定要退出当前账户"});
  ASSERT_TRUE(driver.press("取消"));
  EXPECT_TRUE(ModelUserInfo::userDidLogin());
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "￥10000.00");

  ASSERT_TRUE(driver.tap("logoutBtn"));
  ASSERT_TRUE(driver.press("确定"));
  idle();
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "");
  EXPECT_EQ(centre->userCashLabel()->text(), "");
  EXPECT_NE(driver.topScreen(), centre);  // the login screen
  EXPECT_EQ(driver.topScreen()->className(), "LoginViewController");
}

TEST_F(CentresE2E, SecurityCentreShowsTheStatesAndOpensTheFormOrTheStatusByAuthenFlag) {
  for (const char* name : {"WithdrawUserInfoViewController", "CheckRealNameController",
                           "SeniorCertificationViewController", "PassportViewController"})
    registerForeign(name);
  ASSERT_NE(openPersonalCentre(), nullptr);
  ASSERT_TRUE(driver.selectRowWithText("安全中心"));
  idle();
  auto* security = dynamic_cast<PersonalSecViewController*>(driver.topScreen());
  ASSERT_NE(security, nullptr);

  struct Case {
    const char* authen;
    const char* remark;
    const char* vip;
    const char* state;
    Rgba color;
    const char* seniorState;
    const char* realNameOpens;
    const char* seniorOpens;
  };
  const Case cases[] = {
      {"0", "", "0", "未认证", colors::red, "未认证", "WithdrawUserInfoViewController", "WithdrawUserInfoViewController"},
      {"2", "", "1", "待审核", colors::yellow, "认证中", "CheckRealNameController", "CheckRealNameController"},
      {"3", "", "2", "已认证", colors::green, "已认证", "CheckRealNameController", "SeniorCertificationViewController"},
      {"4", "照片不清晰", "0", "驳回:照片不清晰", colors::red, "未认证", "WithdrawUserInfoViewController",
       "WithdrawUserInfoViewController"},
  };
  for (const auto& c : cases) {
    setAuthen(c.authen, c.remark);
    ModelUserInfo::setValueOfUserInfo(Value(c.vip), "vipCert");
    security->tableView()->reloadData();
    auto* state = driver.findAs<platform::Label>("authState");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), c.state);
    EXPECT_EQ(state->textColor(), platform::Color::rgb(c.color.r, c.color.g, c.color.b)) << c.state;
    EXPECT_EQ(driver.findAs<platform::Label>("seniorState")->text(), c.seniorState);
    for (auto [row, opens] : {std::pair{"实名认证", c.realNameOpens}, std::pair{"高级认证", c.seniorOpens}}) {
      ASSERT_TRUE(driver.selectRowWithText(row));
      idle();
      EXPECT_EQ(driver.topScreen()->nibName(), opens) << c.authen << " " << row;
      if (auto* form = dynamic_cast<ForeignScreen*>(driver.topScreen());
          form && form->nibName() == "WithdrawUserInfoViewController") {
        EXPECT_EQ(form->title(), "实名认证");
        EXPECT_EQ(form->getCash, std::optional<bool>(false));
      }
      driver.topNavigationController()->popViewControllerAnimated(false);
      idle();
    }
  }
  ASSERT_TRUE(driver.selectRowWithText("修改密码"));
  idle();
  EXPECT_EQ(driver.topScreen()->nibName(), "PassportViewController");
}

}  // namespace
}  // namespace lumo::testing
