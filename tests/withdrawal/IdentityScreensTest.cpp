// The identity screens: pictures taken through the picker stand-in, reduced and kept as JPEG
// bytes, uploaded once with their digests and the contact count; the reply's "authenFlag"
// deciding where the user goes; the status screen reading the login record.
#include <algorithm>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/RQPOSManager.h"
#include "payment/SwipeViewController.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/sys/Contacts.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTest.h"
#include "support/ScriptedReaderAdapter.h"
#include "withdrawal/CheckRealNameController.h"
#include "withdrawal/PassportViewController.h"
#include "withdrawal/PhotoExampleViewController.h"
#include "withdrawal/SeniorCertificationViewController.h"
#include "withdrawal/UploadPhotoViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Fixture for the identity screens: each test starts logged in, with contacts allowed and a large
// picture on disk. A test that expects a screen to close puts it above root_ and then checks that
// root_ is back on top.
class IdentityScreensTest : public testing::AppTest {
 protected:
  AppWiring::Options wiring() const override { return {.featureScreens = true, .screenEffects = false}; }
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    // The stored phone number has 11 digits, which the password test's limit of 82 characters
    // depends on. Tests that need other fields replace the whole record.
    ModelUserInfo::setUserInfoDic(
        Value::dict({{"mobileNo", "13912345678"}, {"token", "t"}, {"userType", "00"}, {"authenFlag", "1"}}));
    ContactsDevice::setAuthorization(ContactsAuthorization::Authorized);
    // Three empty people are enough, because the upload carries their number and the test looks
    // for exactly 3 in it.
    ContactsDevice::setPeople(std::vector<ContactPerson>(3));
    picture_ = Paths::join(Paths::tmp(), "taken.png");
    // Both sides are over 1000, so the picture has to be reduced, and it is a PNG, so finding JPEG
    // bytes later shows that the screen encoded it anew. A picture of 1000 by 1000 would leave the
    // reduction untested.
    auto png = media::encodePng(*media::Bitmap::filled(1200, 1100, {200, 10, 10, 255}));
    ASSERT_TRUE(writeFileAtomically(picture_, std::string(png->begin(), png->end())));
  }
  // A toast, or a message over the screen.
  bool said(const std::string& text) const {
    // Searches the short messages and the overlays for the text as a substring, so a longer
    // message that contains it counts as well. Alerts have their own list, alertMessages(), and a
    // test that expects one has to look there.
    auto m = shortMessages();
    for (const auto& o : driver.overlays()) m.push_back(o);
    return std::find_if(m.begin(), m.end(),
                        [&](const std::string& s) { return s.find(text) != std::string::npos; }) != m.end();
  }
  // The upload screen above a root screen; the examples that open by themselves are closed.
  std::shared_ptr<UploadPhotoViewController> uploadScreen() {
    root_ = std::make_shared<LumoViewController>();
    auto window = showInStack(root_);
    auto screen = std::make_shared<UploadPhotoViewController>();
    root_->navigationController()->pushViewController(screen, false);
    idle();
    // The first idle() lets the screen load, which starts the delay; advancing the clock by 0.8 s
    // then brings the examples up. Without this step they would open later, over whatever the test
    // was doing.
    driver.advance(0.8);
    idle();
    auto* examples = dynamic_cast<PhotoExampleViewController*>(driver.topScreen());
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The cast yields null when another screen is on top, hence the check before
    // examples is used.
    EXPECT_TRUE(examples) << "the examples open 0.8 s after loading";
    if (examples) {
      EXPECT_TRUE(examples->fullScreen());
      examples->rightAction();
      idle();
    }
    return screen;
  }
  // Takes one picture as the user would: the button opens the picker, and choose() hands it the
  // file from SetUp. The idle() between them lets the picker start waiting, and the one after lets
  // the screen store the result. Index 0 is the portrait and 1 the front of the identity card.
  // Returns whether the picker took the file.
  bool take(UploadPhotoViewController& screen, int index) {
    screen.addPhoto(*screen.button(index));
    idle();
    std::string error;
    const bool taken = media::ImagePickerDevice::choose(picture_, &error);
    idle();
    return taken;
  }
  std::string picture_;
  // The screen below the one under test. Tests that loop over cases make a new one for each round.
  std::shared_ptr<LumoViewController> root_;
};

TEST_F(IdentityScreensTest, PicturesAreReducedByTheLargerFactorAndDigestedInUpperCase) {
  // The factor is the larger of 1000/width and 1000/height, but at most 1, so the shorter side
  // ends at 1000 and small pictures are not enlarged. For 3264 by 2448 the choices are 0.306 and
  // 0.408; 0.408 wins and gives about 1333 by 1000. For 1200 by 800 the larger is 1.25, which is
  // held at 1.
  const struct {
    double w, h, scale;
  } cases[] = {{3264, 2448, 1000.0 / 2448}, {1000, 1000, 1}, {1200, 800, 1}, {1500, 1001, 1000.0 / 1001}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(UploadPhotoViewController::scaleFactor(c.w, c.h), c.scale) << c.w;
  // The factor is 1000/1100, so the width becomes 1090.9 and must be rounded to 1091; cutting off
  // the fraction would give 1090.
  auto scaled = UploadPhotoViewController::scaleImage(*media::Bitmap::filled(1200, 1100, {1, 2, 3, 255}));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width, 1091);
  EXPECT_EQ(scaled->height, 1000);
  // The comparison minds case, so the same digest in lower-case letters would fail here.
  const std::string sign = UploadPhotoViewController::getImageSign(Bytes{'a', 'b', 'c'});
  EXPECT_EQ(sign, "900150983CD24FB0D6963F7D28E17F72");
}

// One screen goes through the whole story, so the order of the steps matters: every refused
// attempt comes before the reply is set, and the single post counted at the end also proves that
// none of them sent anything.
TEST_F(IdentityScreensTest, AllThreePicturesAreSentOnceWithTheirDigestsAndTheScreenUnwinds) {
  auto screen = uploadScreen();
  // No camera: the photo buttons do nothing.
  media::ImagePickerDevice::setCameraAvailable(false);
  screen->addPhoto(*screen->button(0));
  idle();
  EXPECT_FALSE(media::ImagePickerDevice::isWaiting());
  // The camera has to be back before take(), which opens the picker through the same photo
  // buttons.
  media::ImagePickerDevice::setCameraAvailable(true);

  // Submitting checks the pictures in order and names the first one missing: the portrait now, the
  // front of the identity card once the portrait is there.
  screen->submitBtnTapped();
  EXPECT_TRUE(said("请选择头像"));
  ASSERT_TRUE(take(*screen, 0));
  ASSERT_TRUE(screen->headerPic());
  EXPECT_EQ(media::sniffFormat(*screen->headerPic()), media::ImageFormat::Jpeg);
  EXPECT_EQ(media::decodeJpeg(*screen->headerPic())->height, 1000);
  auto shown = screen->button(0)->backgroundImageForState(StateNormal);
  ASSERT_TRUE(shown && shown->data());
  EXPECT_EQ(*shown->data(), *screen->headerPic()) << "the button shows the stored bytes";
  screen->submitBtnTapped();
  EXPECT_TRUE(said("请选择身份证正面图片"));
  // A cancelled picker stores nothing.
  screen->addPhoto(*screen->button(1));
  idle();
  ASSERT_TRUE(media::ImagePickerDevice::cancel());
  idle();
  // The picture slot is still empty after the cancel, so the take() that follows is what fills it.
  EXPECT_FALSE(screen->pidPic());
  ASSERT_TRUE(take(*screen, 1));
  ASSERT_TRUE(take(*screen, 2));

  // Contacts refused: nothing is sent.
  ContactsDevice::setAuthorization(ContactsAuthorization::Denied);
  // With the three pictures in place, the refused contacts are the one thing left that can stop
  // the upload.
  screen->submitBtnTapped();
  idle();
  EXPECT_TRUE(operatorFake.postedOf("UserIdentityPicUpload").empty());
  ContactsDevice::setAuthorization(ContactsAuthorization::Authorized);

  operatorFake.reply("UserIdentityPicUpload", R"({"respCode":"0000","respDesc":"ok","authenFlag":"2"})");
  // Both texts are worked out from the stored portrait with the screen's own helpers, so finding
  // them in the post shows that the stored bytes were sent, and not the original file.
  const std::string portrait = UploadPhotoViewController::getImageBase(*screen->headerPic());
  const std::string sign = UploadPhotoViewController::getImageSign(*screen->headerPic());
  screen->submitBtnTapped();
  // The tap comes straight after submitting, with no idle() between, since that could let the
  // upload finish and take the overlay away. A tap that got through could send a second upload,
  // which the count below would show.
  EXPECT_FALSE(driver.tap("nextBtn").ok) << "while the upload runs the busy overlay takes the tap";
  ASSERT_TRUE(waitForPosts("UserIdentityPicUpload", 1));
  idle();
  auto posted = operatorFake.postedTexts("UserIdentityPicUpload");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].find(portrait), std::string::npos);
  EXPECT_NE(posted[0].find(sign), std::string::npos);
  EXPECT_NE(posted[0].find("<contacts>3</contacts>"), std::string::npos);
  EXPECT_TRUE(said("上传成功"));
  // SetUp stored "1", so a "2" here can only have come from the reply.
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("authenFlag")->asString(), "2");
  EXPECT_EQ(driver.topScreen(), root_.get());
}

// The examples are pushed directly, without the upload screen, so there is no 0.8 s delay to wait
// for.
TEST_F(IdentityScreensTest, ADoubleTapZoomsAnExampleInAndTheNextOneBackOut) {
  root_ = std::make_shared<LumoViewController>();
  auto window = showInStack(root_);
  auto examples = std::make_shared<PhotoExampleViewController>();
  root_->navigationController()->pushViewController(examples, false);
  idle();
  auto* page = dynamic_cast<PhoteScrollView*>(driver.find("page0"));
  ASSERT_TRUE(page);
  ASSERT_TRUE(driver.doubleTap("page0"));
  EXPECT_DOUBLE_EQ(page->zoomScale(), 2.5);
  EXPECT_GT(page->contentOffset().x, 0) << "zoomed around the middle of the picture";
  ASSERT_TRUE(driver.doubleTap("page0"));
  EXPECT_DOUBLE_EQ(page->zoomScale(), 1.0);
  EXPECT_TRUE(examples->fullScreen()) << "a double tap is not the single tap that leaves full screen";
}

// A refusal whose reply has the flag "1" or no flag keeps the user on the screen and leaves the
// login record alone; the flag "2" is stored and the screen closes. A success closes the screen
// even without a flag, and the record then keeps its old value.
TEST_F(IdentityScreensTest, ARefusalLeavesOnlyWhenItsFlagIsNotOne) {
  const struct {
    const char* reply;
    const char* said;
    bool stays;
    const char* flag;  // in the login record afterwards ("0" before)
  } cases[] = {
      {R"({"respCode":"0071","respDesc":"照片格式错误","authenFlag":"1"})", "照片格式错误", true, "0"},
      {R"({"respCode":"0071","respDesc":"照片格式错误","authenFlag":"2"})", "照片格式错误", false, "2"},
      {R"({"respCode":"0071","respDesc":"照片格式错误"})", "照片格式错误", true, "0"},
      {R"({"respCode":"0000","respDesc":"ok"})", "上传成功", false, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // None of the replies carries "0", so finding it afterwards proves that the reply's flag was
    // not stored. It is set again for each case because the second one leaves "2" behind.
    ModelUserInfo::setValueOfUserInfo(Value("0"), "authenFlag");
    auto screen = uploadScreen();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(take(*screen, i));
    operatorFake.reply("UserIdentityPicUpload", c.reply);
    screen->submitBtnTapped();
    idle();
    // The busy view going away marks the end of the upload, whether it was accepted or refused.
    // Checking the top screen sooner could find the upload screen there merely because the reply
    // had not arrived.
    ASSERT_TRUE(waitFor([&] { return !screen->loaddingView(); }));
    idle();
    EXPECT_TRUE(said(c.said));
    EXPECT_EQ(driver.topScreen(), c.stays ? static_cast<ViewController*>(screen.get()) : root_.get());
    EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("authenFlag")->asString(), c.flag);
  }
}

TEST_F(IdentityScreensTest, AnUploadLostOnTheWayCanBeSentAgain) {
  auto screen = uploadScreen();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(take(*screen, i));
  int sent = 0;
  // The first upload loses its connection and whatever comes after gets an empty 500 answer. The
  // name is compared before the counter moves, so another operation can't use up the drop.
  operatorFake.replyWith([&](const std::string& op, const std::string&) {
    if (op == "UserIdentityPicUpload" && ++sent == 1) return sim::TestReply::drop();
    return sim::TestReply::text(500, "");
  });
  screen->submitBtnTapped();
  ASSERT_TRUE(waitFor([&] { return !screen->loaddingView(); }));
  idle();
  EXPECT_EQ(driver.topScreen(), screen.get());
  screen->submitBtnTapped();
  // Two posts are enough to show that the lost upload released the button; what the second answer
  // does is not checked here.
  EXPECT_TRUE(waitForPosts("UserIdentityPicUpload", 2)) << "the submit button answers again";
}

TEST_F(IdentityScreensTest, PagingThroughTheExamplesShowsTheDoneButtonAndUnzoomsThePageLeft) {
  // The last page is kept by the class and not by one screen, so a value left by an earlier screen
  // has to be cleared first.
  PhotoExampleViewController::resetLastPage();
  root_ = std::make_shared<LumoViewController>();
  auto window = showInStack(root_);
  auto examples = std::make_shared<PhotoExampleViewController>();
  root_->navigationController()->pushViewController(examples, false);
  idle();
  auto* first = dynamic_cast<PhoteScrollView*>(driver.find("page0"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(driver.doubleTap("page0"));
  ASSERT_GT(first->zoomScale(), 1.0);
  EXPECT_FALSE(examples->navigationItem().rightBarButtonItem()) << "done only after the second photo";
  auto& scroll = *examples->scrollView();
  const double width = scroll.frame().size.width;
  const struct {
    double x;
    int page;
  } pages[] = {{width, 1}, {0, 0}};
  // Setting the offset by hand is not a finger's swipe, so the end of the scroll is reported to
  // the screen directly. Page 1 lies one screen width to the right. Going back to page 0 shows
  // that the done button stays and that the page's zoom was not restored.
  for (const auto& p : pages) {
    scroll.setContentOffset(Point{p.x, 0}, false);
    examples->scrollViewDidEndDecelerating(scroll);
    EXPECT_EQ(PhotoExampleViewController::lastPage(), p.page);
    EXPECT_EQ(examples->navigationItem().rightBarButtonItem().get(), examples->rightItem())
        << "stays once shown: page " << p.page;
  }
  EXPECT_DOUBLE_EQ(first->zoomScale(), 1.0) << "the zoomed first page was reset when left";
}

TEST_F(IdentityScreensTest, TheStatusScreenReadsTheLoginRecord) {
  // An absent flag, "1" and unknown values such as "7" or "abc" all count as not certified and
  // leave the button on. "2" (under examination) and "3" (certified) turn it off, "3" alone shows
  // the frame, and "4" puts the remark after the refusal. In the card number the four characters
  // before the last two are hidden: 18 characters keep the first 12 and the last 2, "123456"
  // becomes "****56", and five characters are shown as they are.
  const struct {
    const char* flag;  // nullptr: absent
    const char* remark;
    const char* text;
    bool nextEnabled, frame;
    const char *certPid, *shownPid;
  } cases[] = {{nullptr, "", "未认证", true, false, "11010519491231002X", "110105194912****2X"},
               {"1", "", "未认证", true, false, "11010519491231002X", "110105194912****2X"},
               {"2", "", "待审核", false, false, "11010519491231002X", "110105194912****2X"},
               {"3", "", "已认证", false, true, "11010519491231002X", "110105194912****2X"},
               {"4", "照片模糊", "驳回:照片模糊", true, false, "11010519491231002X", "110105194912****2X"},
               {"7", "", "未认证", true, false, "123456", "****56"},
               {"abc", "", "未认证", true, false, "12345", "12345"}};
  for (const auto& c : cases) {
    Value record = Value::dict(
        {{"mobileNo", "13912345678"}, {"realName", "张三"}, {"certPid", c.certPid}, {"remark", c.remark}});
    // The key is left out altogether for a null flag, which tests a missing entry and not an empty
    // one.
    if (c.flag) record["authenFlag"] = c.flag;
    ModelUserInfo::setUserInfoDic(record);
    auto screen = std::make_shared<CheckRealNameController>();
    showInStack(screen);
    idle();
    EXPECT_EQ(screen->stateLabel()->text(), c.text);
    EXPECT_EQ(screen->nextBtn()->isEnabled(), c.nextEnabled) << c.text;
    EXPECT_EQ(screen->startBgView()->image() != nullptr, c.frame) << c.text;
    EXPECT_EQ(screen->carNoLabel()->text(), c.shownPid);
    EXPECT_EQ(screen->nameLabel()->text(), "张三");
    EXPECT_EQ(screen->userCardTypeLabel()->text(), "身份证");
  }
}

TEST_F(IdentityScreensTest, TheStatusIsReadAgainOnAppearingButTheButtonStaysOff) {
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13912345678"},
                                             {"realName", "张三"},
                                             {"certPid", "11010519491231002X"},
                                             {"authenFlag", "2"}}));
  auto screen = std::make_shared<CheckRealNameController>();
  showInStack(screen);
  idle();
  // On a freshly loaded screen "1" turns the button on, as the table in the previous test shows.
  // The button being off below therefore comes from the "2" read on loading, while the state text
  // follows the new value.
  ModelUserInfo::setValueOfUserInfo(Value("1"), "authenFlag");
  ModelUserInfo::setValueOfUserInfo(Value("李四"), "realName");
  screen->viewWillAppear(false);
  EXPECT_EQ(screen->stateLabel()->text(), "未认证");
  EXPECT_FALSE(screen->nextBtn()->isEnabled());
  EXPECT_EQ(screen->nameLabel()->text(), "张三");  // taken once, on loading
}

TEST_F(IdentityScreensTest, APasswordChangeIsCheckedInOrderAndSentOnlyAsBlocks) {
  root_ = std::make_shared<LumoViewController>();
  showInStack(root_);
  auto screen = std::make_shared<PassportViewController>();
  root_->navigationController()->pushViewController(screen, false);
  idle();
  // Written in braces, an index path has the section first: this is section 1, row 2.
  // IndexPath::of, used for the certification screen, takes the row first.
  EXPECT_EQ(screen->passwdTbl()->cellForRowAtIndexPath({1, 2}), screen->macCell())
      << "the form shows its rows";
  // The logged-in phone has 11 digits: a password block holds 82 characters of password.
  const std::string long83(83, 'a'), long83b(83, 'b');
  // The rows also fix the order of the checks. "abcdef" against "abcde" is told as too short, so
  // length comes before the comparison of the two entries; 83 characters with an empty SMS code
  // ask for the code, so the upper limit comes after it. Passwords of nothing but spaces count as
  // not filled in.
  const struct {
    const char *old, *fresh, *again, *mac, *message;
  } refused[] = {{"   ", "abcdef", "abcdef", "1", "请填写原密码"},
                 {"old123", "  ", "  ", "1", "请填写新密码"},
                 {"old123", "abcde", "abcde", "1", "密码不能少于6位"},
                 {"old123", "abcdef", "abcde", "1", "密码不能少于6位"},
                 {"old123", "口令", "口令", "1", "密码不能少于6位"},  // two characters, six bytes
                 {"old123", "abcdef", "abcdeg", "1", "两次密码不匹配"},
                 {"old123", "old123", "old123", "1", "新密码和原密码不能一样!"},
                 {"old123", "abcdef", "abcdef", "", "请填写短信验证码"},
                 {"old123", long83.c_str(), long83.c_str(), "", "请填写短信验证码"},
                 {"old123", long83.c_str(), long83.c_str(), "1", "密码不能超过82位"},
                 {"old123", "密码abcdef", "密码abcdef", "1", "密码只能由字母、数字和英文符号组成"},
                 {long83b.c_str(), "abcdef", "abcdef", "1", "原密码不能超过82位"}};
  for (const auto& c : refused) {
    UiHooks::current().clearEffects();  // each row's own message
    screen->oldPwdTxt()->setText(c.old);
    screen->newPasswdTxt()->setText(c.fresh);
    screen->newPasswdTxt2()->setText(c.again);
    screen->macTxt()->setText(c.mac);
    screen->submicClick();
    idle();
    // The message may come as a short message or as an alert, whose text is listed as title,
    // slash, message. Either is accepted, since the table is about which check answers first.
    auto alerts = alertMessages();
    const bool shown = said(c.message) || std::find(alerts.begin(), alerts.end(),
                                                    std::string("出错了/") + c.message) != alerts.end();
    EXPECT_TRUE(shown) << c.message;
    // An alert left open would stay in front of the form during the next row; messages of the
    // other kind need no dismissal.
    if (driver.frontAlert()) driver.press("确认");
    idle();
  }
  EXPECT_TRUE(operatorFake.postedOf("UserUpdatePwd").empty());

  EXPECT_TRUE(screen->oldPwdTxt()->isSecureTextEntry());
  // The SMS code can be read on its field.
  EXPECT_NE(screen->macTxt()->textColor(), screen->macTxt()->backgroundColor());
  operatorFake.reply("UserUpdatePwd", R"({"respCode":"0000","respDesc":"ok"})");
  screen->oldPwdTxt()->setText("old123");
  screen->newPasswdTxt()->setText("new456");
  screen->newPasswdTxt2()->setText("new456");
  screen->macTxt()->setText("246810");
  screen->submicClick();
  ASSERT_TRUE(waitForPosts("UserUpdatePwd", 1));
  idle();
  const std::string posted = operatorFake.postedTexts("UserUpdatePwd").at(0);
  // Neither password may appear in the posted text as typed.
  EXPECT_EQ(posted.find("old123"), std::string::npos);
  EXPECT_EQ(posted.find("new456"), std::string::npos);
  EXPECT_TRUE(said("密码修改成功"));
  // The success message stays on the form for a while; the screen closes only as the clock moves
  // on, here by 2 s.
  EXPECT_EQ(driver.topScreen(), screen.get());
  driver.advance(2.0);
  idle();
  EXPECT_EQ(driver.topScreen(), root_.get());

  // An SMS code of spaces is not empty: it goes to the server, which judges it.
  auto spaces = std::make_shared<PassportViewController>();
  root_->navigationController()->pushViewController(spaces, false);
  idle();
  spaces->oldPwdTxt()->setText("old123");
  spaces->newPasswdTxt()->setText("new456");
  spaces->newPasswdTxt2()->setText("new456");
  spaces->macTxt()->setText("   ");
  spaces->submicClick();
  // Posts add up over the whole test, so the second screen's request is number 2.
  ASSERT_TRUE(waitForPosts("UserUpdatePwd", 2));
  idle();
}

TEST_F(IdentityScreensTest, SeniorCertificationAsksForASwipeOrShowsTheCardApplied) {
  auto record = [](const char* vipCert) {
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13912345678"},
                                               {"token", "t"},
                                               {"realName", "张三"},
                                               {"certPid", "11010519491231002X"},
                                               {"authenFlag", "3"},
                                               {"vipCert", vipCert}}));
  };
  auto cardRow = [](SeniorCertificationViewController& s) {
    // Row 3 of section 0, the row first. The cast gives null if the row is not a text cell, so
    // callers check it before use.
    return dynamic_cast<TextCell*>(s.tableView()->cellForRowAtIndexPath(IndexPath::of(3, 0)));
  };
  record("0");
  auto apply = std::make_shared<SeniorCertificationViewController>();
  showInStack(apply);
  idle();
  // The second section holds the row that sends the application; the read-only form has one
  // section and so nothing to send with.
  EXPECT_EQ(apply->numberOfSectionsInTableView(*apply->tableView()), 2);
  ASSERT_TRUE(cardRow(*apply));
  EXPECT_EQ(cardRow(*apply)->contentTextField().placeholder(), "请刷卡获取信用卡号");
  apply->tableView_didSelectRowAtIndexPath(*apply->tableView(), IndexPath::of(0, 1));
  idle();
  EXPECT_TRUE(said("请刷卡获取信用卡号"));
  // No request of any kind: the missing card number stopped the application, and with "vipCert" at
  // "0" the screen did not ask for an applied card either.
  EXPECT_TRUE(operatorFake.operationsPosted().empty());

  // Any "vipCert" but "0", or none: a read-only form with the card applied; only an application
  // still examined adds the waiting alert.
  const struct {
    const char* recorded;  // nullptr: the login record has no "vipCert"
    const char* replied;
    bool waitingAlert;
  } applied[] = {{"1", "1", true}, {"2", "2", false}, {nullptr, "2", false}};
  // The fake operator counts posts over all rounds, so each round waits for one more than the
  // last.
  size_t queried = 0;
  for (const auto& a : applied) {
    SCOPED_TRACE(a.recorded ? a.recorded : "none");
    if (a.recorded) {
      record(a.recorded);
    } else {
      ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13912345678"}, {"token", "t"}}));
    }
    operatorFake.reply("SeniorRealNameAuth",
                       std::string(R"({"respCode":"0000","respDesc":"ok","message":{"resultCode":"0000",)") +
                           R"("message":"ok"},"seniorRealNameAuth":{"account":"6259600110045678908","vipCert":")" +
                           a.replied + R"("}})");
    // Alerts pile up over the rounds too, so the new one is found by comparing with the count
    // before the screen opens.
    const size_t alertsBefore = alertMessages().size();
    auto screen = std::make_shared<SeniorCertificationViewController>();
    showInStack(screen);
    ASSERT_TRUE(waitForPosts("SeniorRealNameAuth", ++queried));
    idle();
    EXPECT_EQ(screen->numberOfSectionsInTableView(*screen->tableView()), 1);
    ASSERT_TRUE(cardRow(*screen));
    EXPECT_EQ(cardRow(*screen)->contentTextField().text(), "6259600110045678908");
    EXPECT_EQ(alertMessages().size(), alertsBefore + (a.waitingAlert ? 1 : 0));
    if (a.waitingAlert) {
      EXPECT_EQ(alertMessages().back(), "提示/您已提交审核，系统将会自动处理您的认证，请耐心等待！");
    }
    screen->tableView_didSelectRowAtIndexPath(*screen->tableView(), IndexPath::of(3, 0));
    idle();
    EXPECT_EQ(driver.topScreen(), screen.get()) << "taps do nothing";
    EXPECT_TRUE(operatorFake.postedTexts("VipCertificat").empty());
  }
}

// The card number read by the reader shows as the reader gives it; ten characters are sent, nine
// are refused (characters, not bytes); a failed read leaves the row as it was.
TEST_F(IdentityScreensTest, SeniorCertificationSendsTheCardNumberTheReaderGave) {
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13912345678"},
                                             {"token", "t"},
                                             {"realName", "张三"},
                                             {"certPid", "110105"},
                                             {"vipCert", "0"}}));
  auto route = std::make_shared<ScriptedHeadsetAudioRoute>();
  HeadsetAudioRoute::install(route);
  route->plug();
  // The scripted reader is installed before detection starts, and both calls use the same number,
  // 4, so that the card results the test reports reach the manager the screen listens to.
  auto reader = testing::ScriptedReaderAdapter::install(4);
  RQPOSManager::sharedRQPOSManager()->startDetect(4, [](int) {});
  // Ten characters is the least that is sent. Spaces count and are sent unchanged, as in "6225
  // 8801 2345" with its 14 characters. The fourth row is sent but answered under a name that is
  // not taken, so no alert appears and the screen stays open.
  const struct {
    const char* number;  // nullptr: the read fails with "读卡失败"
    const char* shown;
    bool sent;
    const char* answeredAs;  // the answer's "application": only "VipCertificat.Req" is taken
  } cases[] = {{"6225880123", "6225880123", true, "VipCertificat.Req"},
               {"622588012", "622588012", false, nullptr},
               {"卡号1234567", "卡号1234567", false, nullptr},  // nine characters, thirteen bytes
               {"6225 8801 2345", "6225 8801 2345", true, "VipCertificat"},
               {nullptr, "", false, nullptr}};
  size_t posted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    if (c.answeredAs)
      operatorFake.reply("VipCertificat",
                         std::string(R"({"application":")") + c.answeredAs + R"(","respCode":"0000"})");
    root_ = std::make_shared<LumoViewController>();
    showInStack(root_);
    auto screen = std::make_shared<SeniorCertificationViewController>();
    root_->navigationController()->pushViewController(screen, false);
    idle();
    screen->tableView_didSelectRowAtIndexPath(*screen->tableView(), IndexPath::of(3, 0));
    idle();
    EXPECT_TRUE(dynamic_cast<SwipeViewController*>(driver.topScreen())) << "the waiting screen";
    // Counted once the waiting screen is up, so the one alert expected after a failed read is the
    // one that read caused.
    const size_t alertsBefore = alertMessages().size();
    if (c.number)
      reader->didGetCardNo(c.number);
    else
      reader->didGetCardNoFaield("读卡失败");
    idle();
    // Success and failure both close the waiting screen and lead back to the form.
    EXPECT_EQ(driver.topScreen(), screen.get());
    auto* row = dynamic_cast<TextCell*>(screen->tableView()->cellForRowAtIndexPath(IndexPath::of(3, 0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->contentTextField().text(), c.shown);
    if (!c.number) {
      EXPECT_EQ(alertMessages().size(), alertsBefore + 1);
      EXPECT_EQ(alertMessages().back(), "提示/读卡失败");
      continue;
    }
    screen->tableView_didSelectRowAtIndexPath(*screen->tableView(), IndexPath::of(0, 1));
    idle();
    if (c.sent) {
      ASSERT_TRUE(waitForPosts("VipCertificat", ++posted));
      EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("VipCertificat").back(), "cardIdx"), c.number);
      idle();
      const bool taken = std::string(c.answeredAs) == "VipCertificat.Req";
      EXPECT_EQ(driver.frontAlert() != nullptr, taken);
      if (taken) {
        EXPECT_EQ(alertMessages().back(), "提示/提交成功，系统将会自动处理您的认证，请耐心等待！");
        ASSERT_TRUE(driver.press("知道了").ok);
        idle();
        EXPECT_EQ(driver.topScreen(), root_.get());
      } else {
        EXPECT_EQ(driver.topScreen(), screen.get());
      }
    } else {
      EXPECT_TRUE(said("请刷卡获取信用卡号"));
      // The count has not moved since the last accepted number, so the refused one was not sent.
      EXPECT_EQ(operatorFake.postedTexts("VipCertificat").size(), posted);
    }
  }
}

// A refused query of the applied card is told in an alert whose dismissal closes the screen.
TEST_F(IdentityScreensTest, ARefusedSeniorQueryClosesTheScreenAfterItsAlert) {
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13912345678"}, {"token", "t"}, {"vipCert", "2"}}));
  // The first reply is refused by its outer code. The second passes there with "0000" but is
  // refused by the code inside "message", and the alert then shows the inner text.
  const struct {
    const char* reply;
    const char* alert;
  } cases[] = {{R"({"respCode":"0071","respDesc":"查询失败"})", "提示/查询失败"},
               {R"({"respCode":"0000","message":{"resultCode":"0099","message":"暂无认证信息"}})",
                "提示/暂无认证信息"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    operatorFake.reply("SeniorRealNameAuth", c.reply);
    root_ = std::make_shared<LumoViewController>();
    auto window = showInStack(root_);
    auto screen = std::make_shared<SeniorCertificationViewController>();
    root_->navigationController()->pushViewController(screen, false);
    // Nothing is tapped: with "vipCert" at "2" the screen sends the query by itself when it opens,
    // so the test just waits for the alert.
    ASSERT_TRUE(waitFor([&] { return driver.frontAlert() != nullptr; }));
    idle();
    EXPECT_EQ(alertMessages().back(), c.alert);
    EXPECT_EQ(driver.topScreen(), screen.get());
    ASSERT_TRUE(driver.press("知道了").ok);
    idle();
    EXPECT_EQ(driver.topScreen(), root_.get());
  }
}

}  // namespace
}  // namespace lumo
