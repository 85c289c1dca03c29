// The date fields of the gift-card records form and of the gift packet search: each takes its
// day from the date panel (the picker with its done and cancel bar) that comes where the keyboard
// would while the field is edited, and never from typed keys.
#include <functional>

#include "foundation/services/DateText.h"
#include "mall/gift/GiftSearchVC.h"
#include "services/giftcard/ShoppingCardRecordViewController.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

class DateFieldsTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
  }
  platform::TextField& field(const std::string& name) {
    auto* f = driver.findAs<platform::TextField>(name);
    EXPECT_NE(f, nullptr) << name;
    return *f;
  }
};

TEST_F(DateFieldsTest, EachDateFieldTakesItsDayFromItsPanelOnly) {
  struct Case {
    std::function<platform::ViewControllerRef()> screen;
    const char* edited;
    const char* other;
  };
  auto records = [] { return std::make_shared<ShoppingCardRecordViewController>(); };
  auto gifts = [] { return std::make_shared<GiftSearchVC>(); };
  const Case cases[] = {{records, "startDate", "endDate"},
                        {records, "endDate", "startDate"},
                        {gifts, "txtFeildStartDate", "txtFeildEndDate"},
                        {gifts, "txtFeildEndDate", "txtFeildStartDate"}};
  const auto day = *DateText::parse("2026-12-01 12:00", "yyyy-MM-dd HH:mm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edited);
    showInStack(c.screen());
    idle();
    const std::string before = field(c.edited).text(), other = field(c.other).text();

    // Editing brings the panel: the bar above the picker, listed with the screen.
    ASSERT_TRUE(driver.tap(c.edited));
    ASSERT_TRUE(field(c.edited).isEditing());
    const std::string screen = driver.screenText();
    EXPECT_NE(screen.find(std::string("-- panel for ") + c.edited +
                          ":\n  toolbar accessoryView: [取消] [完成]\n"
                          "  datepicker customInput: "),
              std::string::npos)
        << screen;

    // Typed keys do not reach the field; the refusal says where its value comes from.
    auto typed = driver.type(c.edited, "2026-12-01");
    EXPECT_FALSE(typed.ok);
    EXPECT_NE(typed.error.find("takes its value from its date panel"), std::string::npos) << typed.error;
    EXPECT_EQ(field(c.edited).text(), before);

    // Cancel: the wheel turned, the field left as it was, the panel gone.
    ASSERT_TRUE(driver.pickDate(day));
    ASSERT_TRUE(driver.tap("取消"));
    EXPECT_EQ(field(c.edited).text(), before);
    EXPECT_FALSE(field(c.edited).isEditing());
    EXPECT_EQ(driver.screenText().find("-- panel"), std::string::npos);

    // Done: the picked day lands in the field being edited, and only there.
    ASSERT_TRUE(driver.tap(c.edited));
    ASSERT_TRUE(driver.pickDate(day));
    ASSERT_TRUE(driver.tap("完成"));
    EXPECT_EQ(field(c.edited).text(), "2026-12-01");
    EXPECT_EQ(field(c.other).text(), other);
    EXPECT_FALSE(field(c.edited).isEditing());
    EXPECT_EQ(driver.screenText().find("-- panel"), std::string::npos);
  }
}

}  // namespace
}  // namespace lumo
