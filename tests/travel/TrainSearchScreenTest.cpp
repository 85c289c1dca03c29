// The train search screens' look, on a 4-inch and a 3.5-inch screen: the two panel pictures behind
// the fields, the date panel that slides in from below the screen and out again, and the station
// picker's background.
#include <vector>

#include "foundation/protocol/GlobalInfo.h"
#include "platform/core/Device.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTest.h"
#include "travel/train/TrainNumberListViewController.h"
#include "travel/train/TrainViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class TrainSearchScreenTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
  }
  // The animations recorded since `mark`, as "duration curve".
  static std::vector<std::string> animationsSince(uint64_t mark) {
    std::vector<std::string> out;
    for (const auto& e : EventRecorder::since(mark))
      if (e.kind == "animation") out.push_back(e.detail);
    return out;
  }
};

TEST_F(TrainSearchScreenTest, PanelPicturesDatePanelSlideAndStationBackground) {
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
    DeviceValues device = Device::values();
    device.screenHeight = c.screenHeight;
    Device::override(device);
    auto screen = c.searchScreen ? std::make_shared<TrainSearchViewController>()
                                 : std::make_shared<TrainViewController>();
    showInStack(screen);
    idle();

    std::vector<Rect> panels;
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
    const WallTime tomorrow = GlobalInfo::theDateRelativeTodayWithInterval(1);
    EXPECT_FALSE(driver.pickDate(tomorrow));

    uint64_t mark = EventRecorder::mark();
    ASSERT_TRUE(driver.tap("outdateValue"));
    EXPECT_EQ(panel->frame(), Rect(0, c.shownY, 320, 480));
    EXPECT_EQ(panel->alpha(), 1);
    EXPECT_EQ(animationsSince(mark), std::vector<std::string>{"0.500000 s ease-in-out"});
    auto* picker = dynamic_cast<DatePicker*>(panel->findOutlet("datePicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->backgroundColor(), c.pickerBackground);
    EXPECT_EQ(driver.find("明天"), nullptr);

    ASSERT_TRUE(driver.pickDate(tomorrow));
    mark = EventRecorder::mark();
    ASSERT_TRUE(driver.tap("确定"));
    EXPECT_EQ(driver.findAs<Button>("outdateValue")
                  ->currentTitle()
                  .rfind(GlobalInfo::getStringWithDate(tomorrow, std::string("-")), 0),
              0u);
    EXPECT_EQ(panel->frame(), Rect(0, c.hiddenY, 320, 480));
    EXPECT_EQ(panel->alpha(), 0);
    EXPECT_EQ(animationsSince(mark), std::vector<std::string>{"0.500000 s ease-in-out"});

    ASSERT_TRUE(driver.tap("outcityValue"));
    auto* stations = driver.topScreen();
    ASSERT_EQ(stations->className(), "TrainStationListViewController");
    ASSERT_NE(stations->view().backgroundPattern(), nullptr);
    EXPECT_EQ(stations->view().backgroundPattern()->name(), c.stationBackground);
    EXPECT_TRUE(stations->view().backgroundPattern()->found());
  }
}

// The first page goes to the results list under the two stations, with the screen's own insurance
// cost when no offer of 10 comes back.
TEST_F(TrainSearchScreenTest, TheFirstPageOpensTheListWithTheStationsAndTheInsuranceCost) {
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
    const size_t sent = operatorFake.postedTexts("GetTrainNumberInfo").size();
    ASSERT_TRUE(driver.tap("nextBtn"));
    ASSERT_TRUE(waitForPosts("GetTrainNumberInfo", sent + 1));
    idle();
    auto* list =
        dynamic_cast<TrainNumberListViewController*>(screen->navigationController()->topViewController());
    ASSERT_NE(list, nullptr) << c.searchScreen;
    EXPECT_EQ(list->title(), screen->outCity() + " - " + screen->arrCity());
    EXPECT_EQ(list->paging().insureCost(), c.cost) << c.searchScreen;
    EXPECT_EQ(list->paging().rows().size(), 1u);
    EXPECT_EQ(list->paging().totalSize(), "9");
  }
}

}  // namespace
}  // namespace lumo
