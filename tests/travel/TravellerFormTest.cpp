// The traveller form's ID type chooser: a sheet holding a picker of the types offered, reachable
// by a finger while the sheet covers the form; its button puts the chosen type into the field.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/UiState.h"
#include "support/AppTest.h"
#include "travel/passengers/TrainPassengerAddViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class TravellerFormTest : public testing::AppTest {
 protected:
  // The form pushed over the passenger list's place, as the pickers open it.
  std::shared_ptr<TrainPassengerAddViewController> open(Value traveller = Value()) {
    auto form = std::make_shared<TrainPassengerAddViewController>();
    form->passengerInfo = std::move(traveller);
    auto below = std::make_shared<LumoViewController>();
    showInStack(below);
    below->navigationController()->pushViewController(form, false);
    idle();
    return form;
  }
  static ActionSheet* sheet() {
    auto& sheets = UiState::get().sheets;
    return sheets.empty() ? nullptr : sheets.back().get();
  }
};

TEST_F(TravellerFormTest, TheChooserSheetHoldsThePickerAndItsButtonTakesTheChoice) {
  auto form = open();
  EXPECT_EQ(form->pidType()->text(), "二代身份证");
  ASSERT_TRUE(driver.tap("pidTypeBtn").ok);
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->title(), "请选择证件类型");
  EXPECT_EQ(sheet()->tag(), TrainPassengerAddViewController::kPidTypeSheetTag);
  EXPECT_EQ(sheet()->buttonTitles(), std::vector<std::string>{"确认"});
  auto* picker = dynamic_cast<PickerView*>(driver.firstOfKind("picker"));
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->superview(), sheet());
  EXPECT_EQ(picker->frame().y(), 100);
  EXPECT_EQ(picker->numberOfRowsInComponent(0), 1);
  EXPECT_EQ(picker->titleForRow(0, 0), "二代身份证");
  EXPECT_NE(ScreenRenderer::render().find("pidTypePickView"), std::string::npos) << ScreenRenderer::render();
  // The sheet covers the form, not the picker it holds.
  EXPECT_TRUE(driver.pickRow(0, 0).ok);
  EXPECT_FALSE(driver.tap("saveBtn").ok);
  ASSERT_TRUE(driver.press("确认").ok);
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_EQ(form->pickerSelectedIndex(), 0);
  EXPECT_EQ(form->pidType()->text(), "二代身份证");
}

// A traveller of a type not offered shows it until the chooser gives one of the offered types.
TEST_F(TravellerFormTest, ATypeNotOfferedIsShownUntilChosenAgain) {
  auto form = open(Value::dict({{"CID", "7"}, {"CNAME", "王小明"}, {"PIDTYPE", "护照"}, {"SEX", "女"}}));
  EXPECT_EQ(form->pidType()->text(), "护照");
  EXPECT_EQ(form->pickerSelectedIndex(), 0);
  EXPECT_FALSE(form->isMale());
  ASSERT_TRUE(driver.tap("pidTypeBtn").ok);
  ASSERT_TRUE(driver.press("确认").ok);
  EXPECT_EQ(form->pidType()->text(), "二代身份证");
}

TEST_F(TravellerFormTest, TheSexShownIsSentAndOnlyTheFirstEmptyFieldIsTold) {
  useOperatorLoggedIn();
  operatorFake.reply("SaveLinkManInfo", R"({"respCode":"0000","respDesc":"保存成功"})");
  operatorFake.reply("UpdateLinkManInfo", R"({"respCode":"0000","respDesc":"修改成功"})");
  const Value woman = Value::dict({{"CID", "7"},
                                   {"CNAME", "李四"},
                                   {"SEX", "女"},
                                   {"PIDTYPE", "二代身份证"},
                                   {"PID", "11010119900307123X"},
                                   {"MOBILENO", "13900000000"}});
  struct Case {
    Value traveller;
    const char* operation;
    const char* sex;
    const char* told;
  } cases[] = {{Value(), "SaveLinkManInfo", "男", "保存成功"},
               {woman, "UpdateLinkManInfo", "女", "修改成功"}};
  for (const auto& c : cases) {
    auto form = open(c.traveller);
    if (c.traveller.isNull()) {
      ASSERT_TRUE(driver.tap("saveBtn").ok);
      EXPECT_EQ(shortMessages().back(), "请输入姓名") << "the name's placeholder, not the phone's";
      ASSERT_TRUE(driver.type("name", "张三").ok);
      ASSERT_TRUE(driver.type("pid", "11010119900307123X").ok);
      ASSERT_TRUE(driver.type("mobileNo", "13800000000").ok);
    }
    ASSERT_TRUE(driver.tap("saveBtn").ok);
    idle();
    const auto sent = operatorFake.postedTexts(c.operation);
    ASSERT_EQ(sent.size(), 1u) << c.operation;
    EXPECT_NE(sent[0].find(c.sex), std::string::npos) << sent[0];
    // The server's words are shown, and the form closes a second later.
    const auto shown = driver.overlays();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& o) {
      return o.find(c.told) != std::string::npos;
    })) << c.operation;
    auto* nav = form->navigationController();
    ASSERT_NE(nav, nullptr);
    driver.advance(0.9);
    EXPECT_EQ(nav->topViewController(), form.get()) << c.operation;
    driver.advance(0.2);
    EXPECT_NE(nav->topViewController(), form.get()) << c.operation;
  }
}

// A reply under another operation's name ends the save like any other: the form can save again.
TEST_F(TravellerFormTest, AReplyUnderAnotherNameLetsTheFormSaveAgain) {
  useOperatorLoggedIn();
  operatorFake.replyWith([](const std::string&, const std::string&) {
    return sim::TestReply::xml(
        testing::rspXml("GetHistoryLinkManInfo", R"({"respCode":"0000","resultBean":[]})"));
  });
  open();
  ASSERT_TRUE(driver.type("name", "张三").ok);
  ASSERT_TRUE(driver.type("pid", "11010119900307123X").ok);
  ASSERT_TRUE(driver.type("mobileNo", "13800000000").ok);
  for (size_t taps = 1; taps <= 2; ++taps) {
    ASSERT_TRUE(driver.tap("saveBtn").ok);
    idle();
    EXPECT_EQ(operatorFake.postedTexts("SaveLinkManInfo").size(), taps);
  }
}

}  // namespace
}  // namespace lumo
