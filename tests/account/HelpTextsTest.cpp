// The help text table refresh: merged record by record, the version and phone kept, and a reply
// that is not a list of whole records dropped as a whole.
#include "platform/core/UserDefaults.h"
#include "shell/HelpTexts.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::UserDefaults;
using platform::Value;

class HelpTextsTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    UserDefaults::standard().set("HelpInfoList", Value::dict({{"old", "旧"}, {"jifen", "旧积分"}}));
    UserDefaults::standard().set("HelpInfoListVersion", "1.0.0");
    UserDefaults::standard().set("HelpInfoListPhone", "400-1");
  }
  static Value reply(Value bean, Value summary = Value::dict({{"version", "1.1.0"}, {"appPhone", "400-2"}})) {
    return Value::dict({{"resultBean", std::move(bean)}, {"summary", std::move(summary)}});
  }
};

TEST_F(HelpTextsTest, MergesWholeRepliesAndDropsBrokenOnes) {
  EXPECT_EQ(HelpTexts::request()["instrVersion"].asString(), "1.0.0");
  struct Case {
    const char* name;
    Value reply;
    bool applied;
  };
  const Case cases[] = {
      {"a record without its text", reply(Value::array({Value::dict({{"instrCode", "jifen"}})})), false},
      {"a record that is no record", reply(Value::array({Value("jifen")})), false},
      {"a list that is a text", reply(Value("jifen")), false},
      {"a lone record instead of a list",
       reply(Value::dict({{"instrCode", "jifen"}, {"instrContent", "新积分"}})), false},
      {"whole records",
       reply(Value::array({Value::dict({{"instrCode", "jifen"}, {"instrContent", "新积分"}})})), true},
  };
  for (const auto& c : cases) {
    HelpTexts::store(c.reply);
    const Value table = UserDefaults::standard().dictionary("HelpInfoList");
    EXPECT_EQ(table.getString("jifen"), c.applied ? "新积分" : "旧积分") << c.name;
    EXPECT_EQ(table.getString("old"), "旧") << c.name;
    EXPECT_EQ(UserDefaults::standard().string("HelpInfoListVersion"), c.applied ? "1.1.0" : "1.0.0")
        << c.name;
    EXPECT_EQ(UserDefaults::standard().string("HelpInfoListPhone"), c.applied ? "400-2" : "400-1") << c.name;
  }
  // A reply without a version forgets the stored one; an empty phone keeps the stored one.
  HelpTexts::store(reply(Value::array(), Value::dict({{"appPhone", ""}})));
  EXPECT_FALSE(UserDefaults::standard().object("HelpInfoListVersion").isString());
  EXPECT_EQ(UserDefaults::standard().string("HelpInfoListPhone"), "400-2");
  EXPECT_EQ(HelpTexts::request()["instrVersion"].asString(), "0.0.0");
}

}  // namespace
}  // namespace lumo
