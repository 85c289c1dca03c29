// List and date pickers over the shade: row order, preselection, what Done reports, the panel's
// positions and the shade touch.
#include <gtest/gtest.h>

#include "platform/ui/UI.h"
#include "shell/lists/CustomPickerView.h"
#include "shell/lists/DatePickerView.h"
#include "shell/lists/PickerShadowView.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class ListDelegate : public CustomPickerViewDelegate {
 public:
  Value source;
  std::optional<bool> increase;
  std::optional<std::string> preselect;
  std::vector<std::string> keys;
  std::vector<Value> values;
  int cancels = 0;

  std::string customPickerViewTitle(CustomPickerView&) override { return "付款事由"; }
  Value customPickerSourceArray(CustomPickerView&) override { return source; }
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return increase; }
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override {
    return preselect;
  }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& k,
                                    const std::vector<Value>& v) override {
    keys = k;
    values = v;
  }
  void customPickerViewHide(CustomPickerView&) override { ++cancels; }
};

// A delegate of both kinds.
class BothDelegate : public ListDelegate, public DatePickerViewViewDelegate {
 public:
  std::optional<WallTime> min, max;
  std::optional<WallTime> chosen;
  int hides = 0;
  void datePickerView(DatePickerView&, WallTime d) override { chosen = d; }
  std::optional<WallTime> datePickerViewMinDate(DatePickerView&) override { return min; }
  std::optional<WallTime> datePickerViewMaxDate(DatePickerView&) override { return max; }
  void datePickerViewHide(View&) override { ++hides; }
};

std::vector<std::string> rows(CustomPickerView& picker, int component = 0) {
  std::vector<std::string> out;
  for (int r = 0; r < picker.pickerView().numberOfRowsInComponent(component); ++r)
    out.push_back(picker.pickerView().titleForRow(r, component));
  return out;
}

class Pickers : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    window = std::make_shared<Window>(Rect(0, 0, 320, 568));
    window->makeKeyAndVisible();
    shade = std::make_shared<PickerShadowView>(Rect(0, 0, 320, 568));
    window->addSubview(shade);
    delegate.source = Value::array({Value::dict({{"3", "C"}, {"1", "A"}, {"2", "B"}})});
  }
  CustomPickerView& showList() {
    shade->setDelegate(&delegate);
    shade->setPickerType(0);
    shade->setAnimationType(1);
    shade->showContentView(true);
    return *dynamic_cast<CustomPickerView*>(shade->contentView().get());
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<PickerShadowView> shade;
  BothDelegate delegate;
};

TEST_F(Pickers, RowsFollowTheNumericOrderOfTheirKeys) {
  struct Case {
    std::optional<bool> increase;
    std::vector<std::string> rows;
  };
  for (const auto& c :
       {Case{std::nullopt, {"A", "B", "C"}}, Case{true, {"A", "B", "C"}}, Case{false, {"C", "B", "A"}}}) {
    delegate.increase = c.increase;
    auto& picker = showList();
    EXPECT_EQ(rows(picker), c.rows);
    EXPECT_EQ(picker.navigationBar().topItem()->title(), "付款事由");
  }
  // Numeric, not textual: 10 after 9.
  delegate.increase = true;
  delegate.source = Value::array({Value::dict({{"10", "ten"}, {"9", "nine"}, {"100", "hundred"}})});
  EXPECT_EQ(rows(showList()), (std::vector<std::string>{"nine", "ten", "hundred"}));
}

TEST_F(Pickers, PreselectionAndDone) {
  struct Case {
    std::optional<std::string> preselect;
    std::string key;
    std::string value;
  };
  for (const auto& c :
       {Case{"2", "2", "B"}, Case{"", "1", "A"}, Case{"7", "1", "A"}, Case{std::nullopt, "1", "A"}}) {
    delegate.preselect = c.preselect;
    auto& picker = showList();
    picker.done();
    ASSERT_EQ(delegate.keys.size(), 1u);
    EXPECT_EQ(delegate.keys[0], c.key);
    EXPECT_EQ(delegate.values[0], Value(c.value));
  }
}

TEST_F(Pickers, TwoWheelsAndRecordRowsThroughTheDriver) {
  delegate.source = Value::array({Value::dict({{"1", Value::dict({{"name", "电费"}, {"code", "04"}})}}),
                                  Value::dict({{"5", "五"}, {"6", "六"}})});
  showList();
  UiDriver driver;
  ASSERT_TRUE(driver.pickRow(1, 1));
  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("Done")));
  EXPECT_EQ(delegate.keys, (std::vector<std::string>{"1", "6"}));
  EXPECT_EQ(delegate.values[0]["code"], Value("04"));  // the whole record
  EXPECT_EQ(delegate.values[1], Value("六"));
  auto& picker = *dynamic_cast<CustomPickerView*>(shade->contentView().get());
  EXPECT_EQ(picker.pickerView().titleForRow(0, 0), "电费");
  ASSERT_TRUE(driver.tapBarItem(*driver.findBarItem("Cancel")));
  EXPECT_EQ(delegate.cancels, 1);
}

TEST_F(Pickers, PanelSlidesBetweenItsPlaces) {
  auto& picker = showList();
  EXPECT_EQ(picker.frame(), Rect(0, 568 - 260, 320, 260));
  EXPECT_EQ(shade->alpha(), 1);
  shade->showContentView(false);
  EXPECT_EQ(picker.frame().y(), 568);
  EXPECT_EQ(shade->alpha(), 0);
  shade->setAnimationType(0);
  shade->showContentView(true);
  EXPECT_EQ(picker.frame().y(), 0);
  shade->showContentView(false);
  EXPECT_EQ(picker.frame().y(), -260);
  // A new picker put below the bottom edge slides up by its full height.
  shade->setPickerType(0);
  shade->setAnimationType(1);
  EXPECT_EQ(shade->contentView()->frame().y(), 568);
}

TEST_F(Pickers, ShadeTouchHidesAndTellsDateDelegates) {
  // A list picker whose delegate also serves dates hears the touch; a plain list delegate does not.
  showList();
  shade->tap();
  EXPECT_EQ(shade->alpha(), 0);
  EXPECT_EQ(delegate.hides, 1);

  ListDelegate plain;
  plain.source = delegate.source;
  shade->setDelegate(&plain);
  shade->setPickerType(0);
  shade->showContentView(true);
  shade->tap();
  EXPECT_EQ(shade->alpha(), 0);
  EXPECT_EQ(delegate.hides, 1);

  // A touch on the panel itself does not hide it.
  shade->setDelegate(&delegate);
  shade->setPickerType(1);
  shade->showContentView(true);
  shade->contentView()->tap();
  EXPECT_EQ(shade->alpha(), 1);
  shade->tap();
  EXPECT_EQ(delegate.hides, 2);
}

TEST_F(Pickers, DatePickerKeepsToItsBounds) {
  const WallTime day = WallTime(std::chrono::seconds(1768444200));
  delegate.min = day;
  delegate.max = day;
  shade->setDelegate(&delegate);
  shade->setPickerType(1);
  auto* picker = dynamic_cast<DatePickerView*>(shade->contentView().get());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->datePickerView().datePickerMode(), DatePickerMode::Date);
  EXPECT_EQ(picker->navigationBar().topItem()->title(), "时间");
  picker->datePickerView().userSetDate(day + std::chrono::hours(24 * 3));
  picker->done();
  ASSERT_TRUE(delegate.chosen);
  EXPECT_EQ(*delegate.chosen, day);
  picker->cancel();
  EXPECT_EQ(delegate.hides, 1);

  shade->setPickerType(2);
  picker = dynamic_cast<DatePickerView*>(shade->contentView().get());
  EXPECT_EQ(picker->datePickerView().datePickerMode(), DatePickerMode::DateAndTime);
}

TEST_F(Pickers, DelegateWithoutAnswersStillWorks) {
  class Minimal : public CustomPickerViewDelegate {
   public:
    std::string customPickerViewTitle(CustomPickerView&) override { return "t"; }
    Value customPickerSourceArray(CustomPickerView&) override {
      return Value::array({Value::dict({{"b", "x"}, {"2", "y"}}), Value::dict()});
    }
  } minimal;
  shade->setDelegate(&minimal);
  shade->setPickerType(0);
  auto& picker = *dynamic_cast<CustomPickerView*>(shade->contentView().get());
  EXPECT_EQ(rows(picker), (std::vector<std::string>{"x", "y"}));  // "b" counts as 0
  picker.done();                                                  // the delegate lacks Done: nothing happens
  picker.cancel();
  EXPECT_EQ(shade->alpha(), 1);
}

}  // namespace
}  // namespace lumo
