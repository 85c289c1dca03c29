// A new user's first minutes, through the UI driver against the sandbox over HTTPS: register with
// the SMS code the sandbox issued, log in, log out by opening the login screen, retrieve the
// password with the strength display, and log in with the new password.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "account/LoginViewController.h"
#include "account/ResetPasswordViewController.h"
#include "account/SMSButton.h"
#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Bundle.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/UI.h"
#include "shell/VKNavigationController.h"
#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/SandboxProcess.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using platform::Value;

constexpr const char* kSms = "246810";
constexpr const char* kMobile = "13700137000";
constexpr const char* kCertPid = "11010519900101002X";

// Stores the identity a real-name check would have recorded for the user.
bool recordIdentity(const std::string& dataDir, const std::string& mobile, const std::string& certPid,
                    const std::string& realName) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dataDir + "/sandbox.db").c_str(), &db) != SQLITE_OK) return false;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db, "UPDATE users SET cert_pid = ?, real_name = ? WHERE mobile = ?", -1, &st,
                               nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(st, 1, certPid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, realName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, mobile.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) == 1;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

class AccountE2E : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    char tmpl[] = "/tmp/lumo-account-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
    sandbox::SandboxOptions o;
    o.dataDir = dir_;
    o.smsCode = kSms;
    o.passwordIterations = sandbox::kTestPasswordIterations;
    std::string error;
    sandbox_ = sandbox::Sandbox::start(o, &error);
    ASSERT_TRUE(sandbox_) << error;
    auto settings = Deployment::loadFile(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(settings) << error;
    platform::net::HttpClient::shared().clearCaFiles();
    testing::installProtocolEnvironment(*settings);
    PyConn::setSignKey(settings->signKey);
    platform::Bundle::overrideInfo("CFBundleShortVersionString", "2.1.0");
    root_ = std::make_shared<platform::ViewController>("RootViewController");
    window_ = platform::UiDriver::showRoot(root_, false);
  }
  void TearDown() override {
    window_.reset();
    sandbox_.reset();
    fs::remove_all(dir_);
    AppTest::TearDown();
  }

  // Replies come through the main loop: run it, without moving the virtual clock, until every
  // request has been answered and handled (bounded in real time).
  static bool settle() {
    if (!testing::runMainLoopUntil([] { return platform::net::HttpClient::shared().inFlight() == 0; }))
      return false;
    platform::RunLoop::main().runReady();
    return true;
  }

  // The login screen as the application opens it.
  std::shared_ptr<LoginViewController> openLogin() {
    auto login = std::make_shared<LoginViewController>();
    auto nav = std::make_shared<VKNavigationController>(login);
    nav->setNavigationBarHidden(true);
    nav->setModalTransitionStyle(platform::ModalTransitionStyle::FlipHorizontal);
    root_->presentViewController(nav, true);
    EXPECT_TRUE(settle());  // the silent version check
    return login;
  }

  void logIn(const std::string& account, const std::string& password) {
    ASSERT_TRUE(driver.clearText("accountTextField"));
    ASSERT_TRUE(driver.type("accountTextField", account));
    ASSERT_TRUE(driver.clearText("passwordTextField"));
    ASSERT_TRUE(driver.type("passwordTextField", password));
    ASSERT_TRUE(driver.tap("submitBtn"));
    ASSERT_TRUE(settle());
  }

  std::string lastShortMessage() {
    std::string out;
    for (auto& e : UiHooks::current().effects())
      if (e.kind == UiEffect::Kind::ErrorToast || e.kind == UiEffect::Kind::Toast) out = e.text;
    return out;
  }

  platform::UiDriver driver;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string dir_;
  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<platform::Window> window_;
};

TEST_F(AccountE2E, RegisterLogInLogOutRetrieveThePasswordAndLogInAgain) {
  std::vector<Value> pending;
  ModelUserInfo::checkLoginStatus([&](const Value& record) { pending.push_back(record); });
  auto login = openLogin();

  // Registration with the code the sandbox sent.
  ASSERT_TRUE(driver.tap("registerBtn"));
  ASSERT_EQ(driver.topScreen()->className(), "RegisterViewController");
  ASSERT_TRUE(driver.type("phoneTxt", kMobile));
  ASSERT_TRUE(driver.tap("smsButton"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::HudMessage)->text, "发送成功");
  EXPECT_EQ(SMSButton::sharedSMSButton()->currentTitle(), "请等待短信,120秒");
  ASSERT_TRUE(driver.type("passwdTxt", "first1"));
  ASSERT_TRUE(driver.type("passwdTxt2", "first1"));
  ASSERT_TRUE(driver.type("macTxt", kSms));
  ASSERT_TRUE(driver.tap("registerBtn"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(driver.overlays(), std::vector<std::string>{"注册成功,请登录"});
  driver.advance(2.0);
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"LoginViewController"});
  EXPECT_FALSE(ModelUserInfo::userDidLogin());

  // Log in: the record holds the eleven fields, the pending block runs once with it.
  logIn(kMobile, "first1");
  EXPECT_FALSE(root_->presentedViewController());
  Value record = ModelUserInfo::getUserInfoDic();
  EXPECT_EQ(record.size(), 11u);
  EXPECT_EQ(record["mobileNo"], Value(kMobile));
  EXPECT_FALSE(record["token"].asString().empty());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0], record);

  // Opening the login screen logs out.
  login = openLogin();
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  EXPECT_EQ(login->accountTextField()->text(), kMobile);

  // Password retrieval: the identity a real-name check recorded, a fresh SMS code after the
  // running countdown, then the new password with its strength.
  ASSERT_TRUE(recordIdentity(dir_, kMobile, kCertPid, "王五"));
  ASSERT_TRUE(driver.tap("findPasswordBtn"));
  ASSERT_EQ(driver.topScreen()->className(), "FindPasswordViewController");
  ASSERT_TRUE(driver.type("phoneTextField", kMobile));
  ASSERT_TRUE(driver.type("cardNoField", kCertPid));
  ASSERT_TRUE(driver.type("nameTextField", "王五"));
  auto sms = SMSButton::sharedSMSButton();
  EXPECT_FALSE(sms->isEnabled());  // still counting from the registration
  driver.advance(121);
  ASSERT_TRUE(sms->isEnabled());
  ASSERT_TRUE(driver.tap("smsButton"));
  ASSERT_TRUE(settle());
  ASSERT_TRUE(sms->isCountingDown());
  ASSERT_TRUE(driver.type("macTxt", kSms));
  ASSERT_TRUE(driver.tap("submitBtn"));
  auto* reset = dynamic_cast<ResetPasswordViewController*>(driver.topScreen());
  ASSERT_TRUE(reset);
  auto* field = reset->psdField1();
  ASSERT_TRUE(driver.tap("psdField1"));
  EXPECT_TRUE(field->pressKey("字母"));
  for (const char* key : {"n", "e", "w"}) ASSERT_TRUE(field->pressKey(key));
  EXPECT_EQ(reset->strongCheckLabel()->text(), "弱");
  ASSERT_TRUE(field->pressKey("shift"));
  ASSERT_TRUE(field->pressKey("P"));
  ASSERT_TRUE(field->pressKey("数字"));
  for (const char* key : {"4", "2"}) ASSERT_TRUE(field->pressKey(key));
  EXPECT_EQ(reset->strongCheckLabel()->text(), "强");
  EXPECT_EQ(reset->strongCheckBar()->frame().x(), 194);
  ASSERT_TRUE(field->pressKey("确定"));
  ASSERT_TRUE(driver.type("psdField2", "newP42"));
  ASSERT_TRUE(driver.tap("nextBtn"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(lastShortMessage(), "修改密码成功");
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"LoginViewController"});

  // The old password is refused, the new one logs in.
  logIn(kMobile, "first1");
  EXPECT_TRUE(root_->presentedViewController());
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].title, "提示");
  ASSERT_TRUE(driver.press("知道了"));
  logIn(kMobile, "newP42");
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_EQ(ModelUserInfo::getUserInfoDic()["mobileNo"], Value(kMobile));
}

TEST_F(AccountE2E, AnUnknownNumberIsToldSoAndANewerClientIsOffered) {
  platform::Bundle::overrideInfo("CFBundleShortVersionString", "0.9");
  openLogin();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].title, "已发现新版本，请更新");
  EXPECT_EQ(driver.alerts()[0].buttons, (std::vector<std::string>{"以后再说", "马上更新"}));
  ASSERT_TRUE(driver.press("以后再说"));
  logIn("13911112222", "whatever");
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].message, "用户名不存在！");
}

// A sandbox whose database can no longer be written (as after a file system turned read-only):
// the login, which must store a session, is refused with the server's own words, shown as they
// are; once the store takes writes again the same login goes through.
TEST_F(AccountE2E, ALoginTheServerCannotStoreShowsItsStorageMessage) {
  openLogin();
  const auto demo = sandbox_->demoUser();
  ASSERT_TRUE(sandbox_->store().db().exec("PRAGMA query_only = ON"));
  logIn(demo.mobileNo, demo.password);
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts()[0].message, "服务器存储空间不足或不可用，请稍后重试");
  EXPECT_TRUE(root_->presentedViewController());
  ASSERT_TRUE(driver.press("知道了"));

  ASSERT_TRUE(sandbox_->store().db().exec("PRAGMA query_only = OFF"));
  logIn(demo.mobileNo, demo.password);
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_FALSE(root_->presentedViewController());
}

}  // namespace
}  // namespace lumo
