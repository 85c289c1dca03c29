// The identity road against the sandbox, as a new user meets it: the identity form in identity
// mode, three pictures through the picker stand-in, the status while the reviewer decides, a
// rejection with its reason and a second upload, the approval; the password changed with an SMS
// code; the senior certification with a credit card read by the swipe reader.
#include "e2e/payment/PaymentTestSupport.h"
#include "account/GetCashOption.h"
#include "platform/core/Bundle.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/sys/Contacts.h"
#include "platform/ui/ScreenRegistry.h"
#include "sim/sandbox/store/IdentityStore.h"
#include "withdrawal/CheckRealNameController.h"
#include "withdrawal/PhotoExampleViewController.h"
#include "withdrawal/SeniorCertificationViewController.h"
#include "withdrawal/UploadPhotoViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// SetUp registers this user and logs it in. relogIn falls back to this number, so a test that
// creates another user has to pass that user's number instead.
constexpr const char* kIdMobile = "13900139000";
// Shared by both users of these tests, because relogIn logs in with it whatever the number. Once a
// test has changed the password in the store, relogIn no longer fits that user.
constexpr const char* kIdPassword = "New#5678";
constexpr const char* kIdNumber = "110101198003071239";

class IdentityE2E : public testing::SwipeReaderE2E {
 protected:
  // Every test starts logged in as a fresh user whose record holds only a number and a name, so
  // the real-name road is still ahead of it.
  void SetUp() override {
    testing::SwipeReaderE2E::SetUp();
    // A fatal failure in the base set-up only returns from that function; without this check the
    // sandbox would be used although it may not have started.
    if (HasFatalFailure()) return;
    sandbox::UserRecord user;
    user.mobile = kIdMobile;
    user.userName = "新用户";
    ASSERT_TRUE(sandbox_->store().accounts().createUser(user, kIdPassword, 1000, sandbox::Balance{0, 0}));
    ASSERT_NO_FATAL_FAILURE(logIn(kIdMobile, kIdPassword));
    ContactsDevice::setAuthorization(ContactsAuthorization::Authorized);
    photo_ = Bundle::pathForResource("Photo1", "jpg");
    ASSERT_FALSE(photo_.empty());
  }
  // The assertion returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test at the failed step.
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  // The text is shown now (a short message, or an alert that is then closed).
  bool saysNow(const std::string& text) {
    // Looked up before anything is closed or any time passes, since the next lines take the text
    // off the screen.
    const bool found = driver.screenContains(text);
    if (driver.frontAlert()) driver.press(driver.alerts().front().buttons.back());
    // Lets a short message run out, so that it cannot satisfy the check of a later step.
    driver.advance(2.5);
    idle();
    return found;
  }
  // Opens a screen by its class name without going through the home tiles. Title and mode are set
  // before the push, so the screen already has them when it appears.
  void push(const std::string& className, const std::string& title = {}) {
    auto screen = ScreenRegistry::create(className);
    ASSERT_NE(screen, nullptr);
    if (!title.empty()) screen->setTitle(title);
    // Only screens with this option are switched; for the others the cast gives null and they are
    // pushed as they are.
    if (auto* option = dynamic_cast<GetCashOption*>(screen.get())) option->setIsGetCash(false);
    app_->navigationController()->pushViewController(screen, false);
    idle();
  }
  // A decision made in the sandbox's store reaches the status screen through a new login, so tests
  // call this after each review and then push the screen again.
  void relogIn(const std::string& mobile = kIdMobile) {
    app_->navigationController()->popToRootViewControllerAnimated(false);
    idle();
    ASSERT_NO_FATAL_FAILURE(logIn(mobile, kIdPassword));
  }
  // On the upload screen (the examples, opened 0.8 s after it, closed): the three pictures, sent.
  void uploadThreePictures(bool checkPrompts) {
    ASSERT_NE(dynamic_cast<UploadPhotoViewController*>(driver.topScreen()), nullptr) << driver.screenText();
    driver.advance(0.8);
    idle();
    auto* examples = dynamic_cast<PhotoExampleViewController*>(driver.topScreen());
    ASSERT_NE(examples, nullptr) << "the examples open 0.8 s after the upload screen";
    examples->rightAction();
    idle();
    if (checkPrompts) {
      // No picture is chosen yet, so the first missing one, the portrait, is asked for.
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
      EXPECT_TRUE(saysNow("请选择头像"));
    }
    // The order matters for the prompts: after the first button only the portrait is there, and
    // the next missing picture is the front of the identity card.
    const char* buttons[] = {"headerBtn", "pidBtn", "pidAntBtn"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_NO_FATAL_FAILURE(ok(driver.tap(buttons[i])));
      idle();
      // The tap must have opened the picker before a picture is handed to it. The same sample file
      // serves for all three.
      ASSERT_TRUE(media::ImagePickerDevice::isWaiting());
      std::string error;
      ASSERT_TRUE(media::ImagePickerDevice::choose(photo_, &error)) << error;
      idle();
      if (checkPrompts && i == 0) {
        ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
        EXPECT_TRUE(saysNow("请选择身份证正面图片"));
      }
    }
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
    ASSERT_TRUE(waitFor([&] { return driver.screenContains("上传成功"); })) << driver.screenText();
    idle();
    // A finished upload ends on the home screen, so the caller has to push the status screen anew.
    EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  }
  // Looks at the top screen on each call and gives null when another kind of screen is there, so
  // it follows every new push.
  CheckRealNameController* status() { return dynamic_cast<CheckRealNameController*>(driver.topScreen()); }
  std::string photo_;
};

TEST_F(IdentityE2E, PicturesGoToTheReviewerAndTheStatusFollowsTheDecision) {
  ASSERT_NO_FATAL_FAILURE(push("WithdrawUserInfoViewController", "实名认证"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("realNameTxt", "王新")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("usrCardNoField", kIdNumber)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("emailTxt", "wang@lumo.test")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("用户信息更新成功"); })) << driver.screenText();
  idle();
  ASSERT_NO_FATAL_FAILURE(uploadThreePictures(true));
  // One request carries all three pictures, and the two taps refused with a prompt sent nothing.
  EXPECT_EQ(sent("UserIdentityPicUpload"), 1u);

  // Waiting for the reviewer.
  ASSERT_NO_FATAL_FAILURE(push("CheckRealNameController"));
  ASSERT_NE(status(), nullptr);
  EXPECT_EQ(status()->stateLabel()->text(), "待审核");
  EXPECT_FALSE(status()->nextBtn()->isEnabled());

  // Rejected: the next login tells why, and the pictures go again.
  EXPECT_EQ(sandbox_->store().identity().review(kIdMobile, false, "照片模糊"), sandbox::ReviewOutcome::Done);
  ASSERT_NO_FATAL_FAILURE(relogIn());
  ASSERT_NO_FATAL_FAILURE(push("CheckRealNameController"));
  EXPECT_EQ(status()->stateLabel()->text(), "驳回:照片模糊");
  // Only a rejection opens the way back to the upload; while waiting and after the approval the
  // button is disabled.
  ASSERT_TRUE(status()->nextBtn()->isEnabled());
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  ASSERT_NO_FATAL_FAILURE(uploadThreePictures(false));
  EXPECT_EQ(sent("UserIdentityPicUpload"), 2u);

  // Approved.
  EXPECT_EQ(sandbox_->store().identity().review(kIdMobile, true, {}), sandbox::ReviewOutcome::Done);
  ASSERT_NO_FATAL_FAILURE(relogIn());
  ASSERT_NO_FATAL_FAILURE(push("CheckRealNameController"));
  EXPECT_EQ(status()->stateLabel()->text(), "已认证");
  EXPECT_NE(status()->startBgView()->image(), nullptr);
  EXPECT_FALSE(status()->nextBtn()->isEnabled());
  // No picture and no full identity number reached the sandbox's log.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields) {
      EXPECT_EQ(v.find(kIdNumber), std::string::npos) << e.operation << " " << k;
      // Picture data has no fixed text to search for, so an upper limit on the length of each
      // field stands in for it.
      EXPECT_LT(v.size(), 2000u) << e.operation << " " << k;
    }
}

TEST_F(IdentityE2E, ThePasswordChangesWithAnSmsCodeAndOnlyTheNewOneLogsIn) {
  ASSERT_NO_FATAL_FAILURE(push("PassportViewController"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(saysNow("请填写原密码"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("oldPwdTxt", kIdPassword)));
  // Five characters, one below the minimum of six, and the same in both fields, so the length is
  // the only thing to refuse.
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("newPasswdTxt", "Abc#9")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("newPasswdTxt2", "Abc#9")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(saysNow("密码不能少于6位"));
  // Typing adds to what a field holds: without clearing, the next value would become
  // "Abc#9Fresh#2468".
  for (const char* field : {"newPasswdTxt", "newPasswdTxt2"}) ASSERT_NO_FATAL_FAILURE(ok(driver.clearText(field)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("newPasswdTxt", "Fresh#2468")));
  // Long enough but different in the last character, so the length check passes and the comparison
  // answers.
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("newPasswdTxt2", "Fresh#2467")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  EXPECT_TRUE(saysNow("两次密码不匹配"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("newPasswdTxt2")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("newPasswdTxt2", "Fresh#2468")));
  // A wrong SMS code is refused and changes nothing.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("获取短信验证码")));
  idle();
  driver.advance(1.5);
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("macTxt", "000000")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  // Waits for the request itself, so that the missing success text below is the server's refusal
  // and not a tap that never sent anything.
  ASSERT_TRUE(waitFor([&] { return sent("UserUpdatePwd") == 1; }));
  idle();
  EXPECT_FALSE(driver.screenContains("密码修改成功")) << driver.screenText();
  EXPECT_TRUE(saysNow("验证码")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("macTxt")));
  // Only the code is replaced; the three password fields keep their values for the second request.
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("macTxt", testing::kSmsCode)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("密码修改成功"); })) << driver.screenText();
  idle();
  // Nothing of the passwords reached the log.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find("Fresh#2468"), std::string::npos) << k;
  // Asked of the store directly: the new password holds and the old one is refused.
  EXPECT_TRUE(sandbox_->store().accounts().checkPassword(kIdMobile, "Fresh#2468"));
  EXPECT_FALSE(sandbox_->store().accounts().checkPassword(kIdMobile, kIdPassword));
}

TEST_F(IdentityE2E, SeniorCertificationTakesTheSwipedCreditCard) {
  // A user whose real-name check has passed.
  sandbox::UserRecord user;
  user.mobile = "13900139001";
  user.userName = "已认证用户";
  user.realName = "王新";
  user.certType = "01";
  user.certPid = kIdNumber;
  // The passed check is written straight into the record, which spares this test the upload and
  // the review.
  user.authenFlag = "3";
  ASSERT_TRUE(sandbox_->store().accounts().createUser(user, kIdPassword, 1000, sandbox::Balance{0, 0}));
  ASSERT_NO_FATAL_FAILURE(relogIn(user.mobile));
  ASSERT_NO_FATAL_FAILURE(push("SeniorCertificationViewController"));
  auto* screen = dynamic_cast<SeniorCertificationViewController*>(driver.topScreen());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->notAuthen()) << driver.screenText();
  // Row 0 of section 1 submits the application. Without a card it is refused on the device, as the
  // count of zero requests shows.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  EXPECT_TRUE(saysNow("请刷卡获取信用卡号"));
  EXPECT_EQ(sent("VipCertificat"), 0u);
  // The card row reads the card (the chooser of the first read picks the swipe reader).
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 3)));
  idle();
  if (app_->window()->rootViewController()->presentedViewController()) {
    // The chooser is in front now, so this row belongs to it and not to the submit section of the
    // screen below.
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
    // The chooser has to be gone before the card row is tapped again; picking a reader does not
    // start the read.
    ASSERT_TRUE(runLink([&] { return app_->window()->rootViewController()->presentedViewController() == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 3)));
  }
  ASSERT_TRUE(runLink([&] { return swipeReader_->isWaitingForCard(); })) << driver.screenText();
  ASSERT_EQ(swipeReader_->swipe("credit"), sim::SimSwipeReader::Outcome::Sent);
  const std::string pan = file_->card("credit")->pan;
  ASSERT_TRUE(runLink([&] { return screen->cardNumber() == pan; })) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/提交成功，系统将会自动处理您的认证，请耐心等待！"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("知道了")));
  idle();
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});

  // Reopened after the next login: one section, the card applied with, the waiting alert.
  ASSERT_NO_FATAL_FAILURE(relogIn(user.mobile));
  ASSERT_NO_FATAL_FAILURE(push("SeniorCertificationViewController"));
  // The login popped the earlier screen, so the old pointer must not be used any more.
  screen = dynamic_cast<SeniorCertificationViewController*>(driver.topScreen());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_FALSE(screen->notAuthen());
  // The section with the submit row is gone, so the application cannot be sent a second time from
  // here.
  EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
  // Nothing was swiped on this new screen: the number comes from the application already made.
  EXPECT_EQ(screen->cardNumber(), pan);
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示/您已提交审核，系统将会自动处理您的认证，请耐心等待！"});
}

}  // namespace
}  // namespace lumo
