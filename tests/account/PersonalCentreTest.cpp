// The personal centre's balance enquiry against a loopback server: the request it sends, the fen
// of the reply shown as yuan, and a refusal that keeps the last balances.
#include "account/PersonalViewController.h"
#include "foundation/records/ModelMessage.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;
using testing::AppTest;

bool holdsOutlet(const platform::View& view, const std::string& outlet) {
  for (const auto& v : view.subviews())
    if (v->outletName() == outlet || holdsOutlet(*v, outlet)) return true;
  return false;
}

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
      {"text after the fen", "0000", "12345分", " 250 ", "￥123.45", "￥2.50", ""},
      {"refused", "0031", "777", "777", "￥123.45", "￥2.50", "账户状态异常"},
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

// The menu as the package list gives it: the message row's "news" picture while unread messages
// wait, and the logout area only under a second section.
TEST_F(PersonalCentreTest, MenuShowsNewMessagesAndTheLogoutAreaUnderASecondSection) {
  const std::string package = usePackage();
  auto row = [](const char* title, const char* sel) {
    return Value::dict({{"logo", "icon"}, {"title", title}, {"sel", sel}});
  };
  const Value menu = Value::array({row("消息中心", "showMessageView"), row("我的积分", "showMyPoints")});
  struct Case {
    const char* name;
    Value sections;
    bool unread;
    bool news;
  };
  // Messages stay stored once saved: the unread row comes last.
  const Case cases[] = {
      {"two sections", Value::array({menu, Value::array({row("退出", "logout")})}), false, false},
      {"one section, nothing unread", Value::array({menu}), false, false},
      {"one section, a message unread", Value::array({menu}), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(package, "PersonalItemList.plist",
              Value::dict({{"ItemList", c.sections}, {"ItemList2", Value::array()}}).toXmlPlist());
    if (c.unread)
      ModelMessage::saveMsgList(Value::array({Value::dict({{"noticeCode", "00000001"},
                                                           {"noticeTitle", "通知"},
                                                           {"noticeContent", "内容"},
                                                           {"type", "2"},
                                                           {"effectTime", "20260115103000"}})}));
    auto centre = std::make_shared<PersonalViewController>();
    showInStack(centre);
    idle();
    auto* table = centre->tableView();
    ASSERT_EQ(table->numberOfSections(), static_cast<int>(c.sections.size()));
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    auto* messages = table->cellForRowAtIndexPath(platform::IndexPath::of(0, 0));
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->accessoryView() != nullptr, c.news);
    EXPECT_EQ(messages->accessoryType(),
              c.news ? platform::CellAccessoryType::None : platform::CellAccessoryType::DisclosureIndicator);
    if (c.news) {
      EXPECT_EQ(messages->accessoryView()->frame(), platform::Rect(0, 0, 53, 25));
    }
    // Rows of later sections are not shown: their header is the logout area.
    for (int section = 1; section < table->numberOfSections(); ++section) {
      EXPECT_EQ(table->numberOfRowsInSection(section), 0);
      EXPECT_EQ(centre->tableView_heightForHeaderInSection(*table, section), std::optional<double>(100));
    }
    // The logout button is on this screen only in the area under a second section.
    EXPECT_EQ(holdsOutlet(*table, "logoutBtn"), c.sections.size() > 1);
  }
}

}  // namespace
}  // namespace lumo
