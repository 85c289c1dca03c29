// The withdrawal screens against an in-process operator: the balance kept in fen, the cash-out
// type, the card list's bad records and removals, the branch picker's pages, the pickers' hand-back
// and the identity form's typed text.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "account/WithProtocolViewController.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/RQPOSManager.h"
#include "payment/SwipeViewController.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"
#include "support/AppTest.h"
#include "support/ScriptedReaderAdapter.h"
#include "withdrawal/BankBranchSelectViewController.h"
#include "withdrawal/BankSelectViewController.h"
#include "withdrawal/CitySelectViewController.h"
#include "withdrawal/WDCityViewController.h"
#include "withdrawal/WithdrawCardAddViewController.h"
#include "withdrawal/WithdrawCardTableViewController.h"
#include "withdrawal/WithdrawNextViewController.h"
#include "withdrawal/WithdrawUserInfoViewController.h"
#include "withdrawal/WithdrawViewController.h"
#include "withdrawal/WithdrawalScreens.h"

namespace lumo {
namespace {

using platform::Value;

// A screen that takes bank rows, counting them.
class BankForm : public LumoViewController, public BankSelectDelegate {
 public:
  void setTheBank(const Value& row) override { banks.push_back(row.getString("bankName")); }
  std::vector<std::string> banks;
};

class WithdrawalScreensTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13800138000"},
                                               {"token", "t"},
                                               {"userType", "00"},
                                               {"realName", "林演示"},
                                               {"authenFlag", "3"}}));
  }
  static std::string cardJson(const std::string& idx, const std::string& number) {
    return R"({"cardIdx":")" + idx + R"(","name":"林演示","accountNo":")" + number +
           R"(","remark":"","bankId":"622260","bankName":"交通银行"})";
  }
  // An amount screen whose balance reply says `cashAvailableAmt`.
  std::shared_ptr<WithdrawViewController> amountScreen(const std::string& cashAvailableAmt) {
    return amountScreenReplying(R"({"respCode":"0000","respDesc":"ok","cashAvailableAmt":")" +
                                cashAvailableAmt + R"("})");
  }
  // An amount screen whose balance reply is `reply`.
  std::shared_ptr<WithdrawViewController> amountScreenReplying(const std::string& reply) {
    operatorFake.reply("TorvaAcctEnquiry", reply);
    auto screen = std::make_shared<WithdrawViewController>();
    ModelBankCard card;
    card.cardIdx = "7";
    card.cardCardNo = "6222600110012345678";
    screen->setBankcard(card);
    showInStack(screen);
    idle();
    return screen;
  }
  // The animations recorded since `mark`, as "duration curve".
  static std::vector<std::string> animationsSince(uint64_t mark) {
    std::vector<std::string> out;
    for (const auto& e : platform::EventRecorder::since(mark))
      if (e.kind == "animation") out.push_back(e.detail);
    return out;
  }
  bool next(WithdrawViewController& screen, const std::string& yuan) {
    screen.withdrawMoneyTxt()->setText(yuan);
    screen.nextBtnClick();
    idle();
    return driver.topScreen() != &screen;
  }
};

TEST_F(WithdrawalScreensTest, TheBalanceIsComparedInFen) {
  auto screen = amountScreen("12345");
  EXPECT_EQ(screen->availableMoneyLabel()->text(), "￥123.45");
  EXPECT_EQ(screen->cashAvailableFen(), std::optional<int64_t>(12345));
  const struct {
    const char* yuan;
    const char* switchedOff;  // the trade-switch entry turned off ("" none)
    bool passes;
    const char* message;  // a toast, or the switch's alert as "title/message"
    int64_t fen;          // handed to the confirmation
  } cases[] = {{"", "", false, "请输入提款金额", 0},
               {"0", "", false, "请输入提款金额", 0},
               {"123.46", "", false, "可提现金额不足，请重新输入", 0},
               {"￥123.45", "", true, "", 12345},
               {"0.01", "", true, "", 1},
               {"1", "TorvaCash.Req_0000000001_0009000001", false, "友情提示/暂停提现", 0},
               {"1", "TorvaCash.Req_0000000000_0009000001", true, "", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yuan);
    ModelTradeControl::setModelTradeControlData(
        *c.switchedOff
            ? Value::dict({{c.switchedOff, Value::dict({{"status", "1"}, {"reason", "暂停提现"}})}})
            : Value::dict({}));
    UiHooks::current().clearEffects();
    const bool passed = next(*screen, c.yuan);
    EXPECT_EQ(passed, c.passes);
    if (!c.passes) {
      const UiEffect* alert = UiHooks::current().last(UiEffect::Kind::Alert);
      EXPECT_TRUE(said(c.message) || (alert && alert->title + "/" + alert->text == c.message));
    }
    if (passed) {
      // The fast cash-out of this card, for the amount in fen.
      auto* confirm = dynamic_cast<WithdrawNextViewController*>(driver.topScreen());
      ASSERT_NE(confirm, nullptr);
      EXPECT_EQ(confirm->transAmt(), c.fen);
      EXPECT_EQ(confirm->cashTypeKey(), "1");
      EXPECT_EQ(confirm->bankcard().cardIdx, std::optional<std::string>("7"));
      driver.topNavigationController()->popViewControllerAnimated(false);
      idle();
    }
  }
  ModelTradeControl::setModelTradeControlData(Value::dict({}));
  // No key makes the amount more than 200000 yuan.
  screen->withdrawMoneyTxt()->setText("");
  driver.typeKeys(*screen->withdrawMoneyTxt(), "2000001");
  EXPECT_EQ(screen->withdrawMoneyTxt()->text(), "200000");
}

// The balance is the number the reply's fen text starts with, held to whole fen; whatever it
// holds, it is the server's answer: no network error is told.
TEST_F(WithdrawalScreensTest, TheBalanceIsTheNumberItsTextStartsWith) {
  const struct {
    const char* balance;
    const char* label;
    const char* amount;  // the largest amount that passes, "" none
    const char* tooMuch;
  } cases[] = {{"12345.00", "￥123.45", "123.45", "123.46"},
               {"1.2345e4", "￥123.45", "123.45", "123.46"},
               {" 12345元", "￥123.45", "123.45", "123.46"},
               {"12345.99", "￥123.45", "123.45", "123.46"},
               {"12.34", "￥0.12", "0.12", "0.13"},
               {"-5", "￥-0.05", "", "0.01"},
               {"abc", "￥0.00", "", "0.01"},
               {"", "￥0.00", "", "0.01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.balance);
    UiHooks::current().clearEffects();
    auto screen = amountScreen(c.balance);
    EXPECT_EQ(screen->availableMoneyLabel()->text(), c.label);
    EXPECT_FALSE(said("网络错误，请稍后重试"));
    EXPECT_FALSE(next(*screen, c.tooMuch));
    EXPECT_TRUE(said("可提现金额不足，请重新输入"));
    if (!*c.amount) continue;
    EXPECT_TRUE(next(*screen, c.amount));
    driver.topNavigationController()->popViewControllerAnimated(false);
    idle();
  }
}

TEST_F(WithdrawalScreensTest, NoBalanceYetKeepsTheScreenWaiting) {
  auto screen =
      amountScreenReplying(R"({"respCode":"0099","respDesc":"账户异常","cashAvailableAmt":"12345"})");
  EXPECT_TRUE(said("账户异常"));
  EXPECT_EQ(screen->availableMoneyLabel()->text(), "");
  EXPECT_FALSE(next(*screen, "1"));
  EXPECT_TRUE(said("请求进行中，请稍等"));
}

TEST_F(WithdrawalScreensTest, TheCashOutTypeStartsFastAndCancelKeepsTheChoice) {
  auto screen = amountScreen("100000");
  EXPECT_EQ(screen->cashType()->text(), "快速提现");
  EXPECT_EQ(screen->cashTypeKey(), "1");
  EXPECT_EQ(screen->cashTypePickerView()->selectedRowInComponent(0), 1);
  screen->showCashType();
  ASSERT_TRUE(driver.pickRow(0, 0).ok);
  screen->cancelSelectDate();
  EXPECT_EQ(screen->cashTypeKey(), "1");
  screen->showCashType();
  ASSERT_TRUE(driver.pickRow(0, 0).ok);
  screen->confirmDate();
  EXPECT_EQ(screen->cashType()->text(), "普通提现(免手续费)");
  EXPECT_EQ(screen->cashTypeKey(), "0");
  // Back from the confirmation: fast again.
  ASSERT_TRUE(next(*screen, "1"));
  driver.topNavigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(screen->cashTypeKey(), "1");
  EXPECT_EQ(screen->cashType()->text(), "快速提现");
  EXPECT_EQ(screen->cashTypePickerView()->selectedRowInComponent(0), 1);
}

TEST_F(WithdrawalScreensTest, ACashOutIsSentAgainAsTheSameRequestUntilItIsAnswered) {
  // The first confirm is taken for a repeat of one the server still answers, then the reply is
  // lost; the retries carry the first serial and SMS code (a new code typed meanwhile would make
  // them another request, refused as such, and the next confirm a second cash-out).
  std::vector<sim::TestReply> answers = {
      sim::TestReply::xml(testing::rsp("TorvaCash", "0025", "重复的请求，请勿重复提交")),
      sim::TestReply::xml("<Zoral"),
      sim::TestReply::xml(testing::rsp("TorvaCash", "0000", "提现申请已受理"))};
  size_t answered = 0;
  operatorFake.replyWith([&](const std::string& op, const std::string&) {
    if (op != "TorvaCash") return sim::TestReply::text(500, "unexpected");
    return answers[std::min(answered++, answers.size() - 1)];
  });
  auto screen = std::make_shared<WithdrawNextViewController>();
  ModelBankCard card;
  card.cardIdx = "7";
  card.cardTag = "1";
  screen->setBankcard(card);
  screen->setCashTypeKey("0");
  screen->setTransAmt(150);
  showInStack(screen);
  idle();
  // The code is typed in white on a field that is not white.
  EXPECT_NE(screen->macText()->textColor(), screen->macText()->backgroundColor());
  screen->passwordText()->setText("demo123");
  const char* codes[] = {"111111", "222222", "333333"};
  for (const char* code : codes) {
    screen->macText()->setText(code);
    screen->nextBtnClick();
    idle();
  }
  const auto posted = operatorFake.postedTexts("TorvaCash");
  ASSERT_EQ(posted.size(), 3u);
  for (const auto& text : posted) {
    EXPECT_EQ(testing::fieldOf(text, "transLogNo"), testing::fieldOf(posted[0], "transLogNo"));
    EXPECT_EQ(testing::fieldOf(text, "mobileMac"), "111111");
  }
  // Answered: done, nothing more is sent.
  screen->nextBtnClick();
  idle();
  EXPECT_EQ(operatorFake.postedTexts("TorvaCash").size(), 3u);
}

TEST_F(WithdrawalScreensTest, TheConfirmChecksItsFieldsInOrderAndSendsOnlyWhatTheBlockHolds) {
  auto screen = std::make_shared<WithdrawNextViewController>();
  ModelBankCard card;
  card.cardIdx = "7";
  card.cardTag = "1";
  screen->setBankcard(card);
  screen->setCashTypeKey("0");
  screen->setTransAmt(150);
  showInStack(screen);
  idle();
  // The logged-in phone has 11 digits: a password block holds 82 characters of password.
  const std::string long83(83, 'a');
  const struct {
    std::string password;
    const char *mac, *message;
  } refused[] = {{"  ", "111111", "请输入登录密码"},
                 {long83, " ", "请输入手机验证码"},
                 {long83, "111111", "密码不能超过82位"},
                 {"密码demo123", "111111", "密码只能由字母、数字和英文符号组成"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    UiHooks::current().clearEffects();
    screen->passwordText()->setText(c.password);
    screen->macText()->setText(c.mac);
    screen->nextBtnClick();
    idle();
    EXPECT_TRUE(said(c.message));
  }
  EXPECT_TRUE(operatorFake.postedOf("TorvaCash").empty());
  // The corrected confirm is sent, with the code typed with it.
  operatorFake.reply("TorvaCash", R"({"respCode":"0000","respDesc":"提现申请已受理"})");
  screen->passwordText()->setText(std::string(82, 'a'));
  screen->macText()->setText("222222");
  screen->nextBtnClick();
  ASSERT_TRUE(waitForPosts("TorvaCash", 1));
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("TorvaCash").at(0), "mobileMac"), "222222");
}

TEST_F(WithdrawalScreensTest, TheConfirmationStopsAtTheFirstFailingCheckAndSendsTheCashOut) {
  const char* fastKey = "TorvaCash.Req_0000000001_0009000001";
  const char* normalKey = "TorvaCash.Req_0000000000_0009000001";
  operatorFake.reply("TorvaCash", R"({"respCode":"0066","respDesc":"验证码错误"})");
  const struct {
    const char* name;
    const char* cashTypeKey;
    const char* switchedOff;  // the trade-switch entry turned off ("" none)
    const char* password;
    const char* mac;
    const char* message;  // "" when the cash-out is sent
  } cases[] = {{"fast", "1", normalKey, "demo123", "123456", ""},
               {"fast switched off", "1", fastKey, "demo123", "123456", "暂停提现"},
               {"normal", "0", fastKey, "demo123", "123456", ""},
               {"normal switched off", "0", normalKey, "demo123", "123456", "暂停提现"},
               {"password of spaces", "0", "", "   ", "123456", "请输入登录密码"},
               {"password of full-width spaces", "0", "", "\u3000\u3000", "123456", "请输入登录密码"},
               {"no SMS code", "0", "", "demo123", " ", "请输入手机验证码"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelTradeControl::setModelTradeControlData(
        *c.switchedOff
            ? Value::dict({{c.switchedOff, Value::dict({{"status", "1"}, {"reason", "暂停提现"}})}})
            : Value::dict({}));
    auto screen = std::make_shared<WithdrawNextViewController>();
    ModelBankCard card;
    card.cardIdx = "7";
    card.cardTag = "5678";
    screen->setBankcard(card);
    screen->setCashTypeKey(c.cashTypeKey);
    screen->setTransAmt(100);
    showInStack(screen);
    idle();
    EXPECT_EQ(screen->transAmtLabel()->text(), "￥1.00");
    const size_t sent = operatorFake.postedTexts("TorvaCash").size();
    UiHooks::current().clearEffects();
    screen->passwordText()->setText(c.password);
    screen->macText()->setText(c.mac);
    screen->nextBtnClick();
    idle();
    const auto posted = operatorFake.postedTexts("TorvaCash");
    if (*c.message) {
      EXPECT_EQ(posted.size(), sent);
      if (*c.switchedOff && std::string(c.message) == "暂停提现") {
        const UiEffect* alert = UiHooks::current().last(UiEffect::Kind::Alert);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title + "/" + alert->text, "友情提示/暂停提现");
      } else {
        EXPECT_TRUE(said(c.message));
      }
      continue;
    }
    ASSERT_EQ(posted.size(), sent + 1);
    EXPECT_EQ(testing::fieldOf(posted.back(), "cashAmt"), "100");
    EXPECT_EQ(testing::fieldOf(posted.back(), "cashType"), c.cashTypeKey);
    EXPECT_EQ(testing::fieldOf(posted.back(), "cardIdx"), "7");
    EXPECT_EQ(testing::fieldOf(posted.back(), "cardTag"), "5678");
    EXPECT_EQ(testing::fieldOf(posted.back(), "mobileMac"), c.mac);
    EXPECT_TRUE(said("验证码错误"));
  }
  ModelTradeControl::setModelTradeControlData(Value::dict({}));
}

TEST_F(WithdrawalScreensTest, ADoneCashOutShowsTheServerTextForTwoSecondsThenGoesToTheRoot) {
  operatorFake.reply("TorvaCash", R"({"respCode":"0000","respDesc":"提现申请已受理"})");
  auto root = std::make_shared<LumoViewController>();
  showInStack(root);
  auto screen = std::make_shared<WithdrawNextViewController>();
  screen->setCashTypeKey("1");
  screen->setTransAmt(100);
  driver.topNavigationController()->pushViewController(screen, false);
  idle();
  screen->passwordText()->setText("demo123");
  screen->macText()->setText("123456");
  screen->nextBtnClick();
  ASSERT_TRUE(waitForPosts("TorvaCash", 1));
  idle();
  const auto huds = platform::ProgressOverlay::allHUDsForView(screen->view());
  ASSERT_EQ(huds.size(), 1u);
  EXPECT_EQ(huds[0]->labelText(), "提现申请已受理");
  driver.advance(1.9);
  EXPECT_EQ(driver.topScreen(), screen.get());
  driver.advance(0.2);
  driver.runUntilIdle();
  EXPECT_EQ(driver.topScreen(), root.get());
}

TEST_F(WithdrawalScreensTest, TheCardListSkipsRecordsWithoutAnIndexAndShowsEveryOther) {
  std::string rows;
  for (int i = 1; i <= 11; ++i)
    rows +=
        (rows.empty() ? "" : ",") + cardJson(std::to_string(i), "62226001100123456" + std::to_string(10 + i));
  rows += R"(,{"name":"无索引","accountNo":"6222600110019999999"},"not a record")";
  operatorFake.reply("GetBankCardList2",
                     R"({"respCode":"0000","numOfCard":"13","resultBean":[)" + rows + "]}");
  auto list = std::make_shared<WithdrawCardTableViewController>();
  showInStack(list);
  idle();
  EXPECT_EQ(list->tableData().size(), 11u);
  EXPECT_TRUE(list->hasCard());

  // A tap cashes out to exactly that card.
  ASSERT_TRUE(driver.selectRow(0, 3).ok);
  idle();
  auto* amount = dynamic_cast<WithdrawViewController*>(driver.topScreen());
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->bankcard().cardIdx, std::optional<std::string>("4"));
  driver.topNavigationController()->popViewControllerAnimated(false);
  idle();
  // The add button opens the card form.
  registerWithdrawalScreens();
  list->addCard();
  idle();
  EXPECT_NE(dynamic_cast<WithdrawCardAddViewController*>(driver.topScreen()), nullptr);
  driver.topNavigationController()->popViewControllerAnimated(false);
  idle();

  const struct {
    const char* name;
    const char* reply;
    size_t shown;
    bool hasCard;
  } cases[] = {{"no cards", R"({"respCode":"0000","numOfCard":"0","resultBean":[]})", 0, false},
               {"no count given", R"({"respCode":"0000","resultBean":[]})", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    operatorFake.reply("GetBankCardList2", c.reply);
    list->requestCardInfo();
    idle();
    EXPECT_EQ(list->tableData().size(), c.shown);
    EXPECT_EQ(list->hasCard(), c.hasCard);
    // Without cards a row cannot be swiped away.
    EXPECT_EQ(list->tableView_editingStyleForRowAtIndexPath(*list->tblView(), {0, 0}),
              c.hasCard ? platform::CellEditingStyle::Delete : platform::CellEditingStyle::None);
  }
  // The records count even when the reply gives no count.
  operatorFake.reply("GetBankCardList2",
                     R"({"respCode":"0000","resultBean":[)" + cardJson("5", "6222600110012345678") + "]}");
  list->requestCardInfo();
  idle();
  EXPECT_EQ(list->tableData().size(), 1u);
  EXPECT_TRUE(list->hasCard());
}

TEST_F(WithdrawalScreensTest, AnUnloadedCardListDropsItsRowsAndStillTakesALateReply) {
  operatorFake.reply("GetBankCardList2", R"({"respCode":"0000","numOfCard":"1","resultBean":[)" +
                                             cardJson("1", "6222600110012345678") + "]}");
  auto list = std::make_shared<WithdrawCardTableViewController>();
  showInStack(list);
  idle();
  ASSERT_EQ(list->tableData().size(), 1u);
  list->requestCardInfo();
  list->viewDidUnload();
  EXPECT_EQ(list->tblView(), nullptr);
  EXPECT_TRUE(list->tableData().empty());
  idle();
  EXPECT_EQ(list->tableData().size(), 1u);
}

TEST_F(WithdrawalScreensTest, ARefusedRemovalPutsTheCardBackWithTheMessage) {
  operatorFake.reply("GetBankCardList2", R"({"respCode":"0000","numOfCard":"2","resultBean":[)" +
                                             cardJson("1", "6222600110012345678") + "," +
                                             cardJson("2", "6222600110087654321") + "]}");
  operatorFake.reply("BankCardUnBind", R"({"respCode":"0066","respDesc":"银行卡不存在"})");
  auto list = std::make_shared<WithdrawCardTableViewController>();
  showInStack(list);
  idle();
  ASSERT_TRUE(driver.deleteRow(0, 1).ok);
  ASSERT_EQ(list->tableData().size(), 1u);
  idle();
  ASSERT_EQ(list->tableData().size(), 2u);
  EXPECT_EQ(list->tableData()[1].cardIdx, std::optional<std::string>("2"));
  EXPECT_TRUE(said("银行卡不存在"));
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("BankCardUnBind").back(), "cardIdx"), "2");
}

// The server's withdrawal cards, listed from `cards`; a removal is applied when `applied` says so
// and answered with what `answer` gives.
void serveCards(testing::OperatorFake& fake, std::shared_ptr<std::vector<std::string>> cards,
                std::function<bool()> applied, std::function<sim::TestReply()> answer) {
  fake.replyWith([=](const std::string& op, const std::string& posted) {
    if (op == "BankCardUnBind") {
      if (applied()) {
        const std::string idx = testing::fieldOf(posted, "cardIdx");
        cards->erase(std::remove(cards->begin(), cards->end(), idx), cards->end());
      }
      return answer();
    }
    std::string rows;
    for (const auto& idx : *cards)
      rows += (rows.empty() ? "" : ",") + std::string(R"({"cardIdx":")") + idx +
              R"(","name":"林演示","accountNo":"62226001100)" + idx + R"("})";
    return sim::TestReply::xml(testing::rspXml(op, R"({"respCode":"0000","numOfCard":")" +
                                                       std::to_string(cards->size()) + R"(","resultBean":[)" +
                                                       rows + "]}"));
  });
}

TEST_F(WithdrawalScreensTest, ARemovalsAnswerDecidesWhetherTheListIsAskedAgain) {
  const auto refusal = sim::TestReply::xml(
      testing::rspXml("BankCardUnBind", R"({"respCode":"0066","respDesc":"银行卡不存在"})"));
  const auto done = sim::TestReply::xml(testing::rspXml("BankCardUnBind", R"({"respCode":"0000"})"));
  const struct {
    const char* name;
    bool applied;  // the server removed the card before answering
    sim::TestReply answer;
    std::vector<std::string> shown;  // the cards listed afterwards
    size_t listsAsked;               // list requests after the removal
  } cases[] = {{"answer lost", true, sim::TestReply::drop(), {"00000002"}, 1},
               {"answer unreadable", true, sim::TestReply::xml("<Zoral"), {"00000002"}, 1},
               {"request lost before the server", false, sim::TestReply::drop(), {"00000001", "00000002"}, 1},
               {"refused", false, refusal, {"00000001", "00000002"}, 0},
               {"done", true, done, {"00000002"}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cards = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"00000001", "00000002"});
    serveCards(
        operatorFake, cards, [&] { return c.applied; }, [&] { return c.answer; });
    auto list = std::make_shared<WithdrawCardTableViewController>();
    showInStack(list);
    idle();
    ASSERT_EQ(list->tableData().size(), 2u);
    const size_t asked = operatorFake.postedOf("GetBankCardList2").size();
    ASSERT_TRUE(driver.deleteRow(0, 0).ok);
    idle();
    EXPECT_EQ(operatorFake.postedOf("GetBankCardList2").size(), asked + c.listsAsked);
    std::vector<std::string> shown;
    for (const auto& card : list->tableData()) shown.push_back(card.cardIdx.value_or(""));
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(list->hasCard());
  }
  EXPECT_TRUE(said("银行卡不存在"));
}

TEST_F(WithdrawalScreensTest, AListReplyLeavesACardWhoseRemovalIsUnansweredAway) {
  // The removal never reached the server: once its answer is known lost, the list brings it back.
  auto cards = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"00000001", "00000002"});
  serveCards(
      operatorFake, cards, [] { return false; }, [] { return sim::TestReply::hang(); });
  auto list = std::make_shared<WithdrawCardTableViewController>();
  showInStack(list);
  idle();
  ASSERT_TRUE(driver.deleteRow(0, 1).ok);
  ASSERT_TRUE(waitFor([&] { return operatorFake.postedOf("BankCardUnBind").size() == 1; }));
  list->requestCardInfo();
  // The list's reply handled while the removal still waits for its answer.
  ASSERT_TRUE(waitFor([&] {
    return operatorFake.postedOf("GetBankCardList2").size() == 2 &&
           platform::net::HttpClient::shared().inFlight() == 1;
  }));
  driver.runUntilIdle();
  ASSERT_EQ(list->tableData().size(), 1u);
  EXPECT_EQ(list->tableData()[0].cardIdx, std::optional<std::string>("00000001"));
  operatorFake.answerHanging(sim::TestReply::drop());
  idle();
  EXPECT_EQ(list->tableData().size(), 2u);
}

TEST_F(WithdrawalScreensTest, ANewBranchSearchDropsThePageInFlightAndOnlyIsLastEndsPaging) {
  // The first page is held back until the search has been asked, so that page is surely still in
  // flight when the search starts.
  auto page = [](const std::string& op, const std::string& condition, const std::string& offset) {
    std::string rows;
    if (offset == "0")
      rows =
          R"({"bankId":"B-)" + (condition.empty() ? std::string("all") : condition) + R"(","bankName":"x"})";
    return sim::TestReply::xml(
        testing::rspXml(op, R"({"respCode":"0000","summary":{"isLast":"0"},"resultBean":[)" + rows + "]}"));
  };
  operatorFake.replyWith([page](const std::string& op, const std::string& posted) {
    const std::string condition = testing::fieldOf(posted, "condition");
    if (condition.empty()) return sim::TestReply::hang();
    return page(op, condition, testing::fieldOf(posted, "offset"));
  });
  auto picker = std::make_shared<BankBranchSelectViewController>();
  picker->setBankId("622260");
  picker->setProvinceId("110000");
  picker->setCityId("110100");
  showInStack(picker);
  driver.runUntilIdle();  // the first page is on its way
  ASSERT_TRUE(picker->loading());
  picker->searchBar()->setText("朝阳");
  picker->searchBarSearchButtonClicked(*picker->searchBar());
  // Both pages asked (the first ones of a process may wait for their serials to be written).
  ASSERT_TRUE(waitFor([&] { return operatorFake.postedTexts("GetBankBranch").size() == 2; }));
  operatorFake.answerHanging(page("GetBankBranch", "", "0"));  // the first page comes back late
  idle();
  EXPECT_EQ(operatorFake.postedTexts("GetBankBranch").size(), 2u);
  ASSERT_EQ(picker->tableData().size(), 1u);
  EXPECT_EQ(picker->tableData()[0].getString("bankId"), "B-朝阳");
  EXPECT_FALSE(picker->pageEnd());
  // The next page comes back empty without "isLast" "1": paging stays open, and the next drag
  // near the end asks again from the same offset.
  picker->requestBankList("朝阳", 1);
  idle();
  EXPECT_FALSE(picker->pageEnd());
  EXPECT_EQ(picker->tableData().size(), 1u);
  picker->scrollViewDidEndDragging(*picker->mainTable(), false);
  ASSERT_TRUE(waitFor([&] { return operatorFake.postedTexts("GetBankBranch").size() == 4; }));
  idle();
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("GetBankBranch").back(), "offset"), "1");
  // Shown again: the list starts over from the first page with the search text kept.
  picker->viewDidAppear(false);
  ASSERT_TRUE(waitFor([&] { return operatorFake.postedTexts("GetBankBranch").size() == 5; }));
  idle();
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("GetBankBranch").back(), "offset"), "0");
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("GetBankBranch").back(), "condition"), "朝阳");
  ASSERT_EQ(picker->tableData().size(), 1u);
  EXPECT_EQ(picker->tableData()[0].getString("bankId"), "B-朝阳");
}

// The branch list shows the server's text for a refusal; the bank list shows none and stays empty.
TEST_F(WithdrawalScreensTest, ARefusedOrUnreadableListShowsItsMessage) {
  const struct {
    const char* reply;
    const char* message;
  } cases[] = {{R"({"respCode":"0099","respDesc":"系统维护中"})", "系统维护中"},
               {R"({"respCode":"0099"})", "网络错误，请稍后重试"}};
  for (const auto& c : cases) {
    operatorFake.reply("GetBankHeadQuarter", c.reply);
    operatorFake.reply("GetBankBranch", c.reply);
    auto banks = std::make_shared<BankSelectViewController>();
    showInStack(banks);
    idle();
    EXPECT_TRUE(shortMessages().empty()) << c.reply;
    EXPECT_EQ(banks->tableData().size(), 0u);
    auto branches = std::make_shared<BankBranchSelectViewController>();
    branches->setBankId("1");
    branches->setProvinceId("1");
    branches->setCityId("1");
    showInStack(branches);
    idle();
    EXPECT_EQ(shortMessages(), std::vector<std::string>{c.message}) << c.reply;
    UiHooks::current().clearEffects();
  }
}

// Whatever its code, a bank list reply is the list: its "resultBean" replaces the rows, and
// without one the list is empty; no message comes. Only a list that cannot be read keeps the rows.
TEST_F(WithdrawalScreensTest, TheBankListIsWhatTheReplyHoldsWhateverItsCode) {
  const std::string two =
      R"([{"bankId":"102","bankName":"工商银行"},{"bankId":"105","bankName":"建设银行"}])";
  const struct {
    std::string reply;
    std::vector<std::string> banks;
  } cases[] = {
      {R"({"respCode":"0099","respDesc":"系统维护中","resultBean":[{"bankId":"301","bankName":"交通银行"}]})",
       {"交通银行"}},
      {R"({"respCode":"0099","respDesc":"系统维护中"})", {}},
      {R"({"respCode":"0000","resultBean":null})", {}},
      {R"({"respCode":"0000","resultBean":"系统维护中"})", {"工商银行", "建设银行"}},
      {R"({"respCode":"0000","resultBean":{"bankId":"301"}})", {"工商银行", "建设银行"}},
  };
  for (const auto& c : cases) {
    operatorFake.reply("GetBankHeadQuarter", R"({"respCode":"0000","resultBean":)" + two + "}");
    auto picker = std::make_shared<BankSelectViewController>();
    showInStack(picker);
    idle();
    ASSERT_EQ(picker->tableData().size(), 2u);
    UiHooks::current().clearEffects();
    operatorFake.reply("GetBankHeadQuarter", c.reply);
    const size_t before = operatorFake.postedTexts("GetBankHeadQuarter").size();
    picker->apiCheck();
    ASSERT_TRUE(waitForPosts("GetBankHeadQuarter", before + 1));
    idle();
    std::vector<std::string> shown;
    for (int i = 0; i < picker->mainTable()->numberOfRowsInSection(0); ++i)
      shown.push_back(picker->mainTable()->cellForRowAtIndexPath({0, i})->textLabel().text());
    EXPECT_EQ(shown, c.banks) << c.reply;
    EXPECT_TRUE(shortMessages().empty()) << c.reply;
  }
}

// A picker opened without the region or bank it lists for says the first one missing (province,
// then city, then bank), asks nothing, and closes 1.0 s later.
TEST_F(WithdrawalScreensTest, APickerMissingItsRegionOrBankSaysWhichAndClosesASecondLater) {
  auto branches = [](const char* bank, const char* province, const char* city) {
    auto picker = std::make_shared<BankBranchSelectViewController>();
    picker->setBankId(bank);
    picker->setProvinceId(province);
    picker->setCityId(city);
    return std::static_pointer_cast<platform::ViewController>(picker);
  };
  const struct {
    std::function<platform::ViewControllerRef()> picker;
    const char* message;
  } cases[] = {
      {[] { return std::make_shared<CitySelectViewController>(); }, "请选选择省份"},
      {[&] { return branches("", "", ""); }, "请先选择省份"},
      {[&] { return branches("622260", "", "110100"); }, "请先选择省份"},
      {[&] { return branches("", "110000", ""); }, "请先选择城市"},
      {[&] { return branches("", "110000", "110100"); }, "请先选择银行"},
  };
  auto form = std::make_shared<BankForm>();
  showInStack(form);
  auto* nav = driver.topNavigationController();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UiHooks::current().clearEffects();
    auto picker = c.picker();
    nav->pushViewController(picker, false);
    idle();
    EXPECT_EQ(shortMessages(), std::vector<std::string>{c.message});
    driver.advance(0.9);
    EXPECT_EQ(driver.topScreen(), picker.get());
    driver.advance(0.2);
    driver.runUntilIdle();
    EXPECT_EQ(driver.topScreen(), form.get());
  }
  EXPECT_TRUE(operatorFake.postedTexts("GetBankBranch").empty());
}

// The row goes to the form that opened the picker, never to the screen lying below it; with the
// form gone the picker only closes.
TEST_F(WithdrawalScreensTest, APickedRowGoesToTheOpenerOnly) {
  operatorFake.reply("GetBankHeadQuarter",
                     R"({"respCode":"0000","resultBean":[{"bankId":"102","bankName":"工商银行"}]})");
  auto form = std::make_shared<BankForm>();
  showInStack(form);
  auto* nav = driver.topNavigationController();
  nav->pushViewController(std::make_shared<LumoViewController>(), false);  // a screen without the operation
  auto picker = std::make_shared<BankSelectViewController>();
  picker->setDelegate(form);
  nav->pushViewController(picker, false);
  idle();
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  EXPECT_EQ(form->banks, std::vector<std::string>{"工商银行"});
  EXPECT_EQ(driver.topScreen(), form.get());

  auto orphan = std::make_shared<BankSelectViewController>();
  orphan->setDelegate(std::make_shared<BankForm>());  // gone at once
  nav->pushViewController(orphan, false);
  idle();
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  EXPECT_EQ(driver.topScreen(), form.get());
  EXPECT_EQ(form->banks.size(), 1u);
}

// The cash-out type panel and the identity form's list panel slide in over 0.5 s under their bar of
// 取消 and 确定 and slide out with either button.
TEST_F(WithdrawalScreensTest, TheSelectionPanelsSlideInAndOut) {
  const struct {
    const char* screen;
    std::function<platform::ViewControllerRef()> open;
    const char* opener;
    double shownY, hiddenY;
  } cases[] = {
      {"提款信息", [this] { return amountScreen("100000"); }, "cashTypeBtn", 248, 504},
      {"实名认证",
       [this] {
         ModelUserInfo::setValueOfUserInfo(Value("0"), "authenFlag");
         auto form = std::make_shared<WithdrawUserInfoViewController>();
         form->setIsGetCash(false);
         showInStack(form);
         idle();
         return form;
       },
       "accountTypeBtn", 268, 503},
      // A 3.5-inch screen: the panel sits 88 points higher (kept last: the device stays so).
      {"提款信息 3.5\"",
       [this] {
         platform::DeviceValues device = platform::Device::values();
         device.screenHeight = 480;
         platform::Device::override(device);
         return amountScreen("100000");
       },
       "cashTypeBtn", 160, 416},
  };
  const std::vector<std::string> slid = {"0.500000 s ease-in-out"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    auto screen = c.open();
    for (const char* closer : {"取消", "确定"}) {
      uint64_t mark = platform::EventRecorder::mark();
      ASSERT_TRUE(driver.tap(c.opener).ok);
      auto* panel = screen->view().findOutlet("dateView");
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(panel->frame().origin.y, c.shownY);
      // The cash-type panel ends on the bottom of the screen under the bars, its picker whole.
      if (std::string(c.opener) == "cashTypeBtn") {
        EXPECT_EQ(panel->frame().maxY(), screen->view().bounds().height());
      }
      EXPECT_EQ(panel->alpha(), 1);
      EXPECT_EQ(animationsSince(mark), slid);
      mark = platform::EventRecorder::mark();
      ASSERT_TRUE(driver.tap(closer).ok) << closer;
      EXPECT_EQ(panel->frame().origin.y, c.hiddenY);
      EXPECT_EQ(panel->alpha(), 0);
      EXPECT_EQ(animationsSince(mark), slid);
    }
  }
}

TEST_F(WithdrawalScreensTest, TheIdentityFormKeepsWhatWasTypedAndFillsOnlyEmptyFields) {
  ModelUserInfo::setValueOfUserInfo(Value("0"), "authenFlag");
  ModelUserInfo::setValueOfUserInfo(Value("demo@lumo.test"), "email");
  auto form = std::make_shared<WithdrawUserInfoViewController>();
  form->setIsGetCash(false);
  showInStack(form);
  idle();
  EXPECT_FALSE(form->mainScrl()->isHidden());
  EXPECT_EQ(form->realNameTxt()->text(), "林演示");
  EXPECT_EQ(form->emailTxt()->text(), "demo@lumo.test");
  // The personal form: the identity panel below the account type, the bottom panels 10 points
  // below it, the content 10 points below them.
  EXPECT_EQ(form->usrView()->frame().y(), form->view().findOutlet("accountTypeLabel")->frame().maxY());
  EXPECT_EQ(form->buttomView()->frame().y(), form->usrView()->frame().maxY() + 10);
  EXPECT_EQ(form->mainScrl()->contentSize().height, form->buttomView()->frame().maxY() + 10);
  // Return moves from the name to the number field shown (not the hidden prompt field), then to
  // the e-mail, a tenth of a second later each.
  ASSERT_TRUE(driver.tap("realNameTxt").ok);
  ASSERT_TRUE(driver.pressReturn().ok);
  driver.advance(0.05);
  EXPECT_TRUE(form->realNameTxt()->isFirstResponder());
  driver.advance(0.05);
  EXPECT_TRUE(form->usrCardNoField()->isFirstResponder());
  EXPECT_FALSE(form->view().findOutlet("certPidTxt")->isFirstResponder());
  ASSERT_TRUE(driver.pressReturn().ok);
  driver.advance(0.1);
  EXPECT_TRUE(form->emailTxt()->isFirstResponder());
  form->realNameTxt()->setText("王新");
  form->usrCardNoField()->setText("11010119800307");
  form->read();
  idle();
  ASSERT_NE(driver.topScreen(), form.get());
  driver.topNavigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(form->realNameTxt()->text(), "王新");
  EXPECT_EQ(form->usrCardNoField()->text(), "11010119800307");
  EXPECT_TRUE(form->checkButton()->isSelected());
  EXPECT_TRUE(form->realNameTxt()->isEnabled());
  // Locked once the check is pending.
  ModelUserInfo::setValueOfUserInfo(Value("1"), "authenFlag");
  form->read();
  idle();
  driver.topNavigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_FALSE(form->realNameTxt()->isEnabled());
}

// The identity form's lists open only before any check ("0"); "4" keeps the fields editable but
// the lists shut; other flags lock the fields. The certificate list offers the identity card.
TEST_F(WithdrawalScreensTest, TheIdentityFormOpensItsListsOnlyBeforeAnyCheck) {
  const struct {
    const char* flag;
    bool editable, lists;
  } cases[] = {{"0", true, true}, {"4", true, false}, {"2", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    ModelUserInfo::setValueOfUserInfo(Value(c.flag), "authenFlag");
    auto form = std::make_shared<WithdrawUserInfoViewController>();
    form->setIsGetCash(false);
    showInStack(form);
    idle();
    EXPECT_EQ(form->realNameTxt()->isEnabled(), c.editable);
    ASSERT_TRUE(driver.tap("cardTypeBtn").ok);
    idle();
    ASSERT_EQ(form->dateView() != nullptr, c.lists);
    if (!c.lists) continue;
    auto* list = dynamic_cast<platform::PickerView*>(form->dateView()->findOutlet("datePicker"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(form->pickerView(*list, 0), 1);
    EXPECT_EQ(form->pickerView_titleForRow_forComponent(*list, 0, 0), "身份证");
    ASSERT_TRUE(driver.tap("确定").ok);
    EXPECT_EQ(form->type(), 0);
  }
}

// Opened from the agreement screen, the card form's back returns below the agreement; a missing
// region list of the package leaves its province picker empty (a cached list is not its source).
TEST_F(WithdrawalScreensTest, TheCardFormReturnsPastTheAgreementAndCopesWithoutRegions) {
  usePackage();  // a package without "Cities"
  platform::UserDefaults::standard().set("CityList",
                                         Value::array({Value::dict({{"provinceName", "上海市"}})}));
  auto below = std::make_shared<LumoViewController>();
  showInStack(below);
  auto* nav = driver.topNavigationController();
  registerWithdrawalScreens();
  auto agreement = std::make_shared<WithProtocolViewController>("WithProtocolViewController");
  nav->pushViewController(agreement, false);
  // The agreement page's own button agrees.
  ASSERT_TRUE(driver.tap("agreeBtn").ok);
  idle();
  auto form =
      std::dynamic_pointer_cast<WithdrawCardAddViewController>(driver.topScreen()->shared_from_this());
  ASSERT_NE(form, nullptr) << "agreeing opens a new card form";
  form->setTheBank(Value::dict({{"bankName", "交通银行"}, {"bankId", "622260"}}));
  ASSERT_TRUE(driver.tap("bankProvinceTxtBtn").ok);
  idle();
  auto* picker = dynamic_cast<WDCityViewController*>(driver.topScreen());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->tableData().size(), 0u);
  nav->popViewControllerAnimated(false);
  idle();
  // The back button sits where every back button sits, its picture 10 points to the left.
  ASSERT_TRUE(form->navigationItem().leftBarButtonItem());
  EXPECT_EQ(form->navigationItem().leftBarButtonItem()->imageInsets().left, -10);
  ASSERT_TRUE(driver.back().ok);
  idle();
  EXPECT_EQ(driver.topScreen(), below.get());
}

// The card form checks the region, bank, branch and number in that order (each missing one says
// its own prompt), then the repetition, then asks; only "确认" binds, at the branch, the digits only.
TEST_F(WithdrawalScreensTest, TheCardFormChecksInOrderAndBindsOnlyWhenConfirmed) {
  auto form = std::make_shared<WithdrawCardAddViewController>();
  showInStack(form);
  idle();
  const Value province = Value::dict({{"provinceName", "北京市"}, {"provinceCode", "11"}});
  const Value city = Value::dict({{"cityName", "北京市"}, {"cityCode", "1100"}});
  const Value bank = Value::dict({{"bankName", "交通银行"}, {"bankId", "622260"}});
  const Value branch = Value::dict({{"bankName", "交通银行北京市朝阳支行"}, {"bankId", "62226011010000"}});
  const struct {
    const char* name;
    int picks;                                // 0 none, 1 province, 2 and city, 3 and bank, 4 and branch
    const char *number, *repeated, *message;  // message "" when the confirmation is asked
  } cases[] = {{"nothing picked", 0, "", "", "请选择开户行省份"},
               {"no city", 1, "", "", "请选择开户行城市"},
               {"no bank", 2, "", "", "请选择开户银行"},
               {"no branch", 3, "", "", "请选择开户行网点"},
               {"no number", 4, "", "", "请输入正确的银行卡号"},
               {"11 digits", 4, "6222 6001 100", "6222 6001 100", "请输入正确的银行卡号"},
               {"12 digits, repeated otherwise", 4, "6222 6001 1001", "6222 6001 1002", "两次银行账号不一致"},
               {"12 digits", 4, "6222 6001 1001", "622260011001", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form = std::make_shared<WithdrawCardAddViewController>();
    showInStack(form);
    idle();
    if (c.picks >= 1) form->itemDidSelected(province, WDCityViewController::kProvince);
    if (c.picks >= 2) form->itemDidSelected(city, WDCityViewController::kCity);
    if (c.picks >= 3) form->setTheBank(bank);
    if (c.picks >= 4) form->setTheBankBranch(branch);
    form->cardNo()->setText(c.number);
    form->cardNoConfirm()->setText(c.repeated);
    UiHooks::current().clearEffects();
    ASSERT_TRUE(driver.tap("nextBtn").ok);
    idle();
    if (*c.message) {
      EXPECT_TRUE(said(c.message));
      EXPECT_FALSE(driver.frontAlert());
      continue;
    }
    EXPECT_EQ(alertMessages(),
              std::vector<std::string>{
                  "友情提示/您确认所输入的银行卡号(6222 6001 1001)持卡人姓名为【林演示】吗？"});
  }
  ASSERT_TRUE(driver.press("取消").ok);
  idle();
  EXPECT_TRUE(operatorFake.postedTexts("BankCardBind").empty());
  // A new province clears the city: the branch answers that the city comes first.
  form->itemDidSelected(Value::dict({{"provinceName", "上海市"}, {"provinceCode", "31"}}),
                        WDCityViewController::kProvince);
  EXPECT_EQ(form->bankCityTxt()->text(), "");
  EXPECT_FALSE(form->city());
  UiHooks::current().clearEffects();
  ASSERT_TRUE(driver.tap("bankNameTxtBtn").ok);
  EXPECT_TRUE(driver.screenContains("请先选择开户行城市")) << driver.screenText();
  form->itemDidSelected(city, WDCityViewController::kCity);
  // A refused bind says why in a "提示" alert and keeps the form as it was.
  operatorFake.reply("BankCardBind", R"({"respCode":"0031","respDesc":"该卡已绑定"})");
  ASSERT_TRUE(driver.tap("nextBtn").ok);
  idle();
  ASSERT_TRUE(driver.press("确认").ok);
  ASSERT_TRUE(waitForPosts("BankCardBind", 1));
  idle();
  EXPECT_EQ(alertMessages().back(), "提示/该卡已绑定");
  EXPECT_EQ(driver.topScreen(), form.get());
  EXPECT_EQ(form->cardNo()->text(), "6222 6001 1001");
  EXPECT_EQ(form->bankNameTxt()->text(), "交通银行北京市朝阳支行");
  const std::string posted = operatorFake.postedTexts("BankCardBind").at(0);
  EXPECT_EQ(testing::fieldOf(posted, "bankId"), "62226011010000");
  EXPECT_EQ(testing::fieldOf(posted, "accountNo"), "622260011001");
  EXPECT_EQ(testing::fieldOf(posted, "cardIdx"), "00");
}

// Each picker button of the card form asks for what comes first (the bank before the regions, the
// province before its cities, bank and city before the branches) or opens its picker with them.
TEST_F(WithdrawalScreensTest, TheCardFormsPickerButtonsAskForWhatComesFirst) {
  const Value bank = Value::dict({{"bankName", "交通银行"}, {"bankId", "622260"}});
  const Value province = Value::dict({{"provinceName", "北京市"},
                                      {"provinceCode", "11"},
                                      {"citys", Value::array({Value::dict({{"cityName", "北京市"}})})}});
  const Value city = Value::dict({{"cityName", "北京市"}, {"cityCode", "1100"}});
  const struct {
    const char* name;
    const char* button;
    bool bank, province, city;
    const char* message;  // "" when the picker opens
  } cases[] = {
      {"province before the bank", "bankProvinceTxtBtn", false, false, false, "请先选择开户银行"},
      {"province with a city but no bank", "bankProvinceTxtBtn", false, true, true, "请先选择开户银行"},
      {"city before the province", "bankCityTxtBtn", true, false, false, "请先选择开户行省份"},
      {"branch before the bank", "bankNameTxtBtn", false, true, true, "请先选择开户银行"},
      {"branch before the city", "bankNameTxtBtn", true, true, false, "请先选择开户行城市"},
      {"province", "bankProvinceTxtBtn", true, false, false, ""},
      {"city", "bankCityTxtBtn", false, true, false, ""},
      {"bank", "bankTxtBtn", false, false, false, ""},
      {"branch", "bankNameTxtBtn", true, true, true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = std::make_shared<WithdrawCardAddViewController>();
    showInStack(form);
    idle();
    if (c.bank) form->setTheBank(bank);
    if (c.province) form->itemDidSelected(province, WDCityViewController::kProvince);
    if (c.city) form->itemDidSelected(city, WDCityViewController::kCity);
    UiHooks::current().clearEffects();
    ASSERT_TRUE(driver.tap(c.button).ok);
    idle();
    if (*c.message) {
      EXPECT_TRUE(driver.screenContains(c.message)) << driver.screenText();
      EXPECT_EQ(driver.topScreen(), form.get());
      continue;
    }
    ASSERT_NE(driver.topScreen(), form.get());
    if (auto* regions = dynamic_cast<WDCityViewController*>(driver.topScreen())) {
      EXPECT_EQ(regions->type(), c.province ? WDCityViewController::kCity : WDCityViewController::kProvince);
      EXPECT_EQ(regions->data().size(), c.province ? 1u : form->cityInfo().size());
    } else if (auto* branches = dynamic_cast<BankBranchSelectViewController*>(driver.topScreen())) {
      EXPECT_EQ(branches->bankId() + "/" + branches->provinceId() + "/" + branches->cityId(),
                "622260/11/1100");
    } else {
      EXPECT_TRUE(dynamic_cast<BankSelectViewController*>(driver.topScreen()));
    }
  }
}

// The reader button reads a card number: one waiting screen however often the reader says it
// waits, back on the form at the end; a number fills both fields grouped by four, a failure or a
// read ended with the reader's text says it in "提示" and leaves the fields as they were.
TEST_F(WithdrawalScreensTest, TheCardFormsReaderReadFillsBothFieldsOrSaysWhy) {
  auto route = std::make_shared<ScriptedHeadsetAudioRoute>();
  HeadsetAudioRoute::install(route);
  route->plug();
  auto reader = testing::ScriptedReaderAdapter::install(4);
  RQPOSManager::sharedRQPOSManager()->startDetect(4, [](int) {});
  reader->onGetCardNo = [](testing::ScriptedReaderAdapter& a) {
    a.waitForCard();
    a.waitForCard();
  };
  const struct {
    const char* name;
    std::function<void(testing::ScriptedReaderAdapter&)> report;
    const char *shown, *alert;  // alert "" when none
  } cases[] = {
      {"19 digits", [](auto& a) { a.didGetCardNo("6222600110012345678"); }, "6222 6001 1001 2345 678", ""},
      {"failed", [](auto& a) { a.didGetCardNoFaield("读卡失败"); }, "1234 5678 9012", "提示/读卡失败"},
      {"ended", [](auto& a) { a.didPOSStateTypeChange(2, "超时，请重试"); }, "1234 5678 9012",
       "提示/超时，请重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = std::make_shared<WithdrawCardAddViewController>();
    showInStack(form);
    idle();
    form->cardNo()->setText("1234 5678 9012");
    form->cardNoConfirm()->setText("1234 5678 9012");
    const size_t alertsBefore = alertMessages().size();
    ASSERT_TRUE(driver.tap("readerBtn").ok);
    idle();
    EXPECT_EQ(driver.navigationStack(),
              (std::vector<std::string>{"WithdrawCardAddViewController", "SwipeViewController"}));
    c.report(*reader);
    idle();
    EXPECT_EQ(driver.topScreen(), form.get());
    EXPECT_EQ(form->cardNo()->text(), c.shown);
    EXPECT_EQ(form->cardNoConfirm()->text(), c.shown);
    EXPECT_EQ(alertMessages().size(), alertsBefore + (*c.alert ? 1 : 0));
    if (*c.alert) {
      EXPECT_EQ(alertMessages().back(), c.alert);
      EXPECT_EQ(driver.frontAlert()->buttonTitles(), std::vector<std::string>{"确定"});
      ASSERT_TRUE(driver.press("确定").ok);
      idle();
    }
  }
}

// In withdrawal mode the form waits hidden for "QueryUserCash": a registered holder name puts the
// card list in its place 0.4 s after the reply; any other answer shows the form without a word; a
// switched-off query sends nothing and leaves the form hidden.
TEST_F(WithdrawalScreensTest, TheWithdrawalModeStepsAsideOnlyForARegisteredHolder) {
  registerWithdrawalScreens();
  const struct {
    const char* name;
    const char* reply;  // nullptr: the query is switched off
    bool list, shown;
  } cases[] = {{"registered", R"({"respCode":"0000","realName":"林登记"})", true, false},
               {"no name", R"({"respCode":"0000","realName":""})", false, true},
               {"refused", R"({"respCode":"0061","respDesc":"查询失败","realName":"林登记"})", false, true},
               {"switched off", nullptr, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelUserInfo::setValueOfUserInfo(Value("林演示"), "realName");
    ModelTradeControl::setModelTradeControlData(
        c.reply ? Value::dict({})
                : Value::dict({{"QueryUserCash.Req_1111111111_1111111111",
                                Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
    if (c.reply) operatorFake.reply("QueryUserCash", c.reply);
    const size_t sent = operatorFake.postedTexts("QueryUserCash").size();
    auto below = std::make_shared<LumoViewController>();
    showInStack(below);
    auto form = std::make_shared<WithdrawUserInfoViewController>();
    UiHooks::current().clearEffects();
    driver.topNavigationController()->pushViewController(form, false);
    idle();
    EXPECT_EQ(operatorFake.postedTexts("QueryUserCash").size(), sent + (c.reply ? 1 : 0));
    EXPECT_EQ(form->mainScrl()->isHidden(), !c.shown);
    EXPECT_TRUE(shortMessages().empty());
    driver.advance(0.39);
    EXPECT_EQ(driver.topScreen(), form.get());
    driver.advance(0.02);
    idle();
    EXPECT_EQ(dynamic_cast<WithdrawCardTableViewController*>(driver.topScreen()) != nullptr, c.list);
    EXPECT_EQ(driver.topNavigationController()->viewControllers().size(), 2u);
    EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("realName")->asString(), c.list ? "林登记" : "林演示");
  }
  ModelTradeControl::setModelTradeControlData(Value::dict({}));
}

// A holder-name answer that cannot be read says so and leaves the form 2.0 s later.
TEST_F(WithdrawalScreensTest, AnUnreadableHolderQueryLeavesTheFormTwoSecondsLater) {
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    return op == "QueryUserCash" ? sim::TestReply::xml("<Zoral") : sim::TestReply::text(500, "unexpected");
  });
  auto below = std::make_shared<LumoViewController>();
  showInStack(below);
  auto form = std::make_shared<WithdrawUserInfoViewController>();
  driver.topNavigationController()->pushViewController(form, false);
  ASSERT_TRUE(waitForPosts("QueryUserCash", 1));
  idle();
  EXPECT_TRUE(said("网络错误，请稍后重试"));
  EXPECT_TRUE(form->mainScrl()->isHidden());
  driver.advance(1.9);
  idle();
  EXPECT_EQ(driver.topScreen(), form.get());
  driver.advance(0.2);
  idle();
  EXPECT_EQ(driver.topScreen(), below.get());
}

// An agreement screen at the root has no screen below it: the card form's back is a plain pop.
TEST_F(WithdrawalScreensTest, TheCardFormAboveAnAgreementAtTheRootGoesBackOneScreen) {
  auto agreement = std::make_shared<WithProtocolViewController>("WithProtocolViewController");
  showInStack(agreement);
  auto* nav = driver.topNavigationController();
  auto between = std::make_shared<LumoViewController>();
  nav->pushViewController(between, false);
  nav->pushViewController(std::make_shared<WithProtocolViewController>("WithProtocolViewController"), false);
  nav->pushViewController(std::make_shared<WithdrawCardAddViewController>(), false);
  idle();
  ASSERT_TRUE(driver.back().ok);
  idle();
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  EXPECT_TRUE(dynamic_cast<WithProtocolViewController*>(driver.topScreen()));
}

// The identity number is measured in characters of any kind: 18 pass the length test of both the
// submission and the status action, a full-width letter counting as one.
TEST_F(WithdrawalScreensTest, TheIdentityNumberLengthCountsCharacters) {
  ModelUserInfo::setValueOfUserInfo(Value("0"), "authenFlag");
  operatorFake.reply("UserUpdateInfo", R"({"respCode":"0061","respDesc":"暂不受理"})");
  const struct {
    const char* number;
    const char *submitted, *status;  // the message, or "" when the check passes
  } cases[] = {{"110101198003071", "用户证件号码错误", "请输入证件号码"},
               {"11010119800307123X", "", ""},
               {"11010119800307123\uFF38", "", ""},
               {"ABCDEFGHIJKLMNOPQR", "", ""},
               {"11010119800307123\uFF38\uFF38", "用户证件号码错误", "请输入证件号码"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto form = std::make_shared<WithdrawUserInfoViewController>();
    form->setIsGetCash(false);
    showInStack(form);
    idle();
    form->realNameTxt()->setText("王新");
    form->usrCardNoField()->setText(c.number);
    form->emailTxt()->setText("wang@lumo.test");
    const size_t sent = operatorFake.postedTexts("UserUpdateInfo").size();
    UiHooks::current().clearEffects();
    form->nextBtnClick();
    idle();
    if (*c.submitted) {
      EXPECT_TRUE(said(c.submitted));
      EXPECT_EQ(operatorFake.postedTexts("UserUpdateInfo").size(), sent);
    } else {
      ASSERT_TRUE(waitForPosts("UserUpdateInfo", sent + 1));
      idle();
      EXPECT_TRUE(said("暂不受理"));
    }
    UiHooks::current().clearEffects();
    form->checkRealName();
    idle();
    if (*c.status)
      EXPECT_TRUE(said(c.status));
    else
      EXPECT_NE(driver.topScreen(), form.get());
  }
}

// Identity mode (from the security centre): a refusal stores the state it carries and says why; a
// success keeps the number in the login record and goes on to the photo upload.
TEST_F(WithdrawalScreensTest, TheIdentityModeGoesOnToThePhotosAfterASuccess) {
  ModelUserInfo::setValueOfUserInfo(Value("0"), "authenFlag");
  auto form = std::make_shared<WithdrawUserInfoViewController>();
  form->setIsGetCash(false);
  showInStack(form);
  idle();
  EXPECT_TRUE(operatorFake.postedTexts("QueryUserCash").empty());
  form->realNameTxt()->setText("林演示");
  form->usrCardNoField()->setText("110101198003071239");
  form->emailTxt()->setText("demo@lumo.test");
  operatorFake.reply("UserUpdateInfo",
                     R"({"respCode":"0061","respDesc":"用户证件号码错误","authenFlag":"4"})");
  form->nextBtnClick();
  idle();
  EXPECT_TRUE(said("用户证件号码错误"));
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("authenFlag")->asString(), "4");
  EXPECT_EQ(driver.topScreen(), form.get());

  operatorFake.reply("UserUpdateInfo",
                     R"({"respCode":"0000","respDesc":"提交成功","authenFlag":"1","realName":"林演示"})");
  form->nextBtnClick();
  idle();
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("authenFlag")->asString(), "1");
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("certPid")->asString(), "110101198003071239");
  EXPECT_EQ(driver.navigationStack().back(), "NotReadyViewController");
  EXPECT_EQ(driver.topScreen()->title(), "UploadPhotoViewController");
  // The success message is the application's short notice, readable above the photo upload
  // pushed over the form (not an overlay on the form's own view, hidden by that screen).
  EXPECT_TRUE(said("用户信息更新成功"));
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("UserUpdateInfo").back(), "certType"), "01");
}

struct RegionForm : LumoViewController, WDCitySelectDelegate {
  std::vector<std::pair<std::string, int>> picked;
  void itemDidSelected(const Value& row, int type) override {
    picked.emplace_back(row.getString(type == WDCityViewController::kCity ? "cityName" : "provinceName"),
                        type);
  }
};

// The region picker shows the rows it was handed by kind and always closes on a tap.
TEST_F(WithdrawalScreensTest, TheRegionPickerShowsItsKindAndClosesOnATap) {
  const Value provinces = Value::array({Value::dict({{"provinceName", "上海市"}, {"provinceCode", "31"}}),
                                        Value::dict({{"provinceName", "江苏省"}, {"provinceCode", "32"}})});
  const Value cities = Value::array({Value::dict({{"cityName", "南京市"}, {"cityCode", "3201"}})});
  const struct {
    int type;
    Value rows;
    bool withDelegate;
    const char* title;
    std::vector<std::string> texts;
    bool anotherScreenBetween;  // the picker pops itself only, not back to its delegate
  } cases[] = {{0, provinces, true, "选择开户行省份", {"上海市", "江苏省"}, false},
               {1, cities, true, "选择开户行城市", {"南京市"}, false},
               {1, Value::dict({{"provinceName", "上海市"}})["citys"], true, "选择开户行城市", {}, false},
               {0, provinces, false, "选择开户行省份", {"上海市", "江苏省"}, false},
               {1, cities, true, "选择开户行城市", {"南京市"}, true}};
  for (const auto& c : cases) {
    auto form = std::make_shared<RegionForm>();
    showInStack(form);
    auto picker = std::make_shared<WDCityViewController>();
    if (c.withDelegate) picker->setDelegate(form);
    picker->setType(c.type);
    picker->setData(c.rows);
    auto between = std::make_shared<LumoViewController>();
    if (c.anotherScreenBetween) form->navigationController()->pushViewController(between, false);
    form->navigationController()->pushViewController(picker, false);
    idle();
    EXPECT_EQ(picker->title(), c.title);
    ASSERT_EQ(picker->listview()->numberOfRowsInSection(0), static_cast<int>(c.texts.size()));
    for (size_t i = 0; i < c.texts.size(); ++i)
      EXPECT_EQ(
          picker->tableView_cellForRowAtIndexPath(*picker->listview(), platform::IndexPath::of(int(i), 0))
              ->textLabel()
              .text(),
          c.texts[i]);
    if (c.texts.empty()) continue;
    const auto last = static_cast<int>(c.texts.size()) - 1;
    picker->tableView_didSelectRowAtIndexPath(*picker->listview(), platform::IndexPath::of(last, 0));
    idle();
    EXPECT_EQ(driver.topScreen(),
              c.anotherScreenBetween ? static_cast<platform::ViewController*>(between.get()) : form.get())
        << c.title;
    if (c.withDelegate) {
      ASSERT_EQ(form->picked.size(), 1u);
      EXPECT_EQ(form->picked[0], std::make_pair(c.texts.back(), c.type));
    }
  }
}

}  // namespace
}  // namespace lumo
