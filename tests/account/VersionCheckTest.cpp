// The client version check: versions compared number by number, the update alert with or without the
// postpone button, its notes, messages only when asked, the completion, and the download address.
#include "account/VKVersionCheck.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using testing::AppTest;

// The notes text is pasted unescaped into the resultBean array, so it must be comma-separated JSON
// objects, or empty for an empty array. An empty url leaves the updateUrl key out altogether
// instead of sending an empty value.
std::string updateReply(const std::string& version, const std::string& must, const std::string& url,
                        const std::string& notes, const std::string& application = "ClientUpdate2") {
  std::string data = "{\"summary\":{\"version\":\"" + version + "\",\"must\":\"" + must + "\"" +
                     (url.empty() ? "" : ",\"updateUrl\":\"" + url + "\"") + "},\"resultBean\":[" + notes +
                     "]}";
  return testing::rsp(application, "0000", "查询成功", "<dataType>json</dataType><data>" + data + "</data>");
}

// Fixes the local version at 1.2.0 and records what the check does outside itself: opened_ holds
// the addresses handed to the URL opener and completions_ the texts given to the completion. Tests
// that run several checks in one body clear these lists between passes, but never checks_, which
// must keep the running total.
class VersionCheckTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    platform::Bundle::overrideInfo("CFBundleShortVersionString", "1.2.0");
    showInStack(std::make_shared<platform::ViewController>("AnyScreen"));
    // The replacement opener only notes the address and reports success, so pressing the update
    // button opens nothing on the machine running the tests.
    VKVersionCheck::setUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  // Starts a check that nobody else holds and waits for its reply.
  void check(bool showMsg) {
    // A completion without text is recorded as "(null)", which keeps it apart from a completion
    // with an empty string.
    VKVersionCheck::create()->startCheck(showMsg, [this](const std::optional<std::string>& text) {
      completions_.push_back(text.value_or("(null)"));
    });
    // The wait is for the total number of update requests in this test, so a second call waits for
    // its own request and is not satisfied by the first. A request sent without check() would put
    // the count out of step. A failed assertion here leaves check() only, and the calling test
    // goes on.
    ASSERT_TRUE(waitForPosts("ClientUpdate2", ++checks_));
  }
  // Returns the messages in the order they were recorded since the effects were last cleared;
  // toasts and other effects are left out.
  std::vector<std::string> hudMessages() {
    std::vector<std::string> out;
    for (auto& e : UiHooks::current().effects())
      if (e.kind == UiEffect::Kind::HudMessage) out.push_back(e.text);
    return out;
  }

  std::vector<std::string> completions_, opened_;
  size_t checks_ = 0;
};

TEST(VersionCompare, VersionsCompareNumberByNumberCaseInsensitively) {
  struct Case {
    const char *server, *local;
    bool newer;
  };
  // "1.10" is later than "1.9" because 10 is greater than 9, although it sorts earlier as text. A
  // missing part counts as zero, so "1.2" equals "1.2.0". Letters are compared without case: "B"
  // equals "b", and "c" comes after "B". An empty server version is never newer.
  const Case cases[] = {{"1.2.1", "1.2.0", true},    {"1.2.0", "1.2.0", false},  {"1.10", "1.9", true},
                        {"1.9", "1.10", false},      {"2.0", "1.99.9", true},    {"1.2", "1.2.0", false},
                        {"1.2.0B", "1.2.0b", false}, {"1.2.0c", "1.2.0B", true}, {"", "1.0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(VKVersionCheck::isNewer(c.server, c.local), c.newer) << c.server << " vs " << c.local;
    // One order for the check and the string helper.
    EXPECT_EQ(StringAdditions::versionStringCompare(c.server, c.local) > 0, c.newer) << c.server;
  }
}

TEST_F(VersionCheckTest, ALaterMinorNumberIsAnUpdate) {
  // Replaces the 1.2.0 from SetUp, so that the result depends on comparing 10 with 9 as numbers.
  platform::Bundle::overrideInfo("CFBundleShortVersionString", "1.9");
  // The older operation name in the reply is handled as an update reply too.
  for (const char* application : {"ClientUpdate2", "ClientUpdate"}) {
    SCOPED_TRACE(application);
    operatorFake.replyXml(updateReply("1.10", "n", "https://127.0.0.1/app.ipa", "", application));
    check(false);
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts()[0].title, "已发现新版本，请更新");
    // Closing the alert also prepares the next pass, which again expects exactly one.
    ASSERT_TRUE(driver.press("以后再说"));
  }
}

TEST_F(VersionCheckTest, AnOptionalUpdateOffersBothButtonsAndItsNotes) {
  operatorFake.replyXml(updateReply("1.2.1", "n", "https://127.0.0.1/app.ipa",
                                    "{\"updateContent\":\"修复问题\"},{\"updateContent\":\"新增功能\"}"));
  // The message is built from the heading and one line for each updateContent, in reply order.
  check(false);
  ASSERT_EQ(driver.alerts().size(), 1u);
  auto alert = driver.alerts()[0];
  EXPECT_EQ(alert.title, "已发现新版本，请更新");
  EXPECT_EQ(alert.message, "更新说明\n修复问题\n新增功能");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"以后再说", "马上更新"}));
  // The completion waits for the user's choice. Postponing still hands it the download address,
  // but nothing is opened.
  EXPECT_TRUE(completions_.empty());
  ASSERT_TRUE(driver.press("以后再说"));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(completions_, std::vector<std::string>{"https://127.0.0.1/app.ipa"});
}

TEST_F(VersionCheckTest, AForcedUpdateHasOnlyUpdateNowWhichOpensTheAddress) {
  // The flag is matched with its case: "y" leaves the single update button, while "Y" is treated
  // as optional and gives two. Pressing the update button has the same effect in both passes: the
  // address is opened once and the completion receives it.
  for (const char* must : {"y", "Y"}) {
    SCOPED_TRACE(must);
    opened_.clear();
    completions_.clear();
    operatorFake.replyXml(updateReply("2.0", must, "https://127.0.0.1/app.ipa", ""));
    check(true);
    ASSERT_EQ(driver.alerts().size(), 1u);
    bool forced = std::string(must) == "y";
    EXPECT_EQ(driver.alerts()[0].buttons.size(), forced ? 1u : 2u);
    EXPECT_EQ(driver.alerts()[0].message, "更新说明");
    ASSERT_TRUE(driver.press("马上更新"));
    EXPECT_EQ(opened_, std::vector<std::string>{"https://127.0.0.1/app.ipa"});
    EXPECT_EQ(completions_, std::vector<std::string>{"https://127.0.0.1/app.ipa"});
    EXPECT_TRUE(driver.alerts().empty());
  }
}

TEST_F(VersionCheckTest, NoUpdateUnreadableOrForeignRepliesFinishWithTheirText) {
  struct Case {
    const char* name;
    std::string reply;
    const char* text;
  };
  // A reply without a summary counts as up to date. A reply for another operation finishes with
  // that reply's own respDesc, or with no text if it has none. Text that cannot be parsed finishes
  // with the network error message.
  const Case cases[] = {
      {"same version", updateReply("1.2.0", "n", "https://x/", ""), "当前已是最新版本!"},
      {"older", updateReply("1.1.9", "n", "https://x/", ""), "当前已是最新版本!"},
      {"no summary", testing::rsp("ClientUpdate2", "0000", "ok"), "当前已是最新版本!"},
      {"other operation", testing::rsp("Other", "0099", "暂不支持该交易"), "暂不支持该交易"},
      {"other operation without respDesc",
       "<Zoral application=\"Other.Rsp\"><respCode>0099</respCode></Zoral>", "(null)"},
      {"unreadable", "<<<", "网络错误，请稍后重试"},
  };
  for (bool showMsg : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (showMsg ? " with messages" : " silent"));
      // The twelve passes share one fixture, so effects and completions left by the previous pass
      // would break the exact comparisons below.
      UiHooks::current().clearEffects();
      completions_.clear();
      operatorFake.replyXml(c.reply);
      check(showMsg);
      EXPECT_EQ(completions_, std::vector<std::string>{c.text});
      // With messages on, a missing text still produces a message, and that message is empty.
      const std::string shown = c.text == std::string("(null)") ? "" : c.text;
      EXPECT_EQ(hudMessages(), showMsg ? std::vector<std::string>{shown} : std::vector<std::string>{});
      EXPECT_TRUE(driver.alerts().empty());
    }
  }
}

TEST_F(VersionCheckTest, ALostConnectionNeverFinishesTheCheck) {
  // The server takes the request and drops the connection. check() returns once the request is
  // counted, so settle() has to run the failure through before an empty completions_ proves
  // anything.
  operatorFake.replyWith([](const std::string&, const std::string&) { return sim::TestReply::drop(); });
  check(true);
  ASSERT_TRUE(settle());
  // The request layer reports the failure; the checker adds no message of its own.
  EXPECT_TRUE(completions_.empty());
  for (const auto& text : hudMessages()) EXPECT_NE(text, "网络错误，请稍后重试");
}

TEST_F(VersionCheckTest, AMissingOrNonWebAddressOpensNothing) {
  // The three cases are no address at all and two schemes that are not web addresses. The opener
  // must not be called for them, yet the button press still finishes the check exactly once.
  for (const char* url : {"", "javascript:alert(1)", "file:///etc/passwd"}) {
    SCOPED_TRACE(url);
    opened_.clear();
    completions_.clear();
    operatorFake.replyXml(updateReply("9.0", "y", url, ""));
    check(false);
    ASSERT_TRUE(driver.press("马上更新"));
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(completions_.size(), 1u);
  }
  // The list is cleared on each pass, so this is the last pass alone: the completion gets the
  // address even though it was refused for opening.
  EXPECT_EQ(completions_, std::vector<std::string>{"file:///etc/passwd"});
}

TEST_F(VersionCheckTest, ASwitchedOffCheckSendsNothing) {
  // The switch is looked up under the request's name, so the entry has to carry this exact key.
  // The check then stops before sending, and its completion is not called either, even with
  // messages on.
  ModelTradeControl::setModelTradeControlData(
      platform::Value::dict({{"ClientUpdate2.Req_1111111111_1111111111",
                              platform::Value::dict({{"status", "1"}, {"reason", "暂停"}})}}));
  bool called = false;
  VKVersionCheck::create()->startCheck(true, [&](const std::optional<std::string>&) { called = true; });
  ASSERT_TRUE(settle());
  EXPECT_TRUE(operatorFake.postedOf("ClientUpdate2").empty());
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace lumo
