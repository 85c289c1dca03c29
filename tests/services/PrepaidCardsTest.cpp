// The prepaid-card screens against an in-process operator: the card list text, the rows' kinds,
// expansion, merge and unbind following the card they were sent for, the password overlay, the
// table hidden and shown again, and the add form's checks and card-password block.
#include <algorithm>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "services/CardAddViewController.h"
#include "services/CardManagerViewController.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

constexpr const char* kPpTwoCards = R"({"respCode":"0000","cardList":"11,05,话费卡,0011|12,01,积分卡,0022"})";

class PrepaidCardsTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(
        Value::dict({{"mobileNo", "13800138000"}, {"token", "t"}, {"userType", "00"}}));
  }
  std::shared_ptr<CardManagerViewController> list(const std::string& reply = kPpTwoCards) {
    operatorFake.reply("GetUserCardList", reply);
    auto screen = std::make_shared<CardManagerViewController>();
    showInStack(screen);
    idle();
    return screen;
  }
  static std::vector<std::string> idxs(const CardManagerViewController& s) {
    std::vector<std::string> out;
    for (const auto& c : s.cardArray()) out.push_back(c.cardIdx.value_or("?"));
    return out;
  }
  // What a row shows: its label, then the titles of its buttons (arrow pictures left out).
  static std::string rowShown(const CardManagerViewController& s, int row) {
    std::string out;
    auto* cell = s.ctableView()->cellForRowAtIndexPath({0, row});
    if (!cell) return out;
    for (const auto& v : cell->contentView().subviews()) {
      std::string t;
      if (auto* label = dynamic_cast<platform::Label*>(v.get()))
        t = label->text();
      else if (auto* button = dynamic_cast<platform::Button*>(v.get());
               button && v->outletName() == "cardAction")
        t = button->currentTitle();
      if (!t.empty()) out += (out.empty() ? "" : " ") + t;
    }
    return out;
  }
  void tapArrow(CardManagerViewController& s, int row) {
    platform::Button arrow;
    arrow.setTag(CardManagerViewController::kArrowTagBase + row);
    s.arrowClick(arrow);
  }
};

TEST_F(PrepaidCardsTest, TheCardListKeepsOnlyRecordsOfFourFields) {
  const struct {
    const char* list;
    std::vector<std::string> idxs;
  } cases[] = {{"1,05,a,t|2|3,01,b,u", {"1", "3"}},
               {"1,05,a,t,x|2,01,b,", {"2"}},
               {"", {}},
               {"|", {}},
               {"7,,,", {"7"}}};
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& card : CardManagerViewController::cardsOfList(c.list)) got.push_back(*card.cardIdx);
    EXPECT_EQ(got, c.idxs) << c.list;
  }
  ModelCard phone, points;
  phone.cardType = "05";
  points.cardType = "01";
  EXPECT_EQ(CardManagerViewController::iconFor(phone), "icon_tel.png");
  EXPECT_EQ(CardManagerViewController::iconFor(points), "icon_points.png");
}

TEST_F(PrepaidCardsTest, RowsExpandOneAtATimeAndTheMergedAccountOffersOnlyItsBalance) {
  auto s = list(R"({"respCode":"0000","cardList":"11,05,话费卡,0011|12,99,礼品卡,0033|0,06,合并账户,"})");
  ASSERT_EQ(idxs(*s), (std::vector<std::string>{"11", "12", "0"}));
  EXPECT_EQ(s->selectedIndex(), -1);
  tapArrow(*s, 0);
  EXPECT_EQ(s->selectedIndex(), 0);
  EXPECT_EQ(rowShown(*s, 0), "话费卡 0011 合并 解绑 余额");
  tapArrow(*s, 1);  // a type "99" card: no merge
  EXPECT_EQ(s->selectedIndex(), 1);
  EXPECT_EQ(rowShown(*s, 1), "礼品卡 0033 解绑 余额");
  EXPECT_EQ(rowShown(*s, 0), "话费卡 0011");
  tapArrow(*s, 1);
  EXPECT_EQ(s->selectedIndex(), -1);
  // The merged account: only its balance, read from the account.
  ASSERT_TRUE(driver.selectRow(0, 2).ok);
  EXPECT_EQ(s->selectedIndex(), 2);
  EXPECT_EQ(rowShown(*s, 2), "合并账户 余额");
  EXPECT_FALSE(driver.screenContains("解绑"));
  operatorFake.reply("TorvaAcctEnquiry", R"({"respCode":"0000","availableAmt":"17000"})");
  s->balanceClick();
  idle();
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("TorvaAcctEnquiry").back(), "acctType"), "01");
  auto* balance = dynamic_cast<CardBalanceViewController*>(driver.topScreen());
  ASSERT_NE(balance, nullptr) << driver.screenText();
  EXPECT_EQ(balance->balanceLabel()->text(), "￥170.00");
  EXPECT_EQ(balance->card().cardAlias, std::optional<std::string>("合并账户"));
  // The expanded row keeps its number across a refetch: past the new list's end nothing opens.
  s->navigationController()->popViewControllerAnimated(false);
  idle();
  operatorFake.reply("GetUserCardList",
                     R"({"respCode":"0000","cardList":"12,99,礼品卡,0033|0,06,合并账户,"})");
  s->refresh();
  idle();
  EXPECT_EQ(s->selectedIndex(), 2);
  EXPECT_EQ(rowShown(*s, 1), "合并账户");
}

// The merged account's balance screen: "availableAmt" read as the card enquiry reads "balance",
// shown alone on a clear screen.
TEST_F(PrepaidCardsTest, TheMergedAccountsBalanceReadsAvailableAmtAsAnInteger) {
  const struct {
    const char* amount;
    const char* shown;
  } cases[] = {{"\"17000\"", "￥170.00"},
               {"\"1234.56\"", "￥12.34"},
               {"\"250元\"", "￥2.50"},
               {"\"99999999999\"", "￥21474836.47"},
               {"5", "￥0.05"}};
  auto s = list(R"({"respCode":"0000","cardList":"0,06,合并账户,"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    ASSERT_TRUE(driver.selectRow(0, 0).ok);
    operatorFake.reply("TorvaAcctEnquiry",
                       std::string(R"({"respCode":"0000","availableAmt":)") + c.amount + "}");
    s->balanceClick();
    idle();
    auto* balance = dynamic_cast<CardBalanceViewController*>(driver.topScreen());
    ASSERT_NE(balance, nullptr) << driver.screenText();
    EXPECT_EQ(balance->title(), "余额");
    EXPECT_EQ(balance->balanceLabel()->text(), c.shown);
    EXPECT_EQ(balance->view().backgroundColor(), platform::Color::clear());
    s->navigationController()->popViewControllerAnimated(false);
    idle();
  }
}

// A list fetched again between the tap and the reply: the reply removes the card it was sent for.
TEST_F(PrepaidCardsTest, AnUnbindReplyRemovesItsOwnCardAfterARefetchAndTheLastOneHidesTheTable) {
  auto s = list();
  tapArrow(*s, 1);  // 12
  operatorFake.reply("GetUserCardList", R"({"respCode":"0000","cardList":"12,01,积分卡,0022"})");
  operatorFake.reply("UserCardUnBind", R"({"respCode":"0000"})");
  s->refresh();
  s->unbindClick();
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("UserCardUnBind").back(), "cardIdx"), "12");
  idle();
  EXPECT_TRUE(idxs(*s).empty());
  EXPECT_TRUE(said("解绑成功"));
  EXPECT_EQ(s->selectedIndex(), -1);
  EXPECT_TRUE(s->ctableView()->isHidden());
  // A list that brings cards shows the table again.
  operatorFake.reply("GetUserCardList", kPpTwoCards);
  s->refresh();
  idle();
  EXPECT_FALSE(s->ctableView()->isHidden());
  EXPECT_EQ(idxs(*s).size(), 2u);
  // A refused unbind keeps the card and says why.
  tapArrow(*s, 0);
  operatorFake.reply("UserCardUnBind", R"({"respCode":"0073","respDesc":"预付卡不存在"})");
  s->unbindClick();
  idle();
  EXPECT_EQ(idxs(*s).size(), 2u);
  EXPECT_TRUE(said("预付卡不存在"));
}

TEST_F(PrepaidCardsTest, TheMergeAsksForThePasswordSendsItAsABlockAndKeepsNoCopy) {
  auto s = list();
  tapArrow(*s, 0);
  s->combineClick();
  EXPECT_FALSE(s->passwordView()->isHidden());
  // Cancel: nothing sent, nothing kept.
  s->passwordTxt()->setText("Secret#1");
  s->passwordCacelBtnClick();
  EXPECT_TRUE(s->passwordView()->isHidden());
  EXPECT_TRUE(s->passwordTxt()->text().empty());
  // A password its block cannot hold is not sent (an 11-digit phone leaves 82 characters); the
  // overlay stays for the corrected one.
  s->combineClick();
  const struct {
    std::string password;
    const char* message;
  } refused[] = {{std::string(83, 'S'), "密码不能超过82位"},
                 {"口令Secret#1", "密码只能由字母、数字和英文符号组成"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    UiHooks::current().clearEffects();
    s->passwordTxt()->setText(c.password);
    s->combineSubmit();
    EXPECT_TRUE(said(c.message));
    EXPECT_TRUE(operatorFake.postedOf("UserCardMerger").empty());
    EXPECT_FALSE(s->passwordView()->isHidden());
  }
  s->passwordTxt()->setText("Secret#1");
  operatorFake.reply("UserCardMerger", R"({"respCode":"0000"})");
  operatorFake.reply("GetUserCardList",
                     R"({"respCode":"0000","cardList":"12,01,积分卡,0022|0,06,合并账户,"})");
  s->combineSubmit();
  EXPECT_TRUE(s->passwordView()->isHidden());
  EXPECT_TRUE(s->passwordTxt()->text().empty());
  ASSERT_EQ(operatorFake.postedOf("UserCardMerger").size(), 1u);
  const std::string posted = operatorFake.postedTexts("UserCardMerger").back();
  EXPECT_EQ(posted.find("Secret#1"), std::string::npos);
  EXPECT_EQ(testing::fieldOf(posted, "cardIdx"), "11");
  idle();
  EXPECT_TRUE(said("合并成功"));
  EXPECT_EQ(idxs(*s), (std::vector<std::string>{"12", "0"}));
  // The expanded row keeps its number: the first row of the new list is open.
  EXPECT_EQ(s->selectedIndex(), 0);
  EXPECT_EQ(rowShown(*s, 0), "积分卡 0022 合并 解绑 余额");
}

TEST_F(PrepaidCardsTest, AMergeWithTheThirdRowOpenLeavesTheThirdRowOfTheNewListOpen) {
  auto s = list(R"({"respCode":"0000","cardList":"11,05,话费卡,0011|12,01,积分卡,0022|13,05,话费卡,0044|)"
                R"(14,01,积分卡,0055|0,06,合并账户,"})");
  tapArrow(*s, 2);
  s->combineClick();  // an empty password goes to the server, which judges it
  operatorFake.reply("UserCardMerger", R"({"respCode":"0000"})");
  operatorFake.reply(
      "GetUserCardList",
      R"({"respCode":"0000","cardList":"11,05,话费卡,0011|12,01,积分卡,0022|14,01,积分卡,0055|)"
      R"(0,06,合并账户,"})");
  s->combineSubmit();
  idle();
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("UserCardMerger").back(), "cardIdx"), "13");
  EXPECT_EQ(s->selectedIndex(), 2);
  EXPECT_EQ(rowShown(*s, 2), "积分卡 0055 合并 解绑 余额");
}

TEST_F(PrepaidCardsTest, TheAddFormChecksNumberThenPasswordAndBindsOnce) {
  auto s = list(R"({"respCode":"0000"})");
  s->gotoAddCard();
  idle();
  auto* form = dynamic_cast<CardAddViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  form->submitBtnClick();
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"提示/输入的预付卡卡号不能为空！"});
  ASSERT_TRUE(driver.press("确定").ok);
  form->cardNumberTxt()->setText("8860 0000 0000 0011");
  form->submitBtnClick();
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"提示/输入的预付卡密码不能为空！"});
  ASSERT_TRUE(driver.press("确定").ok);
  form->cardPwdTxt()->setText("135790");
  EXPECT_TRUE(form->cardPwdTxt()->isSecureTextEntry());
  operatorFake.reply("UserCardBind", R"({"respCode":"0000"})");
  operatorFake.reply("GetUserCardList", R"({"respCode":"0000","cardList":"11,05,话费卡,0011"})");
  form->submitBtnClick();
  form->submitBtnClick();  // while the bind runs
  EXPECT_TRUE(form->cardPwdTxt()->text().empty());
  ASSERT_EQ(operatorFake.postedOf("UserCardBind").size(), 1u);
  const std::string posted = operatorFake.postedTexts("UserCardBind").back();
  EXPECT_EQ(testing::fieldOf(posted, "cardNo"), "8860000000000011");
  EXPECT_EQ(posted.find("135790"), std::string::npos);
  EXPECT_FALSE(testing::fieldOf(posted, "cardPassword").empty());
  idle();
  EXPECT_EQ(idxs(*s), std::vector<std::string>{"11"});  // the list below fetched again
  EXPECT_EQ(driver.topScreen(), form);
  driver.advance(CardAddViewController::kDoneSeconds);
  idle();
  EXPECT_EQ(driver.topScreen(), s.get());
}

}  // namespace
}  // namespace lumo
