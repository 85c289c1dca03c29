// The card helper with the package's bank lists: the opening question and the services sheet a
// moment later, the carrier question, the message straight to the composer or through the form
// (parts joined, limits kept), the call, "95555" for every message on carrier "01", and what the
// composer reports.
#include <algorithm>

#include "platform/core/Device.h"
#include "platform/sys/ComposeViewController.h"
#include "platform/sys/TelephonyNetworkInfo.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "services/CardHelperViewController.h"
#include "services/SendMessageViewController.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Both constants are row numbers in the bank list of the shipped package, so reordering that list
// breaks the tests that select by them. The opening test also pins the list at two banks.
constexpr int kHelperSandboxBank = 0;  // carrier messages, a form
constexpr int kHelperDemoBank = 1;     // opening record with a message and a call

// Walks the helper the way a user does: pick a bank row, answer the sheets by their button texts,
// then read what reached the composer. The steps are void functions that use ASSERT, which returns
// only from the function it stands in, so each call sits inside ASSERT_NO_FATAL_FAILURE; without
// it a test would go on after a failed step and report misleading errors further down.
class CardHelperTest : public testing::AppTest {
 protected:
  // Each call makes a new screen and shows it in a stack, after any carrier code or device values
  // the test has set. Tests that loop over such settings therefore call it again for each case
  // instead of reusing one helper.
  std::shared_ptr<CardHelperViewController> helper() {
    auto screen = std::make_shared<CardHelperViewController>();
    showInStack(screen);
    idle();
    return screen;
  }
  // On failure the text of the whole screen is printed beside the driver's error, which shows
  // whether a button was missing or the wrong sheet was up.
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  // The composer on screen: its recipients and body.
  std::string composed() const {
    auto* c = ComposeViewController::shown();
    if (!c) return "(no composer)";
    std::string to;
    // Recipients are joined without a separator, so two of them would read as one long number. An
    // expected text such as "10658888: CXYE" therefore also checks that a single recipient was
    // set.
    for (const auto& r : c->message().recipients) to += r;
    return to + ": " + c->message().body;
  }
  void finishComposer(ComposeResult result) {
    auto* c = ComposeViewController::shown();
    ASSERT_NE(c, nullptr);
    // Finishing takes the composer off the screen, which may release its other owners. This
    // reference keeps the object alive until finish() has returned, so the raw pointer stays valid
    // during the call.
    auto keep = c->shared_from_this();
    c->finish(result);
    idle();
  }
  // The sandbox bank's services sheet, then `function`.
  void sandboxFunction(const std::string& function) {
    // Ends with the function pressed, whatever that leads to: "查询余额" brings the carrier question,
    // while "挂失" brings the form at once. The caller has to check which one came.
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kHelperSandboxBank)));
    idle();
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts().front().kind, "sheet");
    EXPECT_EQ(driver.alerts().front().title, "沙箱银行短信服务");
    ASSERT_NO_FATAL_FAILURE(ok(driver.press(function)));
    idle();
  }
};

TEST_F(CardHelperTest, TheOpeningQuestionLeadsToTheServicesAMomentLaterAndAOnePartMessageToTheComposer) {
  auto screen = helper();
  EXPECT_EQ(screen->data().asArray().size(), 2u);
  EXPECT_TRUE(driver.screenContains("沙箱银行")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kHelperDemoBank)));
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().buttons, (std::vector<std::string>{"已开通", "未开通"}));
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("已开通")));
  idle();
  // The sheet must not be up yet, although the question has been answered and pending work has
  // run. Test time moves only with the advance below, so this check and the next one together pin
  // the delay from both sides.
  EXPECT_TRUE(driver.alerts().empty()) << "the sheet waits 0.1 s";
  driver.advance(CardHelperViewController::kFunctionsDelay);
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().buttons, (std::vector<std::string>{"余额查询", "取消"}));
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("余额查询")));
  idle();
  EXPECT_EQ(composed(), "10658888: CXYE");
  ASSERT_NO_FATAL_FAILURE(finishComposer(ComposeResult::Sent));
  EXPECT_EQ(ComposeViewController::shown(), nullptr);
  // A sent message ends silently. Compare the form test, where a failed send raises an alert.
  EXPECT_TRUE(driver.alerts().empty());
}

TEST_F(CardHelperTest, OnCarrierZeroOneEveryMessageGoesTo95555) {
  // The recipients the records name are kept for no SIM and for "00"; "01" replaces both of them.
  // Message bodies are the same in every row, so the carrier code may change the recipient and
  // nothing else.
  const struct {
    std::optional<std::string> carrier;
    const char *sandboxRecipient, *demoRecipient;
  } cases[] = {
      {std::nullopt, "1065595555", "10658888"}, {"00", "1065595555", "10658888"}, {"01", "95555", "95555"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.carrier.value_or("no SIM"));
    TelephonyNetworkInfo::setMobileNetworkCode(c.carrier);
    auto screen = helper();
    ASSERT_NO_FATAL_FAILURE(sandboxFunction("查询余额"));
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts().front().title, "请选择通信运营商");
    // Index 1 makes the second button the cancel button.
    EXPECT_EQ(driver.alerts().front().cancelIndex, 1);
    // The same answer is given in all three cases. With the code "01" the message still goes to
    // 95555 and not to the 1065595555 that this answer otherwise yields, so the SIM's code
    // outranks the user's choice.
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("中国联通")));
    idle();
    EXPECT_EQ(composed(), std::string(c.sandboxRecipient) + ": YE");
    ASSERT_NO_FATAL_FAILURE(finishComposer(ComposeResult::Cancelled));
    // Another bank's message, whatever its record names.
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kHelperDemoBank)));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("已开通")));
    driver.advance(CardHelperViewController::kFunctionsDelay);
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("余额查询")));
    idle();
    EXPECT_EQ(composed(), std::string(c.demoRecipient) + ": CXYE");
    ASSERT_NO_FATAL_FAILURE(finishComposer(ComposeResult::Cancelled));
    screen->navigationController()->popToRootViewControllerAnimated(false);
    idle();
  }
}

TEST_F(CardHelperTest, TheFormJoinsItsPartsAndKeepsEachInputsLimit) {
  auto screen = helper();
  ASSERT_NO_FATAL_FAILURE(sandboxFunction("挂失"));
  auto* form = dynamic_cast<SendMessageViewController*>(driver.topScreen());
  // The cast doubles as the check that the form, and not the helper or some other screen, is on
  // top.
  ASSERT_NE(form, nullptr) << driver.screenText();
  EXPECT_EQ(form->title(), "挂失");
  EXPECT_EQ(form->part1Label()->text(), "GS#");
  EXPECT_TRUE(form->part3LeftLabel()->isHidden());
  EXPECT_FALSE(form->part3RightLabel()->isHidden());
  EXPECT_EQ(form->part3RightLabel()->text(), "#");
  EXPECT_EQ(form->part2Field()->placeholder(), "请输入卡号后四位");
  // The two inputs differ on purpose in what they accept: the card digits need only numbers, while
  // the second input must take a letter, as the "X" typed further down shows.
  EXPECT_EQ(form->part2Field()->keyboardType(), KeyboardType::NumberPad);
  EXPECT_EQ(form->part4Field()->keyboardType(), KeyboardType::Default);
  EXPECT_EQ(form->part2FieldLimit(), 4);
  // Six digits are typed against a limit of four, and the field keeps the first four: "123456"
  // becomes "1234". The second input does the same at six characters, so "12345X9" loses its "9".
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("part2Field", "123456")));
  EXPECT_EQ(form->part2Field()->text(), "1234");
  // An empty input goes without a separator.
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("part4Field", "")));
  // The body is the fixed text, the first input, the text between the inputs and the second input
  // in that order: "GS#" + "1234" + "#" + "". The "#" belongs to the third part, so it stays
  // although nothing follows it, and no further one is added.
  EXPECT_EQ(form->messageBody(), "GS#1234#");
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("part4Field", "12345X9")));
  EXPECT_EQ(form->part4Field()->text(), "12345X");
  // A touch beside the fields puts the keyboard away.
  ASSERT_TRUE(form->part4Field()->isFirstResponder());
  form->view().tap();
  EXPECT_FALSE(form->part4Field()->isFirstResponder());
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("sendBtn")));
  idle();
  EXPECT_EQ(composed(), "1065795555: GS#1234#12345X");
  // A failed send says so.
  ASSERT_NO_FATAL_FAILURE(finishComposer(ComposeResult::Failed));
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().title, "短信发送失败");
  EXPECT_EQ(driver.alerts().front().buttons, std::vector<std::string>{"关闭"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("关闭")));
}

TEST_F(CardHelperTest, NotYetOpenedOffersTheMessageOrACallAndTheCallDials) {
  auto screen = helper();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kHelperDemoBank)));
  idle();
  // Unlike "已开通", this answer brings its question without the 0.1 s wait, so no time is advanced
  // before the alert is checked.
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("未开通")));
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().message, "请选择开通方式");
  EXPECT_EQ(driver.alerts().front().buttons, (std::vector<std::string>{"短信开通", "电话开通"}));
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("电话开通")));
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().title, "400-000-0001");
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("拨打")));
  idle();
  // Dialling is seen through the recorded openURL event. The number goes into the address just as
  // the question showed it, dashes included.
  auto calls = EventRecorder::ofKind("openURL");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].subject, "tel://400-000-0001");
  // The opening message, no carrier test: its own recipient even on carrier "01".
  TelephonyNetworkInfo::setMobileNetworkCode("01");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kHelperDemoBank)));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("未开通")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("短信开通")));
  idle();
  // This is where the two ways into an opening message part: chosen from two buttons it keeps
  // 10658888, but at a bank that offers the message alone the same carrier turns the recipient
  // into 95555, as the last package test shows.
  EXPECT_EQ(composed(), "10658888: KT");
}

// The composer stands on the background picture made for the screen's size; the helper's list
// has its notice box above and the banks' section header.
TEST_F(CardHelperTest, TheComposerStandsOnTheScreensOwnBackground) {
  const struct {
    double screenHeight;
    const char* background;
  } cases[] = {{568, "iphone5_bj"}, {480, "iphone4_bj.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.background);
    // Override takes a complete set of device values, so the current ones are copied and the
    // height alone is changed. It has to happen before the helper is made, because the picture is
    // chosen from the height.
    DeviceValues device = Device::values();
    device.screenHeight = c.screenHeight;
    Device::override(device);
    auto screen = helper();
    // Called directly, which skips the bank sheets and the carrier question; the background does
    // not depend on how the message was chosen.
    screen->showSMSPicker("CXYE", "95555");
    idle();
    auto* composer = ComposeViewController::shown();
    ASSERT_NE(composer, nullptr);
    ASSERT_NE(composer->view().backgroundPattern(), nullptr);
    EXPECT_EQ(composer->view().backgroundPattern()->name(), c.background);
    // A matching name does not prove that the package holds such a picture, so that is asked
    // separately.
    EXPECT_TRUE(composer->view().backgroundPattern()->found());
    ASSERT_NO_FATAL_FAILURE(finishComposer(ComposeResult::Cancelled));
  }
  auto* header = driver.find("headerBgView");
  ASSERT_NE(header, nullptr);
  auto* notice = dynamic_cast<ImageView*>(header);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->image()->found());
  EXPECT_TRUE(driver.screenContains("请选择银行")) << driver.screenText();
}

TEST_F(CardHelperTest, ADeviceWithoutTextMessagesSaysSo) {
  ComposeDevice::setCanSendText(false);
  auto screen = helper();
  ASSERT_NO_FATAL_FAILURE(sandboxFunction("查询余额"));
  // The missing text function is reported at the last step, where the composer would have come;
  // the sheets before it appear as usual.
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("中国移动")));
  idle();
  EXPECT_EQ(ComposeViewController::shown(), nullptr);
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().title, "设备没有短信功能");
}

// A package of its own: banks whose records take the roads the shipped lists do not.
std::string plistDoc(const std::string& body) {
  // The body is pasted in as it is. Names and texts given to these builders must not hold "<" or
  // "&", which would make the document unreadable XML.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}
std::string smsRecord(const std::string& name, const std::string& phone, const std::string& parts) {
  return "<dict><key>name</key><string>" + name + "</string><key>phone</key><string>" + phone +
         "</string><key>parts</key><array>" + parts + "</array></dict>";
}
// Type 0 is fixed text and goes into the message as written; type 1 is an input field. A limit of
// 0 means no limit: the form test types "12" and "ab" into such fields and both arrive whole.
std::string partRecord(const std::string& desc, int type, int keyboard = 0, int limit = 0) {
  return "<dict><key>desc</key><string>" + desc + "</string><key>type</key><integer>" + std::to_string(type) +
         "</integer><key>keyboardType</key><integer>" + std::to_string(keyboard) +
         "</integer><key>limit</key><integer>" + std::to_string(limit) + "</integer></dict>";
}
// The functions array is empty, so these banks are useful only for the "未开通" answer. The caller
// passes the keys "message" or "phone" with their records, or an empty text for a bank that offers
// neither.
std::string bankWithOpening(const std::string& ways) {
  return plistDoc(
      "<dict><key>prompt</key><string>服务</string><key>functions</key><array/><key>open</key><dict>"
      "<key>prompt</key><string>开通了吗</string><key>hasOpen</key><string>已开通</string>"
      "<key>notOpen</key><string>未开通</string><key>selectPrompt</key><string>怎样开通</string>" +
      ways + "</dict></dict>");
}

// Replaces the shipped bank lists by files written for each test. The base SetUp runs first, and
// the files must exist before helper() is called, since the screen reads its banks from the
// package.
class CardHelperPackageTest : public CardHelperTest {
 protected:
  void SetUp() override {
    CardHelperTest::SetUp();
    const std::string dir = usePackage();
    std::string banks;
    // This order is the row order on screen and must match the Row enum below. "NoSuchBank" is
    // listed but gets no file, which is the case kMissing stands for.
    for (const char* file : {"NoSuchBank", "FormBank", "MessageOnly", "CallOnly", "Neither"})
      banks += std::string("<dict><key>name</key><string>") + file + "</string><key>plist</key><string>" +
               file + "</string></dict>";
    writeFile(dir, "BankList.plist", plistDoc("<array>" + banks + "</array>"));
    // The first function holds a carrier list with a single record; the others hold their parts
    // directly and differ in the number and kind of parts, which is what the layout test goes
    // through.
    writeFile(
        dir, "FormBank.plist",
        plistDoc("<dict><key>prompt</key><string>表单服务</string><key>functions</key><array>"
                 "<dict><key>name</key><string>单运营商</string><key>carrier</key><array>" +
                 smsRecord("移动", "10001", partRecord("A", 0)) + "</array></dict>" +
                 smsRecord("三段文字", "10002",
                           partRecord("P0", 0) + partRecord("卡号", 1, 0, 4) + partRecord("尾", 0)) +
                 smsRecord("三段输入", "10003",
                           partRecord("P0", 0) + partRecord("卡号", 1, 0, 4) + partRecord("证件", 1, 1, 6)) +
                 smsRecord("一段输入", "10004", partRecord("X", 1)) + "</array></dict>"));
    writeFile(dir, "MessageOnly.plist",
              bankWithOpening("<key>message</key>" + smsRecord("发短信开通", "10005", partRecord("KT", 0))));
    writeFile(dir, "CallOnly.plist",
              bankWithOpening("<key>phone</key><dict><key>name</key><string>打电话开通</string>"
                              "<key>phone</key><string>95599</string></dict>"));
    writeFile(dir, "Neither.plist", bankWithOpening(""));
  }
  enum Row { kMissing, kForm, kMessageOnly, kCallOnly, kNeither };
};

TEST_F(CardHelperPackageTest, AMissingBankFileOrASingleCarrierOffersNothingToSend) {
  auto screen = helper();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kMissing)));
  idle();
  ASSERT_EQ(driver.alerts().size(), 1u);
  EXPECT_EQ(driver.alerts().front().kind, "sheet");
  EXPECT_EQ(driver.alerts().front().title, "");
  EXPECT_EQ(driver.alerts().front().buttons, std::vector<std::string>{"取消"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("取消")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kForm)));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("单运营商")));
  idle();
  // A carrier list with one entry neither asks nor sends: the press closes the sheet and the
  // helper stays on top.
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_EQ(ComposeViewController::shown(), nullptr);
  EXPECT_EQ(driver.topScreen(), screen.get());
}

// The third part decides the layout: a fixed text beside the first input, or a second input; a
// single input part is shown in the form's own layout.
TEST_F(CardHelperPackageTest, TheFormLaysOutItsPartsByTheirCount) {
  // With "00" the recipients stay those of the records. Under "01" all three would read 95555 and
  // no longer tell the functions apart.
  TelephonyNetworkInfo::setMobileNetworkCode("00");
  // Expected bodies, with "12" and "ab" typed: "P0" + "12" + "尾", then "P0" + "12" + "ab". The
  // lone input shows every field of the form, yet its body is "12ab", without the record's "X" or
  // any label text.
  const struct {
    const char* function;
    bool leftShown, rightShown, secondInputShown;
    int part2Limit, part4Limit;
    const char* composed;
  } cases[] = {
      {"三段文字", true, false, false, 4, 0, "10002: P012尾"},
      {"三段输入", false, false, true, 4, 6, "10003: P012ab"},
      {"一段输入", true, true, true, 0, 0, "10004: 12ab"},
  };
  auto screen = helper();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, kForm)));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.press(c.function)));
    idle();
    auto* form = dynamic_cast<SendMessageViewController*>(driver.topScreen());
    ASSERT_NE(form, nullptr) << driver.screenText();
    EXPECT_EQ(!form->part3LeftLabel()->isHidden(), c.leftShown);
    EXPECT_EQ(!form->part3RightLabel()->isHidden(), c.rightShown);
    EXPECT_EQ(!form->part4Field()->isHidden(), c.secondInputShown);
    EXPECT_EQ(!form->part4BgView()->isHidden(), c.secondInputShown);
    EXPECT_EQ(form->part2FieldLimit(), c.part2Limit);
    EXPECT_EQ(form->part4FieldLimit(), c.part4Limit);
    EXPECT_TRUE(form->part2Field()->isFirstResponder());
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("part2Field", "12")));
    // The second field is hidden when the third part is fixed text, so there is nothing to type
    // into.
    if (c.secondInputShown) {
      ASSERT_NO_FATAL_FAILURE(ok(driver.type("part4Field", "ab")));
    }
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("sendBtn")));
    idle();
    EXPECT_EQ(composed(), c.composed);
    ASSERT_NO_FATAL_FAILURE(finishComposer(ComposeResult::Sent));
    // Brings the bank list back on top, where the next case selects its row.
    screen->navigationController()->popToRootViewControllerAnimated(false);
    idle();
  }
}

// Not yet opened: the only road the opening record offers, asked with "否" beside it; the message
// alone goes through the carrier test.
TEST_F(CardHelperPackageTest, NotYetOpenedOffersTheOnlyRoadTheBankHas) {
  TelephonyNetworkInfo::setMobileNetworkCode("01");
  // An empty button list means that no question may come at all. The dial question is the bare
  // phone number, used as the alert's title.
  const struct {
    int row;
    std::vector<std::string> buttons;
    const char *composed, *dialQuestion;
  } cases[] = {
      {kMessageOnly, {"否", "发短信开通"}, "95555: KT", nullptr},
      {kCallOnly, {"否", "打电话开通"}, "(no composer)", "95599"},
      {kNeither, {}, "(no composer)", nullptr},
  };
  auto screen = helper();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, c.row)));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("未开通")));
    idle();
    if (c.buttons.empty()) {
      EXPECT_TRUE(driver.alerts().empty());
      continue;
    }
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts().front().message, "怎样开通");
    EXPECT_EQ(driver.alerts().front().buttons, c.buttons);
    // Index 0 is "否", so index 1 is the road itself.
    ASSERT_NO_FATAL_FAILURE(ok(driver.press(c.buttons[1])));
    idle();
    EXPECT_EQ(composed(), c.composed);
    if (ComposeViewController::shown()) {
      ASSERT_NO_FATAL_FAILURE(finishComposer(ComposeResult::Sent));
    }
    if (c.dialQuestion) {
      ASSERT_EQ(driver.alerts().size(), 1u);
      EXPECT_EQ(driver.alerts().front().title, c.dialQuestion);
      // Cancelling keeps the case from dialling and clears the alert for the check that ends each
      // case.
      ASSERT_NO_FATAL_FAILURE(ok(driver.press("取消")));
      idle();
    }
    EXPECT_TRUE(driver.alerts().empty());
  }
}

}  // namespace
}  // namespace lumo
