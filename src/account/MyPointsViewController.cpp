/*
 * Shows the user's points balance and leads to the points history, the lectures on offer and the
 * user's own lectures. loadView builds the balance area and three buttons, and viewDidLoad
 * connects each button to its handler. viewWillAppear asks for the balance, and the answer comes
 * back to requestFinished, which updates the label or shows a message. The button handlers open
 * their screens through push, which copes with a screen that could not be created.
 */
#include "account/MyPointsViewController.h"

#include "account/AccountTexts.h"
#include "account/MyPointsListViewController.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/ScreenAction.h"

namespace lumo {

using platform::Rect;
using platform::Value;

void MyPointsViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  pointsSumView_ = std::make_shared<platform::View>(Rect(0, 0, 320, 80));
  pointsSumView_->setOutletName("pointsSumView");
  auto caption = std::make_shared<platform::Label>(Rect(15, 10, 120, 24));
  caption->setText("当前积分");
  points_ = std::make_shared<platform::Label>(Rect(15, 40, 290, 30));
  points_->setOutletName("points");
  pointsSumView_->addSubview(caption);
  pointsSumView_->addSubview(points_);
  // The blocks are stacked with gaps of 10: the balance ends at 80, this one runs from 90 to 134,
  // and the lectures block starts at 144. Moving one means shifting those below it.
  pointsDetail_ = std::make_shared<platform::View>(Rect(0, 90, 320, 44));
  pointsDetail_->setOutletName("pointsDetail");
  myPointsButton_ = std::make_shared<platform::Button>(Rect(0, 0, 320, 44));
  myPointsButton_->setOutletName("myPointsButton");
  myPointsButton_->setTitle(std::string("积分明细"));
  pointsDetail_->addSubview(myPointsButton_);
  // 88 high to hold two buttons of 44; the second sits at y = 44 inside this view, not inside the
  // screen.
  lecturesList_ = std::make_shared<platform::View>(Rect(0, 144, 320, 88));
  lecturesList_->setOutletName("lecturesList");
  lectureListBtn_ = std::make_shared<platform::Button>(Rect(0, 0, 320, 44));
  lectureListBtn_->setOutletName("lectureListBtn");
  lectureListBtn_->setTitle(std::string("积分兑换课程"));
  myLectureBtn_ = std::make_shared<platform::Button>(Rect(0, 44, 320, 44));
  myLectureBtn_->setOutletName("myLectureBtn");
  myLectureBtn_->setTitle(std::string("我的课程"));
  lecturesList_->addSubview(lectureListBtn_);
  lecturesList_->addSubview(myLectureBtn_);
  root->addSubview(pointsSumView_);
  root->addSubview(pointsDetail_);
  root->addSubview(lecturesList_);
  setView(root);
}

void MyPointsViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("我的积分");
  initHelp(std::string("jifen"));
  // The layout's third row, my lectures (the layout's own choice of control), looks like the other two.
  for (auto* button : {myPointsButton_.get(), lectureListBtn_.get(), myLectureBtn_.get()}) {
    button->setImage(platform::Image::namedIfPresent("arrowR"), platform::StateNormal);
    // The left inset of 275 in a button 320 wide moves the arrow towards the right edge.
    button->setImageEdgeInsets(platform::EdgeInsets{0, 275, 0, 0});
    button->setBackgroundImage(platform::Image::withColor(platform::Color::white(0.9)),
                               platform::StateHighlighted);
  }
  myPointsButton_->addTarget(platform::TouchUpInside,
                             screenAction(this, &MyPointsViewController::showMyPointDetail), this);
  lectureListBtn_->addTarget(platform::TouchUpInside,
                             screenAction(this, &MyPointsViewController::lecturesList), this);
  myLectureBtn_->addTarget(platform::TouchUpInside,
                           screenAction(this, &MyPointsViewController::showMyLecture), this);
}

// The balance is asked for here and not in viewDidLoad, so it is renewed each time the screen
// appears, also on the way back from a screen it opened. The label keeps its former text until the
// reply is handled.
void MyPointsViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "TorvaAcctEnquiry"},
                                    {"mobileNo", ModelUserInfo::getUserInfoDic().getString("mobileNo")},
                                    {"acctType", "00"},
                                    {"obj_loading", "查询中,请稍等"}}));
}

std::string MyPointsViewController::pointsText(const Value& score) {
  // Integer division drops the last two digits without rounding: 12345 gives "123" and 99 gives
  // "0".
  return std::to_string(int32Value(score) / 100);
}

// A null request or a reply that does not parse shows the network error text. A parsed reply
// updates the balance only if it names the balance enquiry and carries the success code; otherwise
// its own description is shown and the balance label stays as it was.
void MyPointsViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  if (reply->getString("application") == "TorvaAcctEnquiry" && reply->getString("respCode") == kRespOk)
    points_->setText(pointsText((*reply)["mUserScore"]));
  else
    showErrorMsg(reply->getString("respDesc"));
}

void MyPointsViewController::push(platform::ViewControllerRef screen, bool hideBottomBar) {
  if (!screen) return;  // a lecture screen not linked into this program is created as none: nothing to push
  // Must come before the push, which moves the screen pointer away and leaves it empty here.
  if (hideBottomBar) screen->setHidesBottomBarWhenPushed(true);
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), true);
}

void MyPointsViewController::showMyPointDetail() {
  auto list = std::make_shared<MyPointsListViewController>();
  // The list reads "mobileNo" from its request arguments and not from the user info, so they are
  // set before the screen is pushed and its view loads.
  list->argDic = Value::dict({{"mobileNo", ModelUserInfo::getUserInfoDic().getString("mobileNo")}});
  push(list, true);
}

void MyPointsViewController::lecturesList() {
  // Created by name, so this code needs no header of that screen. The name must match the
  // registered one, or create gives none and the tap does nothing. The bottom bar stays visible
  // here, unlike for the other two rows.
  push(platform::ScreenRegistry::create("LectureListViewController"), false);
}

void MyPointsViewController::showMyLecture() {
  push(platform::ScreenRegistry::create("MyLectureViewController"), true);
}

}  // namespace lumo
