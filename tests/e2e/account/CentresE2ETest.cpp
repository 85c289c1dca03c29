// The logged-in user's own corner against the sandbox: the personal centre's rows, balances and
// logout, and the security centre's states and the screens its rows open.
#include <gtest/gtest.h>

#include "account/GetCashOption.h"
#include "account/FeedBackViewController.h"
#include "account/LectureListViewController.h"
#include "account/MessageViewController.h"
#include "account/MyLectureViewController.h"
#include "account/MyPointsListViewController.h"
#include "account/MyPointsViewController.h"
#include "account/NoticeCell.h"
#include "foundation/records/ModelMessage.h"
#include "account/PersonalSecViewController.h"
#include "account/PersonalViewController.h"
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/web/VKWebViewController.h"

namespace lumo::testing {
namespace {

using platform::Value;

// Stands for a screen of another subsystem, registered under its class name.
class ForeignScreen : public platform::ViewController, public GetCashOption {
 public:
  // The registered name becomes the controller's name, which the tests read back through nibName()
  // to see which screen a row opened.
  explicit ForeignScreen(std::string name) : platform::ViewController(std::move(name)) {}
  void setIsGetCash(bool isGetCash) override { getCash = isGetCash; }
  // Empty until the opener calls setIsGetCash, so a test can tell "set to false" from "never set".
  std::optional<bool> getCash;
};

// Drives the centres through the running application and looks at three sides: the screens on the
// phone, the stored user record, and the sandbox's request log and store. The helpers return raw
// pointers to screens owned by the navigation stack, so a pointer must not be used after its
// screen has been popped.
class CentresE2E : public PaymentE2E {
 protected:
  // Does nothing, so these tests run without a card reader; backToCentre() deals with the chooser
  // that some screens then present.
  void installReader() override {}
  // Needs the home screen at the root of the application's navigation stack, and goes through it
  // as a user would. Returns null when the root is another screen or when the centre did not end
  // up on top, so callers check before use.
  PersonalViewController* openPersonalCentre() {
    auto* nav = app_->navigationController();
    auto* home = nav ? dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get()) : nullptr;
    if (!home) return nullptr;
    home->showPersonalCenter();
    idle();
    return dynamic_cast<PersonalViewController*>(driver.topScreen());
  }
  // Changes the record on the phone only; the sandbox keeps its own state. Leaving out the remark
  // clears it, so a rejection reason from an earlier case does not carry over.
  static void setAuthen(const std::string& flag, const std::string& remark = {}) {
    ModelUserInfo::setValueOfUserInfo(Value(flag), "authenFlag");
    ModelUserInfo::setValueOfUserInfo(Value(remark), "remark");
  }
  std::string topTitle() const { return driver.topScreen() ? driver.topScreen()->title() : std::string(); }
  // Returns to a stack of two, home and personal centre, whatever the last row opened. The
  // presented chooser goes first because it lies over the stack that is popped next, and alerts
  // are closed last.
  void backToCentre() {
    // A screen that needs a reader first presents the reader chooser.
    if (auto* nav = app_->navigationController(); nav && nav->presentedViewController()) {
      nav->dismissViewControllerAnimated(false);
      idle();
    }
    while (driver.navigationStack().size() > 2) driver.topNavigationController()->popViewControllerAnimated(false);
    // The front alert is asked for again after each dismissal, since closing one brings the next
    // forward.
    for (auto* alert = driver.frontAlert(); alert; alert = driver.frontAlert())
      alert->dismissWithClickedButtonIndex(0, false);
    idle();
  }
  // The message centre, opened from the personal centre, showing one kind.
  MessageViewController* openMessages(bool messages) {
    // openPersonalCentre() starts from the home screen, so the stack is emptied down to it first.
    // This also discards any message screen from an earlier call, and the caller must replace its
    // old pointer with the one returned here.
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
    idle();
    if (!openPersonalCentre() || !driver.selectRowWithText("消息中心")) return nullptr;
    idle();
    auto* screen = dynamic_cast<MessageViewController*>(driver.topScreen());
    if (screen && messages) {
      // Segment 0 shows the public notices and segment 1 the user's own messages. The ValueChanged
      // action is sent by hand, as a tap would, so that the screen's handler runs after the index
      // is set.
      screen->segmentBtn()->setSelectedSegmentIndex(1);
      screen->segmentBtn()->sendActions(platform::ValueChanged);
      idle();
    }
    return screen;
  }
  // Null when the list is not on screen or its first row has no notice cell. Fetch the cell again
  // after the list may have reloaded.
  NoticeCell* firstNotice() const {
    auto* table = driver.findAs<platform::TableView>("listView");
    return table ? dynamic_cast<NoticeCell*>(table->cellForRowAtIndexPath(platform::IndexPath::of(0, 0))) : nullptr;
  }
  static std::vector<std::string> titles(const MessageViewController& screen) {
    std::vector<std::string> out;
    for (const auto& m : screen.listArray()) out.push_back(m->noticeTitle);
    return out;
  }
  // Later log entries overwrite earlier ones, so the result is the code in the latest notice
  // request, or empty if none was sent.
  std::string lastNoticeCodeSent() const {
    std::string code;
    for (const auto& e : sandbox_->requestLog().entries())
      if (e.operation == "GetPublicNotice")
        for (const auto& [name, value] : e.fields)
          if (name == "noticeCode") code = value;
    return code;
  }
  static void registerForeign(const std::string& name) {
    // The factory runs long after this call has returned, so it holds its own copy of the name.
    platform::ScreenRegistry::registerScreen(name, [name] { return std::make_shared<ForeignScreen>(name); });
  }
};

TEST_F(CentresE2E, PersonalCentreShowsBalancesAndItsRowsOpenTheirScreens) {
  auto* centre = openPersonalCentre();
  ASSERT_NE(centre, nullptr) << driver.screenText();
  EXPECT_EQ(centre->title(), "个人中心");
  // Opening asks for nothing; the balance enquiry runs when asked for.
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "");
  ASSERT_TRUE(driver.tap("refreshBtn"));
  idle();
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "￥10000.00");
  EXPECT_EQ(centre->userCashLabel()->text(), "￥5000.00");

  struct Case {
    const char* authen;
    const char* row;
    const char* opens;  // title of the screen pushed; empty: the real-name alert instead
  };
  // The shop and cash withdrawal rows open with authenFlag 3 or 6 and answer 0, 2, 4 or an empty
  // flag with the real-name alert, as far as each row is tried. The other rows open even with flag
  // 0, so the check belongs to the row and not to the centre as a whole.
  const Case cases[] = {
      {"3", "我的小店", "我的店铺"},   {"6", "我的小店", "我的店铺"}, {"0", "我的小店", ""},
      {"2", "我的小店", ""},           {"4", "我的小店", ""},         {"", "我的小店", ""},
      {"3", "提现", "提款借记卡"},     {"6", "提现", "提款借记卡"},   {"4", "提现", ""},
      {"0", "交易记录", "交易记录"},   {"0", "预付卡", "预付卡列表"}, {"0", "我的读卡器", "我的刷卡器"},
      {"0", "终端收款", "请选择设备类型"},   {"0", "安全中心", "安全中心"},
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
    // Closes the alert or the pushed screen, because the next row can only be selected with the
    // centre on top.
    backToCentre();
  }
  // The wealth page gets identity data: it opens on the deployment's HTTPS wealth site only.
  ASSERT_TRUE(driver.selectRowWithText("理财账户"));
  idle();
  auto* wealth = dynamic_cast<VKWebViewController*>(driver.topScreen());
  ASSERT_NE(wealth, nullptr);
  EXPECT_EQ(wealth->className(), "Fundora");
  // rfind with position 0 can match only at the start, which makes this a "begins with" test.
  EXPECT_EQ(wealth->rootUrl().rfind("https://", 0), 0u) << wealth->rootUrl();
  EXPECT_NE(wealth->rootUrl().find("/myAccount1"), std::string::npos);
  backToCentre();

  // A row naming anything outside the action table does nothing.
  EXPECT_FALSE(centre->perform("viewDidLoad"));
  EXPECT_FALSE(centre->perform("dealloc"));
  EXPECT_EQ(driver.navigationStack().size(), 2u);
}

TEST_F(CentresE2E, LogoutAsksThenLeavesNoBalanceForTheNextUser) {
  // Taken as a baseline after the home screen's own enquiry, so the differences below count what
  // happens from here on.
  const size_t enquiries = sent("TorvaAcctEnquiry");  // the home screen's
  auto* centre = openPersonalCentre();
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(sent("TorvaAcctEnquiry") - enquiries, 0u);
  ASSERT_TRUE(driver.tap("refreshBtn"));
  idle();
  EXPECT_EQ(sent("TorvaAcctEnquiry") - enquiries, 1u);
  ASSERT_TRUE(driver.tap("logoutBtn"));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"/确定要退出当前账户"});
  ASSERT_TRUE(driver.press("取消"));
  EXPECT_TRUE(ModelUserInfo::userDidLogin());
  // Cancelling must leave both the login and the displayed balance as they were.
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "￥10000.00");

  ASSERT_TRUE(driver.tap("logoutBtn"));
  ASSERT_TRUE(driver.press("确定"));
  idle();
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "");
  EXPECT_EQ(centre->userCashLabel()->text(), "");
  EXPECT_NE(driver.topScreen(), centre);  // the login screen
  EXPECT_EQ(driver.topScreen()->className(), "LoginViewController");

  // The next user logs in there: back on the centre, that user's balances.
  ASSERT_TRUE(driver.clearText("accountTextField"));
  ASSERT_TRUE(driver.type("accountTextField", "13500135000"));
  ASSERT_TRUE(driver.type("passwordTextField", kDemoPassword));
  ASSERT_TRUE(driver.tap("submitBtn"));
  // The centre stayed underneath the login screen, so the same object comes back into view. That
  // is why balances left in its labels would be seen by the next user.
  ASSERT_TRUE(waitFor([&] { return driver.topScreen() == centre; })) << driver.screenText();
  idle();
  // Coming back neither shows old amounts nor asks for new ones: the enquiry count stays at 1
  // until refresh is tapped. The second user's zero balance then differs from the first user's
  // 10000.00, so a leftover value could not pass.
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "");
  EXPECT_EQ(sent("TorvaAcctEnquiry") - enquiries, 1u);
  ASSERT_TRUE(driver.tap("refreshBtn"));
  idle();
  EXPECT_EQ(centre->userTotleAmtLabel()->text(), "￥0.00");
  EXPECT_EQ(centre->userCashLabel()->text(), "￥0.00");
  EXPECT_EQ(sent("TorvaAcctEnquiry") - enquiries, 2u);
}

TEST_F(CentresE2E, SecurityCentreShowsTheStatesAndOpensTheFormOrTheStatusByAuthenFlag) {
  // Registered before the security centre opens, since its rows create their screens by class
  // name. Each created screen reports the name it was registered under.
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
  // The real-name label follows authenFlag, and for flag 4 it joins the remark to the prefix:
  // "驳回:" plus "照片不清晰". The senior label follows vipCert instead. The senior row leads to its own
  // screen in the case with flag 3; in the other cases it opens the same screen as the real-name
  // row.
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
    // Writing to the stored record does not redraw the rows, so the table is reloaded and the
    // labels are looked up afresh for each case.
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
        // The security centre must say explicitly that the form was not opened for a withdrawal; a
        // call that was never made would leave the optional empty and fail here.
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

TEST_F(CentresE2E, MessagesAreReadDeletedOnThePhoneAndKeptApartPerUser) {
  // Type "1" with no mobile number is a notice for everyone, while type "2" further down is
  // addressed to one user. The higher code is expected first in the list.
  sandbox_->store().info().addNotice({"00000003", "1", "", "新公告", "周末系统维护", "20270101080000"});
  auto* screen = openMessages(false);
  ASSERT_NE(screen, nullptr) << driver.screenText();
  EXPECT_EQ(screen->title(), "消息中心");
  EXPECT_EQ(titles(*screen), (std::vector<std::string>{"新公告", "系统公告"}));

  screen = openMessages(true);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(titles(*screen), std::vector<std::string>{"账户通知"});
  auto* cell = firstNotice();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->iconName(), "msgToRead.png");

  // Opening marks it read.
  ASSERT_TRUE(driver.selectRow(0, 0));
  idle();
  EXPECT_EQ(topTitle(), "消息详细");
  EXPECT_TRUE(driver.screenContains("您的账户已开通"));
  ASSERT_TRUE(driver.back());
  idle();
  // The list is drawn again after returning, so the cell is fetched anew before its icon is
  // compared.
  cell = firstNotice();
  EXPECT_EQ(cell->iconName(), "msgRead.png");

  // Deleting removes it from the phone only; the next refresh still asks from the highest code.
  ASSERT_TRUE(driver.deleteRow(0, 0));
  driver.advance(0.5);
  EXPECT_TRUE(screen->listArray().empty());
  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("刷新")));
  idle();
  // The phone already holds notice 00000003, yet the request carries 00000002: the highest code is
  // kept separately for notices and messages. It also survives the deletion, otherwise the server
  // would send the deleted message again.
  EXPECT_EQ(lastNoticeCodeSent(), "00000002");
  screen = openMessages(true);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->listArray().empty());

  // Another user on the same phone sees only his own rows.
  sandbox::UserRecord other;
  other.mobile = "13900139000";
  ASSERT_TRUE(sandbox_->store().accounts().createUser(other, "Other#123", 1000, {}));
  sandbox_->store().info().addNotice({"00000005", "2", other.mobile, "你好", "欢迎", "20270101090000"});
  ModelUserInfo::ClearUserInfoDic();
  // An assertion that fails inside logIn() only leaves that helper, so the wrapper is needed to
  // stop the test as well.
  ASSERT_NO_FATAL_FAILURE(logIn(other.mobile, "Other#123"));
  screen = openMessages(true);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(titles(*screen), std::vector<std::string>{"你好"});
  // The first user's messages and the shared notices end at lower codes, so 00000005 shows that
  // the maximum is worked out for the user now logged in.
  EXPECT_EQ(ModelMessage::getMessageMaxCode(true), "00000005");
}

TEST_F(CentresE2E, PointsTotalHistoryPagesAndDetail) {
  ASSERT_NE(openPersonalCentre(), nullptr);
  ASSERT_TRUE(driver.selectRowWithText("我的积分"));
  idle();
  auto* points = dynamic_cast<MyPointsViewController*>(driver.topScreen());
  ASSERT_NE(points, nullptr) << driver.screenText();
  EXPECT_EQ(points->points()->text(), "150");

  ASSERT_TRUE(driver.tap("myPointsButton"));
  idle();
  driver.advance(0.8);
  auto* history = dynamic_cast<MyPointsListViewController*>(driver.topScreen());
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->title(), "积分明细");
  ASSERT_EQ(history->listArray.size(), 3u);
  EXPECT_EQ(history->listArray[0].getString("tradetag"), "10");
  EXPECT_TRUE(driver.screenContains("退货扣减积分"));

  // The single page was the last: one more page is asked, then the end of the list is told.
  auto asked = [&] {
    // Each comparison adds 0 or 1, so the sum is the number of history requests the sandbox has
    // received so far.
    size_t n = 0;
    for (const auto& e : sandbox_->requestLog().entries()) n += e.operation == "GetTorvaDetailPoints";
    return n;
  };
  history->refreshTableViewDidTriggerLoadMore(*history->tableView_());
  idle();
  driver.advance(0.8);
  // Opening the list sent the first request and this load the second, which brought no new rows.
  // The next trigger therefore sends nothing: the count stays at 2 and the user is told that there
  // is no more.
  EXPECT_EQ(asked(), 2u);
  EXPECT_EQ(history->listArray.size(), 3u);
  history->refreshTableViewDidTriggerLoadMore(*history->tableView_());
  idle();
  driver.advance(0.8);
  EXPECT_EQ(asked(), 2u);
  EXPECT_EQ(shortMessages().back(), "没有更多信息");

  ASSERT_TRUE(driver.selectRow(0, 0));
  idle();
  EXPECT_EQ(topTitle(), "积分详情");
  EXPECT_TRUE(driver.screenContains("交易成功"));
  EXPECT_TRUE(driver.screenContains("-20.00"));
}

TEST_F(CentresE2E, LecturesAreBoughtOnceWithPointsAndListedAsTheUsers) {
  ASSERT_NE(openPersonalCentre(), nullptr);
  ASSERT_TRUE(driver.selectRowWithText("我的积分"));
  idle();
  ASSERT_TRUE(driver.tap("lectureListBtn"));
  idle();
  auto* page = dynamic_cast<LectureListViewController*>(driver.topScreen());
  ASSERT_NE(page, nullptr);
  // The page arrives over the network, so being idle once is not enough; the test waits for
  // loading to end and then lets the screen handle the result.
  ASSERT_TRUE(waitFor([&] { return !page->webView().isLoading(); }));
  idle();
  EXPECT_TRUE(driver.overlays().empty());  // "加载中..." is gone
  // A page that gets the bridge (and spends points) comes over TLS, never plain HTTP.
  EXPECT_EQ(page->webView().url().rfind("https://", 0), 0u) << page->webView().url();
  // The page reads the logged-in user's number from the bridge, so the exchange is made for the
  // right account.
  EXPECT_EQ(page->webView().evaluate("user"), kDemoMobile);

  // The taps are sent back to back before the loop runs, so a double tap reaches the screen as two
  // requests while only one question may appear. Confirming starts the exchange, and the helper
  // returns once exchanging() is false again. Its assertions leave the lambda only, so callers
  // wrap it in ASSERT_NO_FATAL_FAILURE.
  auto buy = [&](const std::string& lesson, int taps = 1) {
    for (int i = 0; i < taps; ++i) ASSERT_TRUE(page->webView().tap("buy-" + lesson)) << lesson;
    idle();
    // The page spends points: the user is asked once, however often the page asks.
    ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
    EXPECT_NE(driver.alerts().back().message.find("积分"), std::string::npos);
    ASSERT_TRUE(driver.press("确定"));
    idle();
    ASSERT_TRUE(waitFor([&] { return !page->exchanging(); }));
    idle();
  };
  // The balance is asked for at a fixed date and time, the same one the adjustment below carries,
  // so the result does not depend on the real clock.
  auto score = [&] { return sandbox_->store().points().score(kDemoMobile, "20270101", "120000"); };
  // The details block is looked up once and kept: it is hidden on failure and shown again on
  // success, not rebuilt.
  auto* details = page->infoView()->viewWithTag(LectureListViewController::kDetailsTag);
  ASSERT_NE(details, nullptr);

  ASSERT_NO_FATAL_FAILURE(buy("L001", 2));  // a double tap exchanges once
  size_t exchanges = 0;
  for (const auto& e : sandbox_->requestLog().entries()) exchanges += e.operation == "PointsExchange";
  EXPECT_EQ(exchanges, 1u);
  EXPECT_FALSE(page->infoView()->isHidden());
  EXPECT_EQ(page->status()->text(), "恭喜您课程兑换成功");
  EXPECT_FALSE(details->isHidden());
  EXPECT_TRUE(driver.screenContains("移动支付入门"));
  EXPECT_TRUE(driver.screenContains("L001-001"));
  EXPECT_EQ(score(), 13000);

  // Short of points: nothing deducted, the panel in its failure form; a later success restores it.
  sandbox_->store().points().addMove(kDemoMobile, {"调整", "00", 6000, 0, "20270101", "120000", "2"}, false);
  // The adjustment of 6000 brings 13000 down to 7000, which is too little for L003. The refused
  // exchange must leave 7000 untouched, and L002 then takes 3000 and leaves 4000.
  ASSERT_NO_FATAL_FAILURE(buy("L003"));
  EXPECT_EQ(page->status()->text(), "抱歉您的积分不足，不能兑换课程");
  EXPECT_TRUE(details->isHidden());
  EXPECT_EQ(score(), 7000);
  ASSERT_NO_FATAL_FAILURE(buy("L002"));
  EXPECT_EQ(page->status()->text(), "恭喜您课程兑换成功");
  EXPECT_FALSE(details->isHidden());
  EXPECT_EQ(score(), 4000);

  // "我的课程" lists what the content server has for the user.
  driver.topNavigationController()->popToRootViewControllerAnimated(false);
  idle();
  ASSERT_NE(openPersonalCentre(), nullptr);
  ASSERT_TRUE(driver.selectRowWithText("我的积分"));
  idle();
  ASSERT_TRUE(driver.tap("myLectureBtn"));
  auto* mine = dynamic_cast<MyLectureViewController*>(driver.topScreen());
  ASSERT_NE(mine, nullptr);
  // The two entries are L001 and L002; the refused L003 must not be listed. The list is filled
  // from the content server after the screen opens, hence the wait.
  ASSERT_TRUE(waitFor([&] { return mine->listArray().size() == 2; }));
  idle();
  EXPECT_EQ(mine->listArray()[0].getString("lessonName"), "移动支付入门");
  ASSERT_TRUE(driver.selectRow(0, 0));
  idle();
  EXPECT_EQ(topTitle(), "课程详情");
  EXPECT_TRUE(driver.screenContains("L001-001"));
}

TEST_F(CentresE2E, FeedbackFromTheFormIsStoredByTheContentServer) {
  auto feedback = std::make_shared<FeedBackViewController>();
  driver.topNavigationController()->pushViewController(feedback, false);
  feedback->view();
  // Not loading could also describe a page that has not started yet, so the wait also requires
  // form items to be present before anything is typed.
  ASSERT_TRUE(waitFor([&] { return !feedback->webView().isLoading() && !feedback->webView().items().empty(); }));
  idle();
  EXPECT_EQ(feedback->title(), "用户反馈");
  // The form comes from the deployment's content server, as every content page does (its scheme
  // and port, not a fixed plain-HTTP port).
  EXPECT_EQ(feedback->webView().url(), sandbox_->contentServerUrl() + "/newsManagePlatform/addFeedbackInit");
  ASSERT_TRUE(feedback->webView().type("content", "希望增加夜间模式"));
  ASSERT_TRUE(feedback->webView().tap("submit"));
  // Submitting only starts the request; the store is polled until the text has arrived, and then
  // its exact content is compared.
  ASSERT_TRUE(waitFor([&] { return sandbox_->store().points().feedback().size() == 1; }));
  EXPECT_EQ(sandbox_->store().points().feedback(), std::vector<std::string>{"希望增加夜间模式"});
}

}  // namespace
}  // namespace lumo::testing
