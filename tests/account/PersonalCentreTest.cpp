// The personal centre's balance enquiry against a loopback server: the request it sends, the fen
// of the reply shown as yuan, and a refusal that keeps the last balances.
#include "account/PersonalViewController.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using testing::AppTest;

class PersonalCentreTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn("13800138000");
  }
};

TEST_F(PersonalCentreTest, BalanceEnquiryShowsTheFenAsYuanAndARefusalKeepsTheLastBalances) {
  auto centre = std::make_shared<PersonalViewController>();
  showInStack(centre);
  idle();
  ASSERT_EQ(operatorFake.postedOf("TorvaAcctEnquiry").size(), 0u);  // opening asks for nothing

  struct Case {
    const char* name;
    const char* code;
    const char* available;
    const char* cash;
    const char* shownAvailable;
    const char* shownCash;
    const char* toast;
  };
  const Case cases[] = {
      {"fen as yuan", "0000", "12345", "0", "￥123.45", "￥0.00", ""},
      {"single fen", "0000", "1", "99", "￥0.01", "￥0.99", ""},
      {"refused", "0031", "777", "777", "￥0.01", "￥0.99", "账户状态异常"},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    operatorFake.replyWith([&c](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rsp(op, c.code, c.toast,
                                              std::string("<availableAmt>") + c.available +
                                                  "</availableAmt>" + "<cashAvailableAmt>" + c.cash +
                                                  "</cashAvailableAmt>"));
    });
    centre->requestAcctEnquiry();
    ASSERT_TRUE(waitForPosts("TorvaAcctEnquiry", ++sent));
    idle();
    EXPECT_EQ(centre->userTotleAmtLabel()->text(), c.shownAvailable);
    EXPECT_EQ(centre->userCashLabel()->text(), c.shownCash);
    EXPECT_EQ(said(c.toast), *c.toast != '\0');
  }
  auto request = operatorFake.postedOf("TorvaAcctEnquiry").front().text;
  EXPECT_EQ(testing::childText(request, "mobileNo"), "13800138000");
  EXPECT_EQ(testing::childText(request, "acctType"), "00");
}

}  // namespace
}  // namespace lumo
