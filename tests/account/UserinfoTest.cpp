// The identity screen: masked forms by length, person and enterprise panels, and the screen
// closing itself without an identity.
#include "account/UserinfoViewController.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

class UserinfoTest : public testing::AppTest {
 protected:
  // The record is stored before the screen is built, because the screen reads its identity from
  // ModelUserInfo. A plain controller goes underneath first, so a screen that closes itself has
  // something to return to. view() forces the layout to load, and runUntilIdle() lets queued work
  // finish before labels are read.
  std::shared_ptr<UserinfoViewController> open(const Value& record) {
    ModelUserInfo::setUserInfoDic(record);
    showInStack(std::make_shared<platform::ViewController>());
    auto screen = std::make_shared<UserinfoViewController>();
    driver.topNavigationController()->pushViewController(screen, false);
    screen->view();
    driver.runUntilIdle();
    return screen;
  }
};

TEST_F(UserinfoTest, NumbersAreMaskedByLength) {
  struct Case {
    const char* number;
    const char* shown;
  };
  // The three longest samples keep four leading and two trailing characters around a fixed six
  // stars, so 18 characters come out as 12. Nine characters give 3 + 7 stars + 2, eight give 2 + 4
  // + 2, six give four stars and the last two, and five stay readable.
  const Case cases[] = {{"11010519900101001X", "1101******1X"},
                        {"110105900101001", "1101******01"},
                        {"1234567890", "1234******90"},
                        {"123456789", "123*******89"},
                        {"12345678", "12****78"},
                        {"123456", "****56"},
                        {"12345", "12345"},
                        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(UserinfoViewController::maskedNumber(c.number), c.shown) << c.number;
}

TEST_F(UserinfoTest, PersonAndEnterpriseRecordsAndNoRecord) {
  auto person = open(Value::dict({{"mobileNo", "13800138000"}, {"userType", "00"}, {"realName", "林演示"},
                                  {"certType", "02"}, {"certPid", "11010519900101001X"}}));
  EXPECT_EQ(person->title(), "实名认证");
  EXPECT_EQ(person->usrNameLabel()->text(), "林演示");
  EXPECT_EQ(person->usrCardTypeLabel()->text(), "企业机构代码证");
  EXPECT_EQ(person->usrCardNoLabel()->text(), "1101******1X");
  EXPECT_EQ(person->orgView()->superview(), nullptr);

  auto unknownType = open(Value::dict({{"mobileNo", "1"}, {"userType", "00"}, {"certType", "09"}, {"certPid", "x"}}));
  EXPECT_EQ(unknownType->usrCardTypeLabel()->text(), "身份证");  // the layout's own text

  // Eight characters become two, four stars and two. The five-character name takes 15 bytes in
  // UTF-8 yet stays whole, so length has to be counted in characters, not bytes.
  for (auto [name, shown] : {std::pair{"演示科技有限公司", "演示****公司"}, std::pair{"五字公司名", "五字公司名"}}) {
    auto org = open(Value::dict({{"mobileNo", "1"}, {"userType", "01"}, {"realName", name}, {"certPid", "123456789"}}));
    EXPECT_NE(org->orgView()->superview(), nullptr);
    EXPECT_EQ(org->orgNameLabel()->text(), shown);
    EXPECT_EQ(org->orgCodeLabel()->text(), "123*******89");
  }

  // The returned pointer keeps the closed screen alive, so comparing its address with the top
  // screen stays meaningful.
  auto nobody = open(Value::dict());
  EXPECT_NE(driver.topScreen(), nobody.get());
}

}  // namespace
}  // namespace lumo
