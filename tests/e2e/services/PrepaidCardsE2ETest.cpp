// Prepaid cards against the sandbox: a card bound with its card password (a wrong one refused),
// its balance, merged into the prepaid account whose balance is the sum, unbound; the table
// hidden once the last card went and shown again by the next bind.
#include "e2e/payment/PaymentTestSupport.h"
#include "services/CardAddViewController.h"
#include "services/CardManagerViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class PrepaidCardsE2E : public testing::PaymentE2E {
 protected:
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  CardManagerViewController* list() const { return dynamic_cast<CardManagerViewController*>(driver.topScreen()); }
  bool said(const std::string& text) const {
    auto m = shortMessages();
    return std::find(m.begin(), m.end(), text) != m.end();
  }
  // "新增" → number and card password → submit; the form closes itself after a bind.
  void bind(const std::string& number, const std::string& password, bool accepted = true) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("新增")));
    idle();
    ASSERT_NE(dynamic_cast<CardAddViewController*>(driver.topScreen()), nullptr) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardNumberTxt", number)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("cardPwdTxt", password)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
    idle();
    if (!accepted) return;
    ASSERT_TRUE(driver.screenContains("添加成功")) << driver.screenText();
    driver.advance(CardAddViewController::kDoneSeconds);
    idle();
    ASSERT_NE(list(), nullptr) << driver.screenText();
  }
  // The row's arrow opens it; `button` of the open row.
  void onRow(int row, const std::string& button) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, row)));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap(button)));
    idle();
  }
  std::string balanceShown() {
    auto* screen = dynamic_cast<CardBalanceViewController*>(driver.topScreen());
    return screen ? screen->balanceLabel()->text() : "(no balance screen)";
  }
};

TEST_F(PrepaidCardsE2E, BindReadMergeAndUnbind) {
  ASSERT_NO_FATAL_FAILURE(openApp("CardManagerViewController"));
  ASSERT_NE(list(), nullptr);
  EXPECT_TRUE(list()->cardArray().empty());

  // A wrong card password is refused and binds nothing; the right one binds.
  ASSERT_NO_FATAL_FAILURE(bind("8860000000000011", "000000", false));
  EXPECT_TRUE(said("预付卡密码错误")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  ASSERT_NO_FATAL_FAILURE(bind("8860000000000011", "135790"));
  ASSERT_NO_FATAL_FAILURE(bind("8860000000000022", "246802"));
  ASSERT_EQ(list()->cardArray().size(), 2u) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("话费卡 0011")) << driver.screenText();
  // Nothing of the card password reached the sandbox's log.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find("135790"), std::string::npos) << e.operation << " " << k;

  // "余额" of a card.
  ASSERT_NO_FATAL_FAILURE(onRow(0, "余额"));
  EXPECT_EQ(balanceShown(), "￥50.00");
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();

  // Merged with the login password: the merged account comes last and holds the card's balance.
  ASSERT_NO_FATAL_FAILURE(onRow(0, "合并"));
  ASSERT_FALSE(list()->passwordView()->isHidden());
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("passwordTxt", testing::kDemoPassword)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  idle();
  EXPECT_TRUE(said("合并成功")) << driver.screenText();
  ASSERT_EQ(list()->cardArray().size(), 2u) << driver.screenText();
  EXPECT_EQ(list()->cardArray().back().cardType, std::optional<std::string>("06"));
  ASSERT_NO_FATAL_FAILURE(onRow(0, "合并"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("passwordTxt", testing::kDemoPassword)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  idle();
  ASSERT_EQ(list()->cardArray().size(), 1u) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(onRow(0, "余额"));
  EXPECT_EQ(balanceShown(), "￥170.00");
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();

  // A card bound and unbound; the merged account stays.
  ASSERT_NO_FATAL_FAILURE(bind("8860000000000044", "445566"));
  ASSERT_EQ(list()->cardArray().size(), 2u);
  ASSERT_NO_FATAL_FAILURE(onRow(0, "解绑"));
  EXPECT_TRUE(said("解绑成功"));
  ASSERT_EQ(list()->cardArray().size(), 1u);
  EXPECT_FALSE(list()->ctableView()->isHidden());
}

TEST_F(PrepaidCardsE2E, UnbindingTheLastCardHidesTheTableAndTheNextBindShowsIt) {
  ASSERT_NO_FATAL_FAILURE(openApp("CardManagerViewController"));
  ASSERT_NO_FATAL_FAILURE(bind("8860000000000033", "112233"));
  ASSERT_EQ(list()->cardArray().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(onRow(0, "解绑"));
  EXPECT_TRUE(said("解绑成功"));
  EXPECT_TRUE(list()->ctableView()->isHidden());
  ASSERT_NO_FATAL_FAILURE(bind("8860000000000033", "112233"));
  EXPECT_FALSE(list()->ctableView()->isHidden());
  EXPECT_EQ(list()->cardArray().size(), 1u);
}

}  // namespace
}  // namespace lumo
