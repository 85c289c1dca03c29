// The train search screens' look, on a 4-inch and a 3.5-inch screen: the two panel pictures behind
// the fields, the date panel that slides in from below the screen and out again, and the station
// picker's background.
#include <vector>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/services/DateText.h"
#include "platform/core/Device.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTest.h"
#include "travel/train/TrainCityHistory.h"
#include "travel/train/TrainNumberListViewController.h"
#include "travel/train/TrainViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class TrainSearchScreenTest : public testing::AppTest {
 protected:
  // The base set-up has to come first, as the operator is logged in on the environment it
  // prepares.
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
  }
  // The animations recorded since `mark`, as "duration curve".
  static std::vector<std::string> animationsSince(uint64_t mark) {
    // Other kinds of events can lie between the marks, so only the animations are kept, in the
    // order they were recorded.
    std::vector<std::string> out;
    for (const auto& e : EventRecorder::since(mark))
      if (e.kind == "animation") out.push_back(e.detail);
    return out;
  }
};

TEST_F(TrainSearchScreenTest, PanelPicturesDatePanelSlideAndStationBackground) {
  // Each case pairs one of the two screen classes with one screen height. The hidden position is
  // the height less 65 and the shown one lies 250 above it: 568 gives 503 and 253, 480 gives 415
  // and 165. A missing pickerBackground means the picker has no background colour set.
  struct Case {
    bool searchScreen;
    double screenHeight, shownY, hiddenY;
    const char* stationBackground;
    std::optional<Color> pickerBackground;
  };
  const Case cases[] = {{false, 568, 253, 503, "iphone5_bj", Color::white()},
                        {true, 480, 165, 415, "iphone4_bj.png", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screenHeight);
    // Only the height changes; the other device values are carried over. The override comes before
    // the screen is created, so that its layout is worked out for the new height.
    DeviceValues device = Device::values();
    device.screenHeight = c.screenHeight;
    Device::override(device);
    auto screen = c.searchScreen ? std::make_shared<TrainSearchViewController>()
                                 : std::make_shared<TrainViewController>();
    showInStack(screen);
    idle();

    std::vector<Rect> panels;
    // The pictures are picked out by type and image name, so other subviews don't matter. Their
    // frames are collected in subview order, and the comparison below therefore fixes their number
    // and their order as well as their places.
    for (const auto& v : screen->view().subviews())
      if (auto* picture = dynamic_cast<ImageView*>(v.get());
          picture && picture->image() && picture->image()->name() == "v2_label_bg.png") {
        EXPECT_TRUE(picture->image()->found());
        EXPECT_EQ(picture->image()->leftCap(), 5);
        EXPECT_EQ(picture->image()->topCap(), 5);
        panels.push_back(picture->frame());
      }
    EXPECT_EQ(panels, (std::vector<Rect>{Rect(10, 10, 300, 80), Rect(10, 100, 300, 120)}));

    // Out of view: below the screen and transparent; nothing of it can be turned or tapped.
    auto* panel = screen->view().findOutlet("dateView");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame(), Rect(0, c.hiddenY, 320, 480));
    EXPECT_EQ(panel->alpha(), 0);
    // The same date is tried twice: picking it must fail while the panel is hidden and succeed
    // once the panel has slid in.
    const WallTime tomorrow = GlobalInfo::theDateRelativeTodayWithInterval(1);
    EXPECT_FALSE(driver.pickDate(tomorrow));

    // The mark is taken right before the tap, so the comparison with a one-element list proves
    // that the tap starts exactly one animation.
    uint64_t mark = EventRecorder::mark();
    ASSERT_TRUE(driver.tap("outdateValue"));
    EXPECT_EQ(panel->frame(), Rect(0, c.shownY, 320, 480));
    EXPECT_EQ(panel->alpha(), 1);
    EXPECT_EQ(animationsSince(mark), std::vector<std::string>{"0.500000 s ease-in-out"});
    auto* picker = dynamic_cast<DatePicker*>(panel->findOutlet("datePicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->backgroundColor(), c.pickerBackground);
    // With the panel open and no date picked yet, nothing on the screen may read 明天 (tomorrow).
    EXPECT_EQ(driver.find("明天"), nullptr);

    ASSERT_TRUE(driver.pickDate(tomorrow));
    // A fresh mark after the pick leaves out whatever turning the picker records; only the slide
    // out after 确定 (confirm) is counted.
    mark = EventRecorder::mark();
    ASSERT_TRUE(driver.tap("确定"));
    // A result of 0 from rfind with position 0 means "starts with". Only the date is compared
    // because the field goes on with the weekday after it.
    EXPECT_EQ(driver.findAs<TextField>("outdateValue")
                  ->text()
                  .rfind(GlobalInfo::getStringWithDate(tomorrow, std::string("-")), 0),
              0u);
    EXPECT_EQ(panel->frame(), Rect(0, c.hiddenY, 320, 480));
    EXPECT_EQ(panel->alpha(), 0);
    EXPECT_EQ(animationsSince(mark), std::vector<std::string>{"0.500000 s ease-in-out"});

    ASSERT_TRUE(driver.tap("outcityValue"));
    auto* stations = driver.topScreen();
    ASSERT_EQ(stations->className(), "TrainStationListViewController");
    ASSERT_NE(stations->view().backgroundPattern(), nullptr);
    // One expected name has no file extension and the other has .png; both must still lead to a
    // picture that is found.
    EXPECT_EQ(stations->view().backgroundPattern()->name(), c.stationBackground);
    EXPECT_TRUE(stations->view().backgroundPattern()->found());
  }
}

// The first page goes to the results list under the two stations, with the screen's own insurance
// cost when no offer of 10 comes back.
TEST_F(TrainSearchScreenTest, TheFirstPageOpensTheListWithTheStationsAndTheInsuranceCost) {
  // The only offer is for an insurance of 15, so no offer of 10 can match and the cost has to come
  // from the screen: "5" for TrainViewController and an empty text for TrainSearchViewController.
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    return sim::TestReply::xml(testing::rspXml(
        op, R"({"respCode":"0000","resultBean":{"PAGE":"1","TOTAL":"9","PAGESIZE":"8",)"
            R"("SERVICE":[{"INSURE":"15","INSURE_COST":"7"}],"DATA":[{"TRAIN_NO":"D701","SEAT":[]}]}})"));
  });
  const struct {
    bool searchScreen;
    const char* cost;
  } cases[] = {{false, "5"}, {true, ""}};
  for (const auto& c : cases) {
    auto screen = c.searchScreen ? std::make_shared<TrainSearchViewController>()
                                 : std::make_shared<TrainViewController>();
    showInStack(screen);
    idle();
    // The posts of the first case are still counted in the second, so each pass waits for one more
    // than it found: with none sent it waits for 1, with one sent it waits for 2.
    const size_t sent = operatorFake.postedTexts("GetTrainNumberInfo").size();
    ASSERT_TRUE(driver.tap("nextBtn"));
    ASSERT_TRUE(waitForPosts("GetTrainNumberInfo", sent + 1));
    // The wait above ends when the request is posted. The reply still has to be handled before the
    // results list can be on top of the stack.
    idle();
    auto* list =
        dynamic_cast<TrainNumberListViewController*>(screen->navigationController()->topViewController());
    ASSERT_NE(list, nullptr) << c.searchScreen;
    EXPECT_EQ(list->title(), screen->outCity() + " - " + screen->arrCity());
    EXPECT_EQ(list->paging().insureCost(), c.cost) << c.searchScreen;
    // The train has an empty SEAT list and is nevertheless one row.
    EXPECT_EQ(list->paging().rows().size(), 1u);
    EXPECT_EQ(list->paging().totalSize(), "9");
  }
}

// The search screen on 20 May 2015 (Shanghai), as a person fills it in.
class TrainSearchFormTest : public TrainSearchScreenTest {
 protected:
  platform::EnvironmentOptions options() const override {
    platform::EnvironmentOptions o;
    // The first number is midnight of that day in Shanghai, and ten hours are added. The time
    // matters to the last check of the form test, where three hours from now must fall inside the
    // afternoon window.
    o.start = WallTime(std::chrono::seconds(1432051200 + 10 * 3600));  // 2015-05-20 10:00
    return o;
  }
  // Returns the remembered pairs as (departure, arrival) in stored order, so a comparison checks
  // order and duplicates as well as content.
  static std::vector<std::pair<std::string, std::string>> history() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : TrainCityHistory::entries())
      out.emplace_back(e.getString(kTrainHistoryOutCityKey), e.getString(kTrainHistoryArrCityKey));
    return out;
  }
  // Looks at the newest search request only. With none posted it returns an empty text, since
  // calling back() on an empty list would be undefined.
  std::string lastField(const std::string& field) {
    auto p = operatorFake.postedOf("GetTrainNumberInfo");
    return p.empty() ? std::string() : testing::fieldOf(p.back().text, field);
  }
};

TEST_F(TrainSearchFormTest, StationsDateAndTypeAsShownAndSent) {
  auto screen = std::make_shared<TrainViewController>();
  showInStack(screen);
  idle();
  // The screen's own starting stations are read and used as the expected values, so the test does
  // not depend on which ones they are.
  const std::string out = screen->outCity(), arr = screen->arrCity();
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The starting pair is already remembered once the screen has opened, before anything is tapped.
  EXPECT_EQ(history(), (Pairs{{out, arr}}));
  // Swapping twice: the fields as they were, the pair remembered both ways, the second swap adds nothing.
  ASSERT_TRUE(driver.tap("exchangeCity"));
  EXPECT_EQ(screen->outCity(), arr);
  EXPECT_EQ(screen->arrCity(), out);
  ASSERT_TRUE(driver.tap("exchangeCity"));
  EXPECT_EQ(screen->outCity(), out);
  EXPECT_EQ(screen->arrCity(), arr);
  // New pairs go to the end. The second swap leads back to the first pair, which is already there,
  // so two entries remain instead of three.
  EXPECT_EQ(history(), (Pairs{{out, arr}, {arr, out}}));
  // A station picked for the arrival changes only the arrival field.
  ASSERT_TRUE(driver.tap("arrcityValue"));
  idle();
  // The tapped field is noted as "1" for the arrival, and this decides where the station handed
  // back below goes.
  EXPECT_EQ(screen->selectIndex(), "1");
  screen->searchCityResultReturn("天津");
  EXPECT_EQ(screen->outCity(), out);
  EXPECT_EQ(screen->arrCity(), "天津");
  // A pair taken from the history fills both fields and adds nothing.
  const auto before = history().size();
  screen->didSelectedCity(
      platform::Value::dict({{kTrainHistoryOutCityKey, arr}, {kTrainHistoryArrCityKey, out}}));
  EXPECT_EQ(screen->outCity(), arr);
  EXPECT_EQ(screen->arrCity(), out);
  EXPECT_EQ(history().size(), before);
  // The stations were handed over by direct calls, so the picker is still on top and must be left
  // before the form's own fields can be tapped.
  driver.back();
  idle();
  ASSERT_EQ(driver.topScreen(), screen.get());

  ASSERT_TRUE(driver.tap("outdateValue"));
  ASSERT_TRUE(driver.pickDate(*DateText::parse("2015-06-01", "yyyy-MM-dd")));
  ASSERT_TRUE(driver.tap("确定"));
  // The field shows the date, four spaces and the weekday; the request further down carries the
  // date alone.
  EXPECT_EQ(driver.findAs<TextField>("outdateValue")->text(), "2015-06-01    星期一");

  ASSERT_TRUE(driver.tap("nextBtn"));
  ASSERT_TRUE(waitForPosts("GetTrainNumberInfo", 1));
  // The field reads 全部 (all), but what is sent is the pair of type codes "G|D". After D(动车) is
  // chosen and saved, only the "D" goes out.
  EXPECT_EQ(lastField("trainType"), "G|D");
  EXPECT_EQ(driver.findAs<TextField>("typeValue")->text(), "全部");
  ASSERT_TRUE(driver.tap("typeValue"));
  idle();
  ASSERT_TRUE(driver.selectRowWithText("D(动车)"));
  ASSERT_TRUE(driver.tap("保存"));
  idle();
  EXPECT_EQ(driver.findAs<TextField>("typeValue")->text(), "D(动车)");
  ASSERT_TRUE(driver.tap("nextBtn"));
  // The count runs over the whole test, so every further search waits for a number one higher;
  // otherwise lastField could still read the previous request.
  ASSERT_TRUE(waitForPosts("GetTrainNumberInfo", 2));
  EXPECT_EQ(lastField("trainType"), "D");
  EXPECT_EQ(lastField("outDate"), "2015-06-01");
  // No window has been picked and the day is not today, so the whole day is asked for.
  EXPECT_EQ(lastField("timeQuantum"), "00:00-24:00");
  EXPECT_EQ(lastField("mobileNo"), "13800138000");

  // A picked window goes as chosen for another day, clipped to three hours from now for today.
  ASSERT_TRUE(driver.tap("outtimeValue"));
  idle();
  ASSERT_TRUE(driver.selectRowWithText("12:00 - 18:00 (下午)"));
  ASSERT_TRUE(driver.tap("保存"));
  idle();
  EXPECT_EQ(driver.findAs<TextField>("outtimeValue")->text(), "12:00 - 18:00 (下午)");
  ASSERT_TRUE(driver.tap("nextBtn"));
  ASSERT_TRUE(waitForPosts("GetTrainNumberInfo", 3));
  // The label's spaces and its 下午 (afternoon) note are not sent.
  EXPECT_EQ(lastField("timeQuantum"), "12:00-18:00");
  ASSERT_TRUE(driver.tap("outdateValue"));
  ASSERT_TRUE(driver.pickDate(*DateText::parse("2015-05-20", "yyyy-MM-dd")));
  ASSERT_TRUE(driver.tap("确定"));
  ASSERT_TRUE(driver.tap("nextBtn"));
  ASSERT_TRUE(waitForPosts("GetTrainNumberInfo", 4));
  // It is 10:00, so the three-hour point is 13:00. It lies inside 12:00-18:00 and becomes the new
  // start, with the minute written as a single 0.
  EXPECT_EQ(lastField("timeQuantum"), "13:0-18:00");
}

}  // namespace
}  // namespace lumo
