/*
 * Drives the UI controls and the screen registry in memory, mostly through a driver that finds
 * controls by outlet name, title or placeholder as a user would. The fixture puts an empty screen
 * in a window, and a test adds its control there before acting on it. Tests compare what the
 * control then holds with what its delegate or targets were told. The registry tests work on
 * static state instead, so they unregister the names they added.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace lumo::platform {
namespace {

using testsupport::UiTest;

// Two wheels of unequal length, so a mix-up of row and component shows. Picks are stored as
// {component, row}, the reverse of the callback's argument order.
class Wheels : public PickerViewDataSource, public PickerViewDelegate {
 public:
  std::vector<std::vector<std::string>> rows{{"北京", "上海"}, {"朝阳", "海淀", "西城"}};
  std::vector<std::pair<int, int>> picked;
  int numberOfComponentsInPickerView(PickerView&) override { return static_cast<int>(rows.size()); }
  int pickerView(PickerView&, int c) override {
    return static_cast<int>(rows[static_cast<size_t>(c)].size());
  }
  std::optional<std::string> pickerView_titleForRow_forComponent(PickerView&, int r, int c) override {
    return rows[static_cast<size_t>(c)][static_cast<size_t>(r)];
  }
  void pickerView_didSelectRow_inComponent(PickerView&, int r, int c) override { picked.push_back({c, r}); }
};

class ControlsTest : public UiTest {
 protected:
  // The base set-up runs first, before the window is shown. Both pointers are members, so screen
  // and window stay alive for the whole test.
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    window = UiDriver::showRoot(screen);
  }
  // Names the view so the driver can find it, puts it on the screen and hands back the same
  // pointer with its concrete type.
  template <class T>
  std::shared_ptr<T> add(std::shared_ptr<T> v, const std::string& name) {
    v->setOutletName(name);
    screen->view().addSubview(v);
    return v;
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<Window> window;
};

TEST_F(ControlsTest, PickerRowsAreChosenThroughTheDelegate) {
  Wheels wheels;
  auto picker = add(std::make_shared<PickerView>(Rect(0, 0, 320, 216)), "area");
  picker->setDataSource(&wheels);
  picker->setDelegate(&wheels);
  picker->selectRow(1, 0, false);  // the program: no delegate call
  EXPECT_TRUE(wheels.picked.empty());
  auto r = driver.pickRow(1, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.detail, "西城");
  // Wheel 1 has three rows, 0 to 2, so row 3 is refused and leaves no entry in picked.
  EXPECT_FALSE(driver.pickRow(1, 3));
  EXPECT_EQ(wheels.picked, (std::vector<std::pair<int, int>>{{1, 2}}));
  EXPECT_EQ(picker->displayText(), "上海 | 西城");
  // Fewer rows after a reload: the selection stays within them.
  wheels.rows[1] = {"浦东"};
  // Row 2 was selected and one row is left, so the selection falls to 0.
  picker->reloadAllComponents();
  EXPECT_EQ(picker->selectedRowInComponent(1), 0);
}

TEST_F(ControlsTest, DatePickerStaysWithinItsBounds) {
  auto dp = add(std::make_shared<DatePicker>(), "date");
  dp->setDatePickerMode(DatePickerMode::Date);
  WallTime day = Clock::wallNow();
  dp->setMinimumDate(day);
  dp->setMaximumDate(day);
  int changes = 0;
  dp->addTarget(ValueChanged, [&](Control&) { ++changes; });
  // With both bounds at the same instant, picks two days either side come back to it.
  for (auto d : {day - std::chrono::hours(48), day + std::chrono::hours(48)}) {
    ASSERT_TRUE(driver.pickDate(d, "date"));
    EXPECT_EQ(dp->date(), day);
  }
  // The second pick leaves the date where it was, yet it still sends ValueChanged: a user's pick
  // is reported even when the bounds undo it.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(dp->displayText(), "2026-01-15");
}

TEST_F(ControlsTest, SmallControlsSendValueChanged) {
  auto sw = add(std::make_shared<Switch>(), "remember");
  auto seg = add(std::make_shared<SegmentedControl>(std::vector<std::string>{"单程", "往返"}), "trip");
  auto step = add(std::make_shared<Stepper>(), "count");
  auto pages = add(std::make_shared<PageControl>(), "pages");
  step->setMaximumValue(2);
  pages->setNumberOfPages(3);
  int changes = 0;
  for (Control* c : std::vector<Control*>{sw.get(), seg.get(), step.get(), pages.get()})
    c->addTarget(ValueChanged, [&](Control&) { ++changes; });

  ASSERT_TRUE(driver.toggle("remember"));
  EXPECT_TRUE(sw->isOn());
  EXPECT_TRUE(seg->userSelectSegment(1));
  EXPECT_EQ(seg->displayText(), "单程 (往返)");
  ASSERT_TRUE(driver.tap("单程"));  // a segment by its title
  EXPECT_EQ(seg->selectedSegmentIndex(), 0);
  EXPECT_TRUE(step->userIncrement());
  EXPECT_TRUE(step->userIncrement());
  EXPECT_FALSE(step->userIncrement());  // at the maximum, no wrapping
  EXPECT_TRUE(pages->userSelectPage(2));
  EXPECT_EQ(pages->displayText(), "○○●");
  // One from the switch, two from the segments, two from the stepper and one from the pages. The
  // refused third increment sends nothing.
  EXPECT_EQ(changes, 6);

  // Disabled controls refuse the driver and keep their value.
  sw->setEnabled(false);
  EXPECT_FALSE(driver.toggle("remember"));
  EXPECT_TRUE(sw->isOn());
  seg->setEnabled(false);
  EXPECT_FALSE(driver.tap("往返"));
  EXPECT_EQ(seg->selectedSegmentIndex(), 0);
}

TEST_F(ControlsTest, ASegmentStandingAsTheScreensTitleIsTappedByItsTitle) {
  auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"买入", "卖出"});
  seg->setSelectedSegmentIndex(0);
  // The control hangs on the navigation item and is never added to the screen's view, so the
  // driver has to search the title view too.
  screen->navigationItem().setTitleView(seg);
  int changes = 0;
  seg->addTarget(ValueChanged, [&](Control&) { ++changes; });
  ASSERT_TRUE(driver.tap("卖出"));
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  EXPECT_EQ(changes, 1);
  seg->setEnabled(false);
  EXPECT_FALSE(driver.tap("买入"));
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
}

TEST_F(ControlsTest, ButtonsShowTheirStateTitles) {
  auto b = add(std::make_shared<Button>(), "agree");
  b->setTitle("同意");
  b->setTitle("已同意", StateSelected);
  b->setImage(Image::named("agree.png"), StateNormal);
  int downs = 0, ups = 0;
  b->addTarget(TouchDown, [&](Control&) { ++downs; });
  b->addTarget(TouchUpInside, [&](Control& c) {
    ++ups;
    c.setSelected(!c.isSelected());
  });
  ASSERT_TRUE(driver.tap("同意"));
  EXPECT_EQ(b->currentTitle(), "已同意");
  EXPECT_EQ(b->currentImage()->name(), "agree.png");  // falls back to the normal state
  // A null target drops the handlers of this event whoever added them. TouchDown is a separate
  // event and keeps its handler, hence two downs but one up after the next tap.
  b->removeTarget(nullptr, TouchUpInside);
  // Tapped by outlet name, since the title changed with the selected state.
  ASSERT_TRUE(driver.tap("agree"));
  EXPECT_EQ(downs, 2);
  EXPECT_EQ(ups, 1);
}

TEST_F(ControlsTest, TouchesGoThroughGesturesControlsAndTheResponderChain) {
  // A shade that handles its own touches (as a cover view does) holding a panel with a label
  // and a button; the panel has a tap gesture.
  struct Shade : View {
    int touches = 0;
    // Counts touches that reach the shade, which shows whether something above it took the tap
    // first.
    void touchesEnded() override { ++touches; }
  };
  auto shade = add(std::make_shared<Shade>(), "shade");
  auto panel = std::make_shared<View>();
  auto caption = std::make_shared<Label>();
  caption->setText("说明");
  auto ok = std::make_shared<Button>();
  ok->setTitle("好");
  int gestures = 0, presses = 0;
  ok->addTarget(TouchUpInside, [&](Control&) { ++presses; });
  panel->addSubview(caption);
  panel->addSubview(ok);
  shade->addSubview(panel);
  auto plain = std::make_shared<Label>();
  plain->setText("背景");
  shade->addSubview(plain);

  ASSERT_TRUE(driver.tap("背景"));  // a label takes no touches: the shade beneath gets them
  EXPECT_EQ(shade->touches, 1);
  panel->addTapHandler([&](View&) { ++gestures; });
  ASSERT_TRUE(driver.tap("说明"));  // inside the panel: its gesture, no touches for the shade
  EXPECT_EQ(gestures, 1);
  EXPECT_EQ(shade->touches, 1);
  ASSERT_TRUE(driver.tap("好"));  // a control keeps its touch from the gesture
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(gestures, 1);
  auto words = std::make_shared<TextView>();
  words->setOutletName("words");
  panel->addSubview(words);
  ASSERT_TRUE(driver.tap("words"));  // an editable text area too: its editing starts
  EXPECT_TRUE(words->isFirstResponder());
  EXPECT_EQ(gestures, 1);
  words->resignFirstResponder();
  words->setEditable(false);
  ASSERT_TRUE(driver.tap("words"));  // a text only shown is the panel's like a label
  EXPECT_EQ(gestures, 2);
}

TEST_F(ControlsTest, PagingScrollViewSnapsToPages) {
  struct Events : ScrollViewDelegate {
    std::vector<std::string> seen;
    void scrollViewWillBeginDragging(ScrollView&) override { seen.push_back("begin"); }
    void scrollViewDidEndDragging(ScrollView&, bool d) override { seen.push_back(d ? "end+" : "end"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { seen.push_back("stop"); }
  } events;
  auto sv = add(std::make_shared<ScrollView>(Rect(0, 0, 320, 150)), "banner");
  // Three pages of 320, so the offsets to rest on are 0, 320 and 640.
  sv->setContentSize({960, 150});
  sv->setPagingEnabled(true);
  sv->setDelegate(&events);
  ASSERT_TRUE(driver.drag("banner", 200, 0, true));
  // 200 is nearer to 320 than to 0, so the drag settles on the second page.
  EXPECT_EQ(sv->contentOffset().x, 320);
  ASSERT_TRUE(driver.drag("banner", 900, 0, true));
  // 320 + 900 is far past the end; the offset stops at 960 - 320 = 640.
  EXPECT_EQ(sv->contentOffset().x, 640);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"begin", "end+", "stop", "begin", "end+", "stop"}));
}

TEST_F(ControlsTest, SearchBarTypingGoesThroughItsDelegate) {
  struct Search : SearchBarDelegate {
    std::vector<std::string> texts;
    int searches = 0;
    bool searchBar_shouldChangeTextInRange_replacementText(SearchBar&, TextRange,
                                                           const std::string& s) override {
      // Refusing the space keeps it out of the text and also out of textDidChange, so "b j" gives
      // "b" and then "bj". The newline acts as the search button.
      return s != " ";
    }
    void searchBar_textDidChange(SearchBar&, const std::string& t) override { texts.push_back(t); }
    void searchBarSearchButtonClicked(SearchBar&) override { ++searches; }
  } search;
  auto bar = add(std::make_shared<SearchBar>(), "station");
  bar->setDelegate(&search);
  bar->setPlaceholder("输入车站");
  ASSERT_TRUE(driver.type("输入车站", "b j\n"));
  EXPECT_EQ(bar->text(), "bj");
  EXPECT_EQ(search.texts, (std::vector<std::string>{"b", "bj"}));
  EXPECT_EQ(search.searches, 1);
}

TEST_F(ControlsTest, RegistryCreatesScreensAndHandsTheirInputs) {
  // Implementing MenuItemReceiver is what makes the registry report that this screen accepts a
  // menu item; nothing is declared at registration.
  struct Menu : ViewController, MenuItemReceiver {
    Value item;
    void setMenuItem(const Value& v) override { item = v; }
  };
  ScreenRegistry::add<Menu>("MenuScreen");
  ScreenRegistry::add<ViewController>("PlainScreen");
  EXPECT_TRUE(ScreenRegistry::acceptsMenuItem("MenuScreen"));
  EXPECT_FALSE(ScreenRegistry::acceptsRootUrl("MenuScreen"));
  EXPECT_FALSE(ScreenRegistry::acceptsMenuItem("PlainScreen"));
  auto vc = ScreenRegistry::create("MenuScreen", Value::dict({{"name", "话费充值"}}), "http://x");
  ASSERT_TRUE(vc);
  // The cast holds because the factory under this name makes a Menu.
  EXPECT_EQ(static_cast<Menu&>(*vc).item.getString("name"), "话费充值");
  // A screen that takes no inputs is still created when some are passed.
  EXPECT_TRUE(ScreenRegistry::create("PlainScreen", Value::dict({{"a", 1}}), "u"));
  EXPECT_FALSE(ScreenRegistry::create("Nope"));
  // The registry outlives the test, so names left here would be seen by later ones.
  ScreenRegistry::unregisterScreen("MenuScreen");
  ScreenRegistry::unregisterScreen("PlainScreen");
}

// A registrar left for later runs once: when a name it may hold is first missed, the list is
// asked for, or a screen is registered or removed directly (which so wins over it).
TEST_F(ControlsTest, RegistrarsLeftForLaterRunOnTheFirstMiss) {
  int runs = 0;
  ScreenRegistry::add<ViewController>("EarlyScreen");
  // The registrar captures a local by reference, so it has to run before this test ends.
  ScreenRegistry::registerLater([&] {
    ++runs;
    ScreenRegistry::add<ViewController>("LateScreen");
    // This factory returns null, so whether create gives a screen tells which registration is in
    // force.
    ScreenRegistry::registerScreen("EarlyScreen", [] { return nullptr; });  // queued after: wins
    ScreenRegistry::registerScreen("KeptScreen", [] { return nullptr; });
    ScreenRegistry::registerScreen("RemovedScreen", [] { return nullptr; });
  });
  EXPECT_TRUE(ScreenRegistry::contains("EarlyScreen"));  // a hit runs nothing
  EXPECT_EQ(runs, 0);
  // Registering directly runs the waiting registrar first, so this factory replaces its null one.
  // The last argument declares that the screen accepts a menu item, as checked below.
  ScreenRegistry::registerScreen("KeptScreen", [] { return std::make_shared<ViewController>(); }, true);
  ScreenRegistry::unregisterScreen("RemovedScreen");
  EXPECT_TRUE(ScreenRegistry::create("LateScreen"));
  EXPECT_EQ(runs, 1);
  // The name is still registered, but the later null factory has replaced the first one.
  EXPECT_FALSE(ScreenRegistry::create("EarlyScreen"));
  EXPECT_TRUE(ScreenRegistry::create("KeptScreen"));
  EXPECT_TRUE(ScreenRegistry::acceptsMenuItem("KeptScreen"));
  EXPECT_FALSE(ScreenRegistry::contains("RemovedScreen"));
  EXPECT_FALSE(ScreenRegistry::contains("Nope"));
  ScreenRegistry::registerLater([&] { ++runs; });
  // Called for its effect: asking for the list runs the second registrar, taking runs from 1 to 2.
  ScreenRegistry::names();
  EXPECT_EQ(runs, 2);
  for (const char* name : {"EarlyScreen", "LateScreen", "KeptScreen"}) ScreenRegistry::unregisterScreen(name);
}

}  // namespace
}  // namespace lumo::platform
