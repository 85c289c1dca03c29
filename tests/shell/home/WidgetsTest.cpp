// Banner and picture strip, page indicators, guide pages and the help box.
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/UI.h"
#include "shell/OEM.h"
#include "shell/home/GuideViewController.h"
#include "shell/home/ImageScrollCell.h"
#include "shell/home/ImagesBackgroundView.h"
#include "shell/home/PageControlView.h"
#include "shell/home/SHHELPView.h"
#include "shell/home/XYZPageControl.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// The addresses count from zero, so pictures(2) ends in "p0.png" and "p1.png".
Value pictures(int n) {
  Value list = Value::array();
  for (int i = 0; i < n; ++i) list.push("https://pics.test/p" + std::to_string(i) + ".png");
  return list;
}

// Keeps the reported positions in order. The size of the list then tells whether a later touch was
// reported at all.
class Touches : public ImageTouchViewDelegate {
 public:
  void imageTouchView(ImageTouchView&, int index) override { touched.push_back(index); }
  std::vector<int> touched;
};

// Puts a banner into a visible window without giving it pictures, so each test decides on paging,
// cycle and indicator before the list is set. The window and this fixture both hold the banner,
// and it goes away once both have let go of it.
class Banner : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    window = std::make_shared<Window>(Rect(0, 0, 320, 568));
    window->makeKeyAndVisible();
    banner = std::make_shared<ImagesBackgroundView>(Rect(0, 0, 320, 160));
    window->addSubview(banner);
  }
  // The page the strip shows.
  int page() const {
    // Offset divided by page width: 640 / 320 is page 2. A position between two pages is cut down
    // to the lower one.
    return static_cast<int>(banner->imageScrollView().contentOffset().x /
                            banner->imageScrollView().frame().width());
  }
  // Marks carry their page number as tag, and the result is -1 when none is selected.
  int markedPage() const {
    for (auto* mark : banner->pageControlView()->marks())
      if (mark->isSelected()) return mark->tag();
    return -1;
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<ImagesBackgroundView> banner;
};

TEST_F(Banner, SizeAndIndicatorGeometry) {
  // The given rectangle is not kept: the banner takes the full width and its own height, from the
  // origin.
  EXPECT_EQ(ImagesBackgroundView(Rect(10, 10, 100, 50)).frame(), Rect(0, 0, 320, 160));
  banner->setImageArray(pictures(5));
  auto* dots = banner->pageControlView();
  ASSERT_NE(dots, nullptr);
  // Five marks of 18 each. The row is centred on the 320 wide banner and ends at its lower edge.
  EXPECT_EQ(dots->frame().width(), 90);
  EXPECT_EQ(dots->frame().height(), 20);
  EXPECT_EQ(dots->center().x, 160);
  EXPECT_EQ(dots->frame().maxY(), 160);
  EXPECT_EQ(dots->tag(), -1);
  const auto marks = dots->marks();
  ASSERT_EQ(marks.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // Each mark is 10 wide and centred in its 18 wide place, so mark 1 starts at 18 + 9 - 5 = 22.
    EXPECT_EQ(marks[i]->frame(), Rect(18 * i + 9 - 5, 5, 10, 10));
    EXPECT_EQ(marks[i]->tag(), i);
  }
  EXPECT_EQ(markedPage(), 0);
  EXPECT_EQ(marks[0]->backgroundColor(), Color::white());
  EXPECT_EQ(banner->imageScrollView().contentSize(), (Size{5 * 320.0, 160}));

  // A bar indicator spans the banner with its own colours.
  banner->setPageControlViewType(1);
  banner->setImageArray(pictures(4));
  EXPECT_EQ(banner->pageControlView()->frame().size, (Size{320, 10}));
  EXPECT_EQ(banner->pageControlView()->marks()[1]->frame(), Rect(80, 0, 80, 10));
  EXPECT_EQ(banner->pageControlView()->marks()[0]->backgroundColor(), Color::rgb255(0, 147, 255));
  EXPECT_EQ(banner->pageControlView()->marks()[1]->backgroundColor(), Color::rgb255(137, 138, 127));
  // A page beyond the last mark selects none, rather than keeping the old mark or failing.
  banner->pageControlView()->upDateDispalyWithCurrentPageIndex(7);
  EXPECT_EQ(markedPage(), -1);
}

TEST_F(Banner, PicturesFromAddressesOrRecords) {
  Touches touches;
  banner->setImageArray(Value::array({"https://pics.test/a/b.png", "logo.png"}), &touches);
  auto& strip = banner->imageScrollView();
  ASSERT_EQ(strip.subviews().size(), 2u);
  auto* first = dynamic_cast<ImageTouchView*>(strip.subviews()[0].get());
  auto* second = dynamic_cast<ImageTouchView*>(strip.subviews()[1].get());
  EXPECT_EQ(first->imageUrl(), "https://pics.test/a/b.png");
  EXPECT_EQ(first->image()->name(), "b.png");  // placeholder named like the last path component
  EXPECT_EQ(second->frame().x(), 320);
  // The tag is the position in the list, and it is what the delegate receives when the picture is
  // tapped.
  EXPECT_EQ(second->tag(), 1);
  second->tap();
  EXPECT_EQ(touches.touched, (std::vector<int>{1}));

  // Setting a list replaces the old pictures instead of adding to them. This call names no
  // delegate, so the earlier one is dropped too.
  banner->setImageArray(Value::array({Value::dict({{"IMAGE_URL", "https://pics.test/x.png"}}),
                                      Value::dict({{"IMAGE_URL", "https://pics.test/y.png"}})}));
  ASSERT_EQ(strip.subviews().size(), 2u);
  EXPECT_EQ(dynamic_cast<ImageTouchView*>(strip.subviews()[1].get())->imageUrl(), "https://pics.test/y.png");
  // Without a delegate a touch reports nothing.
  strip.subviews()[0]->tap();
  EXPECT_EQ(touches.touched.size(), 1u);

  // Address texts and records mixed in one list: each entry read by itself.
  banner->setImageArray(Value::array(
      {Value::dict({{"IMAGE_URL", "https://pics.test/m.png"}}), Value("https://pics.test/n.png")}));
  ASSERT_EQ(strip.subviews().size(), 2u);
  EXPECT_EQ(dynamic_cast<ImageTouchView*>(strip.subviews()[0].get())->imageUrl(), "https://pics.test/m.png");
  EXPECT_EQ(dynamic_cast<ImageTouchView*>(strip.subviews()[1].get())->imageUrl(), "https://pics.test/n.png");

  // An empty list changes nothing.
  banner->setImageArray(Value::array());
  // The two pictures of the list before are still there.
  EXPECT_EQ(banner->arrayCount(), 2);
}

// A single picture has nothing to page to: even with paging switched on, no step is taken and the
// shared counter stays at 0.
TEST_F(Banner, OnePictureNeitherShowsDotsNorPages) {
  banner->setAutoScroll(true);
  banner->setImageArray(pictures(1));
  EXPECT_TRUE(banner->pageControlView()->isHidden());
  Clock::advance(seconds(10));
  EXPECT_EQ(page(), 0);
  EXPECT_EQ(ImagesBackgroundView::pageCounter(), 0);
}

// A step moves the shared counter at once, wrapping at the number of pictures, and the page
// follows 0.3 s later. Setting a list takes a step immediately and plans the next one a full cycle
// on.
TEST_F(Banner, AutomaticPagingFollowsTheSharedCounter) {
  struct Case {
    float cycle;
    float used;
  };
  // A cycle below 1.5 s is raised to that value. The last case leaves 3 s in force, and the timing
  // below depends on it.
  for (const auto& c : {Case{0.5f, 1.5f}, Case{3.0f, 3.0f}}) {
    banner->setAutoScroll(true);
    banner->setCycleTime(c.cycle);
    banner->setImageArray(pictures(3));
    EXPECT_FLOAT_EQ(banner->cycleTime(), c.used);
  }
  // The step at setting the list moved the counter; its page shows 0.3 s later.
  ImagesBackgroundView::pageCounter() = 1;
  banner->setImageArray(pictures(3));  // cancels the pending step, starts one at once: counter 2
  EXPECT_EQ(ImagesBackgroundView::pageCounter(), 2);
  Clock::advance(seconds(0.29));
  EXPECT_EQ(page(), 0);
  Clock::advance(seconds(0.01));
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(markedPage(), 2);
  // With 3 pictures and a counter of 2 the next step shows page 0.
  Clock::advance(seconds(3.0));
  EXPECT_EQ(ImagesBackgroundView::pageCounter(), 0);
  EXPECT_EQ(page(), 0);

  // A swipe to page 2 does not move the counter: the next step goes to page 1.
  banner->imageScrollView().setContentOffset({640, 0});
  banner->scrollViewDidEndDecelerating(banner->imageScrollView());
  EXPECT_EQ(markedPage(), 2);
  Clock::advance(seconds(3.0));
  EXPECT_EQ(page(), 1);

  // A new list drops the next step but not the page the last step is about to show.
  Clock::advance(seconds(2.8));  // the step from counter 1 ran 0.1 s ago: page 2 shows in 0.2 s
  EXPECT_EQ(ImagesBackgroundView::pageCounter(), 2);
  banner->setImageArray(pictures(3));  // steps at once: counter 0, page 0 in 0.3 s
  Clock::advance(seconds(0.2));
  EXPECT_EQ(page(), 2);
  // The step taken with the new list is now 0.3 s old, so its page 0 replaces the page 2 left over
  // from the old step.
  Clock::advance(seconds(0.1));
  EXPECT_EQ(page(), 0);
}

// A touched mark uses the same 0.3 s delay as a paging step but leaves the counter alone, so
// automatic paging would go on from its old place.
TEST_F(Banner, TouchedMarkShowsItsPageLater) {
  banner->setImageArray(pictures(3));
  ASSERT_TRUE(UiDriver().tap(*banner->pageControlView()->marks()[2]));
  EXPECT_EQ(page(), 0);
  Clock::advance(seconds(0.3));
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(ImagesBackgroundView::pageCounter(), 0);
}

// Both holders release the banner, so it is destroyed with a step still planned. The counter
// outlives it, being shared, and would show a step that ran afterwards.
TEST_F(Banner, GoneBannerStopsPaging) {
  banner->setAutoScroll(true);
  banner->setImageArray(pictures(2));
  banner->removeFromSuperview();
  banner.reset();
  const int counter = ImagesBackgroundView::pageCounter();
  Clock::advance(seconds(20));
  EXPECT_EQ(ImagesBackgroundView::pageCounter(), counter);
}

// The cell and the banner page alike but count apart: setting the cell's list steps its counter to
// 1 and leaves the banner's at 0. In the bar form its current mark is white, where the banner uses
// blue.
TEST_F(Banner, CellKeepsItsOwnCounterAndDefaultBarColours) {
  ImageScrollCell cell;
  cell.setAutoScroll(true);
  cell.setPageControlViewType(1);
  cell.setImageArray(pictures(2));
  EXPECT_EQ(ImageScrollCell::pageCounter(), 1);
  EXPECT_EQ(ImagesBackgroundView::pageCounter(), 0);
  EXPECT_EQ(cell.pageControlView()->marks()[0]->backgroundColor(), Color::white());
  EXPECT_FLOAT_EQ(cell.cycleTime(), 1.5f);
  // The strip belongs to the cell itself, not to its content view.
  EXPECT_EQ(cell.imageScrollView().superview(), &cell);
}

class PictureDots : public testing::LumoTest {};

TEST_F(PictureDots, FollowTheCurrentPage) {
  XYZPageControl control;
  control.setNumberOfPages(3);
  control.setImageNormal(Image::named("dot"));
  control.setImageCurrent(Image::named("dot_on"));
  control.setCurrentPage(1);
  std::vector<std::string> shown;
  // The unchecked cast relies on the control having nothing but picture views as subviews, one for
  // each page.
  for (auto& v : control.subviews()) shown.push_back(static_cast<ImageView&>(*v).image()->name());
  EXPECT_EQ(shown, (std::vector<std::string>{"dot", "dot_on", "dot"}));
  // A touch on a dot moves the current picture too.
  EXPECT_TRUE(control.userSelectPage(2));
  shown.clear();
  for (auto& v : control.subviews()) shown.push_back(static_cast<ImageView&>(*v).image()->name());
  EXPECT_EQ(shown, (std::vector<std::string>{"dot", "dot", "dot_on"}));
}

class Guide : public testing::LumoTest {};

// Runs with one page, where the first page is also the last, and with four, where a tap on the
// first must not end anything.
TEST_F(Guide, OnlyTheLastPageEndsTheGuideOnce) {
  for (unsigned pages : {1u, 4u}) {
    SCOPED_TRACE(pages);
    int ended = 0;
    auto guide = std::make_shared<GuideViewController>(pages, [&] { ++ended; });
    // The paging area is there before the screen is shown.
    auto& scroll = guide->scrollView_();
    auto window = UiDriver::showRoot(guide, false);
    EXPECT_EQ(scroll.contentSize().width, pages * scroll.frame().width());
    EXPECT_TRUE(scroll.isPagingEnabled());
    UiDriver driver;
    if (pages > 1) {
      driver.tap("guide0");
      EXPECT_EQ(ended, 0);
    }
    const std::string last = "guide" + std::to_string(pages - 1);
    ASSERT_TRUE(driver.tap(last));
    // The second tap reaches the page like the first one, but the end must not be reported twice.
    ASSERT_TRUE(driver.tap(last));
    EXPECT_EQ(ended, 1);
    auto* page = dynamic_cast<ImageView*>(driver.find(last));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->frame().x(), (pages - 1) * scroll.frame().width());
    // The package holds every page's picture.
    for (unsigned i = 0; i < pages; ++i) {
      auto* view = dynamic_cast<ImageView*>(driver.find("guide" + std::to_string(i)));
      ASSERT_TRUE(view && view->image()) << i;
      EXPECT_TRUE(view->image()->found()) << i;
    }
  }
}

class HelpBox : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // The text under "lines" holds the characters backslash, r, backslash, n and not a real line
    // break. The box has to turn them into one, which is why that entry is expected to take two
    // lines.
    UserDefaults::standard().set(
        "HelpInfoList",
        Value::dict(
            {{"short", "一行说明"},
             {"lines", "第一行\\r\\n第二行"},
             {"long", "提款借记卡须为本人名下的银行借记卡；左滑可删除银行卡，点击银行卡开始提现。"}}));
  }
};

// The height is that of the text plus 10 above and 10 below, whatever height was passed in. A key
// without a text gets no label, and the box keeps the 50 it was given.
TEST_F(HelpBox, TakesTheHeightOfItsText) {
  struct Case {
    const char* key;
    double height;  // of the box
  };
  const double line = Font::system(13).lineHeight();
  for (const auto& c : {Case{"short", line + 20}, Case{"lines", 2 * line + 20}, Case{"long", 2 * line + 20},
                        Case{"missing", 50}}) {
    SCOPED_TRACE(c.key);
    SHHELPView box(Rect(10, 20, 300, 50), c.key, true);
    EXPECT_EQ(box.frame(), Rect(10, 20, 300, c.height));
    auto* label = dynamic_cast<Label*>(box.findOutlet("helpText"));
    if (std::string(c.key) == "missing") {
      EXPECT_EQ(label, nullptr);
      continue;
    }
    ASSERT_NE(label, nullptr);
    // The box is 300 wide and leaves 10 on each side. The long text therefore wraps into two lines
    // instead of running on.
    EXPECT_LE(label->frame().width(), 280);
    EXPECT_EQ(label->frame().origin, (Point{10, 10}));
    EXPECT_EQ(label->textColor(), *Color::fromHex("ddccff"));
  }
}

// The content grows by the box height plus 20, less the height the caller has already reserved,
// and does not shrink. With 500 reserved the need is covered, so 600 stays 600.
TEST_F(HelpBox, ScrollViewGrowsByWhatTheBoxNeeds) {
  struct Case {
    double reserved;
    double growth;
  };
  const double line = Font::system(13).lineHeight();
  for (const auto& c : {Case{0, line + 20 + 20}, Case{500, 0}}) {
    ScrollView scroll(Rect(0, 0, 320, 400));
    scroll.setContentSize({320, 600});
    auto box = std::make_shared<SHHELPView>(Rect(0, 0, 300, 10), "short", true);
    box->showIn(scroll, {10, 30}, {300, c.reserved});
    // The position comes from showIn, not from the rectangle the box was made with.
    EXPECT_EQ(box->frame().origin, (Point{10, 30}));
    EXPECT_EQ(box->superview(), &scroll);
    EXPECT_EQ(scroll.contentSize(), (Size{320, 600 + c.growth}));
  }
}

TEST_F(HelpBox, RegisterHintWithButtons) {
  class Receiver : public registQBdelegte {
   public:
    void registButtonAction(Button& b) override { tags.push_back(b.tag()); }
    std::vector<int> tags;
  } receiver;
  // The edition data is shared by the whole process, so it is kept here and put back as soon as
  // the box is built. The box takes the name while it is being built, so the hint still shows the
  // long one afterwards.
  const Value edition = OEM::shareInstance().data();
  const std::string name(600, 'N');  // a long edition name is not cut
  OEM::shareInstance().setData(Value::dict({{"name", Value(name)}}));
  SHHELPView box(Rect(0, 0, 300, 10), "提示", true, 2, 11);
  OEM::shareInstance().setData(edition);
  box.setDelegte(&receiver);
  auto* hint = dynamic_cast<Label*>(box.findOutlet("registerHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), "2. 使用本服务需预先注册为" + name + "用户，注册请按");
  auto* registerButton = dynamic_cast<Button*>(box.viewWithTag(SHHELPView::kRegisterTag));
  ASSERT_NE(registerButton, nullptr);
  EXPECT_EQ(registerButton->frame().x(), 65);
  // The button stands on the hint's last line ("…注册请按 [账户注册]"), not under the hint.
  EXPECT_EQ(registerButton->frame().y(), hint->frame().y() + 15);
  EXPECT_EQ(box.helpy(), registerButton->frame().maxY() + 5);
  // The box ends where its content ends: helpy is the lower edge of the last row plus a gap of 5.
  EXPECT_EQ(box.frame().height(), box.helpy());
  auto* call = dynamic_cast<Button*>(box.viewWithTag(SHHELPView::kCallTag));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->frame().origin, (Point{168, 111}));
  // The press is reported when the touch begins, so no complete tap is needed.
  registerButton->touchesBegan();
  call->touchesBegan();
  EXPECT_EQ(receiver.tags, (std::vector<int>{101, 102}));

  // Without a delegate a press reaches the first screen up the chain that answers it: here the
  // outer screen, as the inner screen showing the box does not.
  struct Outer : ViewController, registQBdelegte {
    void registButtonAction(Button& b) override { tags.push_back(b.tag()); }
    std::vector<int> tags;
  };
  auto outer = std::make_shared<Outer>();
  auto inner = std::make_shared<ViewController>();
  // The controllers and their views are nested in the same way, so the way up from the box leads
  // through the inner screen to the outer one.
  outer->addChildViewController(inner);
  outer->view().addSubview(inner->viewRef());
  auto orphan = std::make_shared<SHHELPView>(Rect(0, 0, 300, 10), "提示", true, 1, 11);
  inner->view().addSubview(orphan);
  dynamic_cast<Button*>(orphan->viewWithTag(SHHELPView::kCallTag))->touchesBegan();
  EXPECT_EQ(outer->tags, (std::vector<int>{102}));

  SHHELPView plain(Rect(0, 0, 300, 10), "提示", false, 1, 0);
  EXPECT_EQ(plain.viewWithTag(SHHELPView::kRegisterTag), nullptr);
  // Without the hint and its buttons the title is all there is: one line with 5 above and 5 below.
  EXPECT_EQ(plain.helpy(), 5 + Font::system(13).lineHeight() + 5);
  // A title with a line break keeps both lines.
  SHHELPView twoLines(Rect(0, 0, 300, 10), "第一行\n第二行", false, 1, 0);
  auto* title = dynamic_cast<Label*>(twoLines.findOutlet("helpTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->numberOfLines(), 2);
}

}  // namespace
}  // namespace lumo
