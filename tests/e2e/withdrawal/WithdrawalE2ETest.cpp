// The cash-out road against the sandbox: the real-name form, the withdrawal card list and form with
// its pickers and the reader, the amount and the confirmation, and the money leaving the account
// exactly once whatever happens to the replies.
#include "e2e/payment/PaymentTestSupport.h"
#include "payment/LongNumberField.h"
#include "sim/sandbox/store/WithdrawalStore.h"
#include "withdrawal/BankBranchSelectViewController.h"
#include "withdrawal/BankCardFormViewController.h"
#include "withdrawal/BankCardInfoViewController.h"
#include "withdrawal/WithdrawCardAddViewController.h"
#include "withdrawal/WithdrawCardTableViewController.h"
#include "withdrawal/WithdrawNextViewController.h"
#include "withdrawal/WithdrawUserInfoViewController.h"
#include "withdrawal/WithdrawViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kCardNumber = "6222600110012345678";
constexpr const char* kBranchId = "62226011010000";  // 交通银行北京市朝阳支行

class WithdrawalE2E : public testing::SwipeReaderE2E {
 protected:
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  // The text is on screen now (a short message, a label, a title); short messages then go away.
  ::testing::AssertionResult says(const std::string& text) {
    const bool found = driver.screenContains(text);
    driver.advance(2.5);
    idle();
    if (found) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not shown: " << text << "\n" << driver.screenText();
  }
  std::string top() const { return driver.topScreen() ? driver.topScreen()->title() : std::string(); }
  sandbox::Balance money() {
    return sandbox_->store().accounts().balance(testing::kDemoMobile).value_or(sandbox::Balance{});
  }
  size_t cashOuts(const std::string& mobile = testing::kDemoMobile) {
    return sandbox_->store().withdrawals().cashOutCount(mobile);
  }
  int64_t bindCard(const std::string& number = kCardNumber,
                   const std::string& mobile = testing::kDemoMobile) {
    int64_t idx = 0;
    EXPECT_EQ(sandbox_->store().withdrawals().bind(mobile, 0, "01", "林演示", number, kBranchId, &idx),
              sandbox::BindOutcome::Bound);
    return idx;
  }
  // Home → "余额提现" (the app list's entry opens the identity form); the holder name is
  // registered, so the card list takes the form's place.
  void openCardList() {
    ASSERT_NO_FATAL_FAILURE(openApp("WithdrawUserInfoViewController"));
    driver.advance(0.5);
    idle();
    ASSERT_EQ(top(), "提款借记卡") << driver.screenText();
  }
  // From the card list: the first card, an amount, next: the confirmation screen.
  void openConfirmation(const std::string& yuan, const std::string& password = testing::kDemoPassword) {
    ASSERT_NO_FATAL_FAILURE(openCardList());
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
    idle();
    ASSERT_EQ(top(), "提款信息");
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("withdrawMoneyTxt", yuan)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.endEditing()));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
    idle();
    ASSERT_EQ(top(), "交易确认") << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("获取短信验证码")));
    idle();
    ASSERT_TRUE(says("发送成功"));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("passwordText", password)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("macText", testing::kSmsCode)));
  }
  WithdrawNextViewController* confirmation() const {
    return dynamic_cast<WithdrawNextViewController*>(driver.topScreen());
  }
  std::vector<std::string> serialsSent() const {
    std::vector<std::string> out;
    for (const auto& e : sandbox_->requestLog().entries())
      if (e.operation == "TorvaCash")
        for (const auto& [k, v] : e.fields)
          if (k == "transLogNo") out.push_back(v);
    return out;
  }
};

TEST_F(WithdrawalE2E, FromHomeThroughANewCardToOneCashOut) {
  const sandbox::Balance before = money();
  ASSERT_NO_FATAL_FAILURE(openCardList());
  EXPECT_EQ(driver.navigationStack(),
            (std::vector<std::string>{"Model6ViewController", "WithdrawCardTableViewController"}));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addBtn")));
  idle();
  ASSERT_EQ(top(), "增加银行卡");

  // The region and the branch need a bank first.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("bankProvinceTxtBtn")));
  EXPECT_TRUE(says("请先选择开户银行"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("bankTxtBtn")));
  idle();
  ASSERT_EQ(top(), "选择银行");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("交通银行")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("bankNameTxtBtn")));
  EXPECT_TRUE(says("请先选择开户行城市"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("bankProvinceTxtBtn")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("北京市")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("bankCityTxtBtn")));
  idle();
  ASSERT_EQ(top(), "选择开户行城市");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("北京市")));
  idle();

  // Branches: a page of ten, the rest when dragged near the end; a search starts again.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("bankNameTxtBtn")));
  idle();
  auto* branches = dynamic_cast<BankBranchSelectViewController*>(driver.topScreen());
  ASSERT_NE(branches, nullptr);
  EXPECT_EQ(branches->tableData().size(), 10u);
  EXPECT_FALSE(branches->pageEnd());
  ASSERT_NO_FATAL_FAILURE(ok(driver.drag("mainTable", 0, 400)));
  idle();
  EXPECT_EQ(branches->tableData().size(), 12u);
  EXPECT_TRUE(branches->pageEnd());
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("searchBar", "朝阳")));
  ASSERT_TRUE(branches->searchBar()->userSearch());
  idle();
  ASSERT_EQ(branches->tableData().size(), 1u) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  ASSERT_EQ(top(), "增加银行卡");

  // The number twice: a difference is refused, then the confirmation names the card and holder.
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNo", kCardNumber)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNoConfirm", "622260011001234567")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(says("两次银行账号不一致"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNoConfirm", "8")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_EQ(alertTexts(),
            std::vector<std::string>{
                "友情提示/您确认所输入的银行卡号(6222 6001 1001 2345 678)持卡人姓名为【林演示】吗？"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确认")));
  idle();
  // Bound at the chosen branch with the digits only.
  auto bound = sandbox_->store().withdrawals().cards(testing::kDemoMobile, "01");
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0].branch.branchId, kBranchId);
  EXPECT_EQ(bound[0].accountNo, kCardNumber);
  ASSERT_EQ(top(), "提款借记卡") << driver.screenText();
  auto* list = dynamic_cast<WithdrawCardTableViewController*>(driver.topScreen());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->tableData().size(), 1u);
  EXPECT_TRUE(driver.screenContains("6222****5678")) << driver.screenText();

  // The amount screen: the balance, then the amount checks in fen.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  ASSERT_EQ(top(), "提款信息");
  EXPECT_TRUE(driver.screenContains("￥5000.00")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(says("请输入提款金额"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("withdrawMoneyTxt", "5000.01")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.endEditing()));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(says("可提现金额不足，请重新输入"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("withdrawMoneyTxt")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("withdrawMoneyTxt", "12.34")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.endEditing()));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  ASSERT_EQ(top(), "交易确认");
  EXPECT_TRUE(driver.screenContains("￥12.34"));

  // The confirmation: the password first, a wrong code refused, then the cash-out.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(says("请输入登录密码"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("获取短信验证码")));
  idle();
  ASSERT_TRUE(says("发送成功"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("passwordText", testing::kDemoPassword)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("macText", "000000")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  EXPECT_TRUE(says("短信验证码错误")) << driver.screenText();
  EXPECT_EQ(cashOuts(), 0u);
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("macText")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("macText", testing::kSmsCode)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  EXPECT_TRUE(driver.screenContains("提现申请已受理")) << driver.screenText();
  driver.advance(WithdrawNextViewController::kGoHomeDelay);
  idle();
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  EXPECT_EQ(cashOuts(), 1u);
  EXPECT_EQ(before.available - money().available, 1234);
  EXPECT_EQ(before.cashAvailable - money().cashAvailable, 1234);
}

TEST_F(WithdrawalE2E, ConfirmTappedTwiceWhileRunningCashesOutOnce) {
  bindCard();
  const sandbox::Balance before = money();
  ASSERT_NO_FATAL_FAILURE(openConfirmation("20"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  ASSERT_TRUE(confirmation()->running());
  // A second tap that gets past the busy overlay does nothing.
  confirmation()->nextBtnClick();
  idle();
  EXPECT_EQ(sent("TorvaCash"), 1u);
  // Done: still inert until the screen goes home.
  confirmation()->nextBtnClick();
  idle();
  EXPECT_EQ(sent("TorvaCash"), 1u);
  EXPECT_EQ(cashOuts(), 1u);
  EXPECT_EQ(before.available - money().available, 2000);
}

// The first confirm ends without a readable reply (applied or not); the retry carries the same
// serial, and the account is debited exactly once.
TEST_F(WithdrawalE2E, ARetryAfterNoReplySendsTheSameSerialAndCashesOutOnce) {
  bindCard();
  const sandbox::FaultKind kinds[] = {sandbox::FaultKind::DropReply, sandbox::FaultKind::NoReply,
                                      sandbox::FaultKind::Unreadable};
  size_t expectedCashOuts = 0;
  for (auto kind : kinds) {
    SCOPED_TRACE(sandbox::faultKindName(kind));
    const sandbox::Balance before = money();
    ASSERT_NO_FATAL_FAILURE(openConfirmation("1.5"));
    sandbox::Fault fault;
    fault.operation = "TorvaCash";
    fault.kind = kind;
    fault.count = 1;
    sandbox_->faults().add(fault);
    const size_t serialsBefore = serialsSent().size();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
    idle();
    ASSERT_FALSE(confirmation()->running());
    EXPECT_EQ(driver.navigationStack().back(), "WithdrawNextViewController");
    driver.advance(2.5);
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
    idle();
    EXPECT_TRUE(driver.screenContains("提现申请已受理")) << driver.screenText();
    auto serials = serialsSent();
    ASSERT_EQ(serials.size(), serialsBefore + 2);
    EXPECT_EQ(serials[serialsBefore], serials[serialsBefore + 1]);
    EXPECT_EQ(cashOuts(), ++expectedCashOuts);
    EXPECT_EQ(before.available - money().available, 150);
    driver.advance(WithdrawNextViewController::kGoHomeDelay);
    idle();
    ASSERT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
    driver.advance(120);  // the SMS button may ask again
    idle();
  }
  // A refused confirm is answered: the corrected one is a new cash-out with its own serial.
  ASSERT_NO_FATAL_FAILURE(openConfirmation("1"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("macText")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("macText", "000000")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  EXPECT_TRUE(confirmation()->pendingTransLogNo().empty());
}

TEST_F(WithdrawalE2E, ANewUserRegistersTheIdentityAndCannotCashOutBeforeTheCheck) {
  sandbox::UserRecord user;
  user.mobile = "13900139000";
  user.userName = "新用户";
  ASSERT_TRUE(
      sandbox_->store().accounts().createUser(user, "New#5678", 1000, sandbox::Balance{10000, 10000}));
  ASSERT_NO_FATAL_FAILURE(logIn(user.mobile, "New#5678"));
  ASSERT_NO_FATAL_FAILURE(openApp("WithdrawUserInfoViewController"));
  driver.advance(0.5);
  idle();
  auto* form = dynamic_cast<WithdrawUserInfoViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr) << driver.screenText();
  EXPECT_EQ(form->title(), "提款到银行账户");
  ASSERT_FALSE(form->mainScrl()->isHidden());
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("realNameTxt", "王新")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("usrCardNoField", "110101198003071")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("emailTxt", "wang@lumo.test")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(says("用户证件号码错误"));
  EXPECT_EQ(sent("UserUpdateInfo"), 0u);

  // The agreement and back: what was typed stays.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("readBtn")));
  idle();
  ASSERT_EQ(top(), "用户协议");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tapBarItem(*driver.findBarItem("同意"))));
  idle();
  ASSERT_EQ(form->usrCardNoField()->text(), "110101198003071");

  ASSERT_NO_FATAL_FAILURE(ok(driver.type("usrCardNoField", "239")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  EXPECT_EQ(driver.navigationStack(),
            (std::vector<std::string>{"Model6ViewController", "WithdrawCardTableViewController"}));
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("authenFlag")->asString(), "1");
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("certPid")->asString(), "110101198003071239");
  EXPECT_EQ(sandbox_->store().accounts().user(user.mobile)->realName, "王新");
  // The request log holds the identity number masked only.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find("110101198003071239"), std::string::npos) << k;

  // The check has not passed: the server refuses the cash-out.
  bindCard(kCardNumber, user.mobile);
  driver.topNavigationController()->popToRootViewControllerAnimated(false);
  idle();
  ASSERT_NO_FATAL_FAILURE(openConfirmation("1", "New#5678"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  EXPECT_TRUE(says("请先完成实名认证"));
  EXPECT_EQ(cashOuts(user.mobile), 0u);
}

TEST_F(WithdrawalE2E, TheReaderFillsBothNumberFieldsAndAFailureShowsItsAlert) {
  ASSERT_NO_FATAL_FAILURE(openCardList());
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addBtn")));
  idle();
  auto* form = dynamic_cast<WithdrawCardAddViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  const std::string pan = file_->card("good")->pan;
  ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ok(driver.tap("readerBtn")); }));
  ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
  ASSERT_TRUE(runLink([&] { return driver.topScreen() == form && !form->cardNo()->text().empty(); }))
      << driver.screenText();
  EXPECT_EQ(form->cardNo()->text(), LongNumberFieldDelegate::regroup(pan));
  EXPECT_EQ(form->cardNoConfirm()->text(), form->cardNo()->text());
  EXPECT_FALSE(form->reading());

  // The reader reports an error: "提示" with its text, the fields as they were.
  ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ok(driver.tap("readerBtn")); }));
  ASSERT_EQ(swipeReader_->sendErrorCode(0xFF), sim::SimSwipeReader::Outcome::Sent);
  ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); })) << driver.screenText();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/刷卡失败"});
  EXPECT_EQ(driver.topScreen(), form);
  EXPECT_EQ(form->cardNo()->text(), LongNumberFieldDelegate::regroup(pan));
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));

  // Leaving the form while the reader waits ends the read; a late swipe reaches nothing.
  ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ok(driver.tap("readerBtn")); }));
  std::weak_ptr<ViewController> left = form->weak_from_this();
  driver.topNavigationController()->popToRootViewControllerAnimated(false);
  idle();
  EXPECT_TRUE(left.expired());
  swipeReader_->swipe("good");
  runLink([] { return false; }, 2);
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  EXPECT_TRUE(driver.alerts().empty());
}

// A removal without an answer shows the cards the server keeps: one it never applied comes back,
// one it applied before its answer was lost stays away.
TEST_F(WithdrawalE2E, ARemovalWithoutAnAnswerShowsTheCardsTheServerKeeps) {
  bindCard();
  ASSERT_NO_FATAL_FAILURE(openCardList());
  auto* list = dynamic_cast<WithdrawCardTableViewController*>(driver.topScreen());
  ASSERT_NE(list, nullptr);
  for (auto kind : {sandbox::FaultKind::Http500, sandbox::FaultKind::NoReply}) {
    SCOPED_TRACE(sandbox::faultKindName(kind));
    sandbox::Fault fault;
    fault.operation = "BankCardUnBind";
    fault.kind = kind;
    fault.count = 1;
    sandbox_->faults().add(fault);
    ASSERT_NO_FATAL_FAILURE(ok(driver.deleteRow(0, 0)));
    EXPECT_TRUE(list->tableData().empty());
    idle();
    ASSERT_EQ(list->tableData().size(), 1u);
    EXPECT_TRUE(driver.screenContains("6222****5678"));
    driver.advance(3);
    idle();
  }
  // A confirmed removal empties the list.
  ASSERT_NO_FATAL_FAILURE(ok(driver.deleteRow(0, 0)));
  idle();
  EXPECT_TRUE(list->tableData().empty());
  EXPECT_FALSE(list->hasCard());
  EXPECT_TRUE(sandbox_->store().withdrawals().cards(testing::kDemoMobile, "01").empty());

  // Applied, its answer lost: the list asked again no longer holds the card.
  bindCard();
  list->requestCardInfo();
  idle();
  ASSERT_EQ(list->tableData().size(), 1u);
  sandbox::Fault dropped;
  dropped.operation = "BankCardUnBind";
  dropped.kind = sandbox::FaultKind::DropReply;
  dropped.count = 1;
  sandbox_->faults().add(dropped);
  ASSERT_NO_FATAL_FAILURE(ok(driver.deleteRow(0, 0)));
  idle();
  EXPECT_TRUE(list->tableData().empty());
  EXPECT_FALSE(driver.screenContains("6222****5678"));
  EXPECT_TRUE(sandbox_->store().withdrawals().cards(testing::kDemoMobile, "01").empty());
}

TEST_F(WithdrawalE2E, TheSettlementCardIsAddedShownChangedAndAChangeRefusedSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(openApp("BankCardAddViewController"));
  ASSERT_EQ(top(), "提现账户设定");
  auto* form = dynamic_cast<BankCardFormViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->cardNameTextField()->text(), testing::kDemoMobile);
  auto pick = [&](const std::string& button, const std::string& row) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap(button)));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText(row)));
    idle();
    ASSERT_EQ(driver.topScreen(), form) << driver.screenText();
  };
  ASSERT_NO_FATAL_FAILURE(pick("bankTextFieldBtn", "工商银行"));
  ASSERT_NO_FATAL_FAILURE(pick("provinceTextFieldBtn", "上海市"));
  ASSERT_NO_FATAL_FAILURE(pick("cityTextFieldBtn", "上海市"));
  ASSERT_NO_FATAL_FAILURE(pick("bankBranchTextFieldBtn", "工商银行上海市徐汇支行"));
  // Nine digits shown with their grouping spaces ("1020 0000 0") are eleven characters: too short.
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNoTextField", "102000000")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNoConfirmTextField", "102000000")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  EXPECT_TRUE(says("请输入正确卡号"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNoTextField", "010")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  EXPECT_TRUE(says("两次卡号不一致"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNoConfirmTextField", "010")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  idle();

  // The details: the whole number, grouped.
  auto* details = dynamic_cast<BankCardInfoViewController*>(driver.topScreen());
  ASSERT_NE(details, nullptr) << driver.screenText();
  EXPECT_EQ(details->cardNoTextField()->text(), "1020 0000 0010 ");  // a space after every full group
  EXPECT_TRUE(driver.screenContains("工商银行上海市徐汇支行"));

  // Changed to another branch: the details show the card as the server now holds it.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tapBarItem(*driver.findBarItem("edit.png"))));
  idle();
  form = dynamic_cast<BankCardFormViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  ASSERT_NO_FATAL_FAILURE(pick("bankBranchTextFieldBtn", "工商银行上海市黄浦支行"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  idle();
  ASSERT_EQ(driver.topScreen(), details) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("工商银行上海市黄浦支行"));
  auto cards = sandbox_->store().withdrawals().cards(testing::kDemoMobile, "01");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].branch.name, "工商银行上海市黄浦支行");
  EXPECT_EQ(cards[0].accountNo, "102000000010");
  const size_t stack = driver.navigationStack().size();

  // A number already bound is refused: its text, the form stays.
  bindCard();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tapBarItem(*driver.findBarItem("edit.png"))));
  idle();
  auto* change = dynamic_cast<BankCardFormViewController*>(driver.topScreen());
  ASSERT_NE(change, nullptr);
  change->cardNoTextField()->setText(LongNumberFieldDelegate::regroup(kCardNumber));
  driver.findAs<TextField>("cardNoConfirmTextField")->setText(LongNumberFieldDelegate::regroup(kCardNumber));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  idle();
  EXPECT_TRUE(says("该银行卡已绑定"));
  EXPECT_EQ(driver.topScreen(), change);
  EXPECT_EQ(driver.navigationStack().size(), stack + 1);
  EXPECT_EQ(sandbox_->store().withdrawals().cards(testing::kDemoMobile, "01")[0].accountNo, "102000000010");
}

}  // namespace
}  // namespace lumo
