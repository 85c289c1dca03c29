// The gift packet screens against an in-process operator: the menu, the sending form (checks,
// payee name, pictures, greeting limit, the order it hands over), the date-range search, the lists
// with the opening of a received packet, and what the detail screens show.
#include <algorithm>
#include <atomic>
#include <functional>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/DateText.h"
#include "mall/gift/ReceiveDetailGiftVC.h"
#include "mall/gift/SentGiftDetailVC.h"
#include "mall/gift/GiftListVC.h"
#include "mall/gift/GiftMainVC.h"
#include "mall/gift/GiftSearchVC.h"
#include "mall/gift/GiftSendingVC.h"
#include "mall/gift/GiftTexts.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

// The numbers have fixed roles: kGiftOwn is the logged-in user, kGiftPayee both the payee typed on
// the form and the sender of every packet made by packet(), and kGiftOther a well-formed number
// that serves to disagree with the payee's. Masked, the first two read 138****8000 and
// 139****9000, so a label shows at once whose number it holds.
constexpr const char* kGiftOwn = "13800138000";
constexpr const char* kGiftPayee = "13900139000";
constexpr const char* kGiftOther = "13700137000";

// Shared ground for the screen tests: a logged-in user, an operator that answers inside the
// process, and helpers that show a screen, fill in the payee and build a packet. Tests replace the
// operator's replies as they go, so what a request gets back depends on the last reply set before
// it.
class GiftBagScreensTest : public testing::AppTest {
 protected:
  // The base set-up runs first, then the operator, then the user the screens read their own number
  // from. Orders are refused by default with 0099, so a sending test can count its RequestOrder
  // posts and look at the shared order without scripting a payment.
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kGiftOwn}, {"token", "t"}, {"userType", "00"}}));
    operatorFake.reply("RequestOrder", R"({"respCode":"0099","respDesc":"暂不支持该交易"})");
  }
  // Builds the screen with its default constructor and lets pending work finish before handing it
  // back. Screens that need data or a type set before they appear, such as the lists and details,
  // are built by hand in their tests instead.
  template <class Screen>
  std::shared_ptr<Screen> show() {
    auto screen = std::make_shared<Screen>();
    showInStack(screen);
    idle();
    return screen;
  }
  platform::ViewController* top() { return driver.topScreen(); }
  // Sets the texts directly and starts no lookup by itself; a test that wants one calls
  // textFieldDidEndEditing afterwards and picks which field ended. Both fields are written each
  // time, so nothing is left over from the row before.
  static void payee(GiftSendingVC& s, const std::string& first, const std::string& second) {
    s.recvPhoneTxt()->setText(first);
    s.recvPhoneTxt2()->setText(second);
  }
  // A packet as the server lists it: values are strings, dates eight digits and times six, without
  // separators. The opening date and time are empty, so tests of opened packets fill them in. The
  // user is the receiver here, even when the packet is put in a sent list.
  static Value packet(const std::string& id, const std::string& status) {
    return Value::dict({{"bagid", id}, {"bagamount", "8.00"}, {"sender", kGiftPayee}, {"recever", kGiftOwn},
                        {"sendbagdate", "20261201"}, {"sendbagtime", "101500"}, {"openbagdate", ""},
                        {"openbagtime", ""}, {"planonintoaccountdate", "20261201"}, {"status", status},
                        {"giftpicid", "2"}, {"sendworid", "生日快乐"}});
  }
};

TEST(GiftTexts, PhoneNumbersAreMaskedWhereverTheirMiddleDigitsStand) {
  // The middle four digits are replaced by their value, not by their place. In 13812341234 they
  // are 1234, which stands twice, so both runs turn into stars and 138******** comes out. Seven
  // digits are enough for a mask (1381234 gives 138****); with six or none the whole text becomes
  // four stars.
  const std::pair<const char*, const char*> cases[] = {{"13812345678", "138****5678"},
                                                       {"13812341234", "138********"},
                                                       {"1381234", "138****"},
                                                       {"138123", "****"},
                                                       {"", "****"}};
  for (const auto& [number, shown] : cases) EXPECT_EQ(gift::maskPhone(number), shown) << number;
}

TEST(GiftTexts, CutsKeepWholeCharacters) {
  const std::string emoji = "\xF0\x9F\x8E\x81";  // two UTF-16 units
  // The limit counts UTF-16 units, while the strings are UTF-8. Nine digits and the emoji make 11
  // units, and a cut at 10 would fall inside the emoji, so it goes entirely and 9 units remain.
  // Eight digits and the emoji make exactly 10, so only the x is dropped.
  const struct {
    std::string text;
    size_t units;
    std::string cut;
  } cases[] = {{"abc", 10, "abc"},
               {"恭喜发财大吉大利新年快乐", 10, "恭喜发财大吉大利新年"},
               {"123456789" + emoji, 10, "123456789"},
               {"12345678" + emoji + "x", 10, "12345678" + emoji},
               {"", 70, ""}};
  for (const auto& c : cases) EXPECT_EQ(gift::cutToUtf16Units(c.text, c.units), c.cut) << c.text;
}

TEST_F(GiftBagScreensTest, TheMenuOpensAFreshScreenPerPressAndSendsNothing) {
  auto menu = show<GiftMainVC>();
  EXPECT_EQ(menu->title(), "礼包");
  ASSERT_TRUE(driver.tap("sentGifts").ok);
  idle();
  // The menu keeps the search screen it made last, which lets the test tell a fresh one from a
  // reused one. Type 0 searches sent packets and type 1 received ones.
  GiftSearchVC* first = menu->giftSearchVC();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->giftType(), 0);
  EXPECT_EQ(top(), first);
  // Popped without animation so that the menu is on top again before its next button is tapped.
  menu->navigationController()->popViewControllerAnimated(false);
  ASSERT_TRUE(driver.tap("receivedGifts").ok);
  idle();
  ASSERT_NE(menu->giftSearchVC(), first);
  EXPECT_EQ(menu->giftSearchVC()->giftType(), 1);
  menu->navigationController()->popViewControllerAnimated(false);
  ASSERT_TRUE(driver.tap("sendGift").ok);
  idle();
  EXPECT_EQ(top(), menu->giftSendingVC());
  EXPECT_TRUE(operatorFake.operationsPosted().empty());
}

TEST_F(GiftBagScreensTest, SendingChecksTheFormInOrderThenHandsOverAFreshGiftOrder) {
  // Leftovers of an earlier order are planted in the shared model before the form is used. Both
  // must be gone after the hand-over, or a gift would travel with the identifiers of another
  // payment.
  auto stale = ModelRQOrder::shareModelOrder();
  stale->c2corderid = "C2C-1";
  stale->cardid = "stale";
  auto screen = show<GiftSendingVC>();
  // The form starts with bless type "9", a single digit; picking a picture below replaces it with
  // the two-digit form "03".
  EXPECT_EQ(screen->blessType(), "9");
  // Each row gets past the checks of the rows above it and fails at the next one: payee missing,
  // not a mobile number, repetition too short, numbers different, amount missing, amount zero.
  // Changing the order of the checks would change which message a row gets.
  const struct {
    const char* first;
    const char* second;
    const char* money;
    const char* message;
  } cases[] = {{"", kGiftPayee, "10", "请输入收款人手机号码!"},
               {"12345", "12345", "10", "请输入正确的手机号！"},
               {kGiftPayee, "1390013900", "10", "输入的手机号码少于11位。"},  // the repetition is measured
               {kGiftPayee, kGiftOther, "10", "两次输入的手机号不一致！"},
               {kGiftPayee, kGiftPayee, "", "请输入正确的金额!"},
               {kGiftPayee, kGiftPayee, "0", "请输入正确的金额!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    payee(*screen, c.first, c.second);
    screen->moneyTxt()->setText(c.money);
    screen->nextBtnClick();
    idle();
    EXPECT_TRUE(said(c.message));
  }
  // Failed checks speak through toasts only; an alert is kept for the confirmation question that
  // follows a valid form.
  EXPECT_TRUE(driver.alerts().empty());

  screen->moneyTxt()->setText("12.5");
  screen->nextBtnClick();
  idle();
  auto alerts = alertMessages();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "友情提示/您确认向【13900139000】送礼【12.5】元吗？");
  // Declining must leave the form usable and post nothing, because the same screen goes on to send
  // the order below.
  ASSERT_TRUE(driver.press("取消").ok);
  idle();
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());

  // Picture 3: its bless type, its picture, the greeting of the next key.
  platform::Control picture3;
  picture3.setTag(3);
  screen->btnClicked(picture3);
  EXPECT_EQ(screen->blessType(), "03");
  EXPECT_EQ(screen->imageView()->image()->name(), "image3.png");
  EXPECT_EQ(screen->txtViewGiftWords()->text(), LumoViewController::getDataList("GiftWords").getString("4"));
  // The numbers and the amount still stand from before the cancelled question, so this press
  // passes the checks again and only the picture and greeting have changed.
  screen->nextBtnClick();
  idle();
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  // One post in total: the refused rows and the cancelled question have added none.
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u);
  // Fetched again instead of reading the earlier pointer, so the checks see whatever order is the
  // shared one after the hand-over.
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->orderType, 1u);
  EXPECT_FALSE(order->c2corderid);
  EXPECT_FALSE(order->cardid);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0002000007"));
  EXPECT_EQ(order->productId, std::optional<std::string>("0000000005"));
  // The amount travels as a whole number of hundredths: the typed 12.5 becomes 1250.
  EXPECT_EQ(order->orderAmount, 1250);
  // The payee's number goes in the description, while mobileNo carries the sender's own; swapping
  // the two would address the gift to the sender.
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(kGiftPayee));
  EXPECT_EQ(order->mobileNo, std::optional<std::string>(kGiftOwn));
  EXPECT_TRUE(order->needHandsign);
  EXPECT_EQ(order->blesstype, std::optional<std::string>("03"));
  EXPECT_EQ(order->sendWord, screen->txtViewGiftWords()->text());
  EXPECT_EQ(order->payTypeDics.asDict().size(), 2u);
}

TEST_F(GiftBagScreensTest, ThePayeeNameShowsOnlyForTheNumberNowTyped) {
  operatorFake.reply("UserInfoQuery",
                     R"({"respCode":"0000","result":{"resultCode":"0000","message":"ok"},"resultBean":{"realName":"*三"}})");
  auto screen = show<GiftSendingVC>();
  payee(*screen, kGiftPayee, kGiftPayee);
  // With both fields filled and equal, the end of editing sends the lookup whose reply fills the
  // name.
  screen->textFieldDidEndEditing(*screen->recvPhoneTxt2());
  idle();
  EXPECT_EQ(screen->receiveName()->text(), "*三");
  // Another number: the name goes at once; a late reply about the first number shows nothing.
  payee(*screen, kGiftOther, kGiftPayee);
  // The fields now disagree, so the name is cleared and no request leaves. The count of two
  // lookups below relies on this: one for the payee, one for the user's own number.
  screen->textFieldDidEndEditing(*screen->recvPhoneTxt());
  idle();
  EXPECT_EQ(screen->receiveName()->text(), "");
  // The own number fills both fields and looks it up.
  screen->pickSelf();
  idle();
  EXPECT_EQ(screen->recvPhoneTxt()->text(), kGiftOwn);
  auto lookups = operatorFake.postedOf("UserInfoQuery");
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_NE(lookups.back().text.find(kGiftOwn), std::string::npos);
}

// The lookup's checks when a phone field ends editing: the first field waits silently for the
// second; the rest are toasts and send nothing.
TEST_F(GiftBagScreensTest, TheLookupChecksTheNumbersInOrder) {
  auto screen = show<GiftSendingVC>();
  // The first two rows hold the same texts and differ only in the field that ends editing: after
  // the first field the empty second one is not yet a mistake, after the second field it is. The
  // fourth row repeats a twelve-digit number, so it matches itself and fails as a mobile number
  // instead.
  const struct {
    const char* first;
    const char* second;
    bool firstEnds;
    const char* message;  // nullptr: nothing shown
  } cases[] = {{kGiftPayee, "", true, nullptr},
               {kGiftPayee, "", false, "请输入收款人手机号码!"},
               {"", kGiftPayee, true, "请输入收款人手机号码!"},
               {"139001390001", "139001390001", false, "请输入正确的手机号！"},
               {kGiftPayee, "1390013900", true, "输入的手机号码少于11位。"},
               {kGiftPayee, kGiftOther, false, "两次输入的手机号不一致！"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second);
    // Toasts pile up over the rows, so each row is measured by what it adds: nothing, or exactly
    // one message. A check that spoke twice would fail here.
    const size_t before = shortMessages().size();
    payee(*screen, c.first, c.second);
    screen->textFieldDidEndEditing(c.firstEnds ? *screen->recvPhoneTxt() : *screen->recvPhoneTxt2());
    idle();
    const auto shown = shortMessages();
    if (!c.message) {
      EXPECT_EQ(shown.size(), before);
    } else {
      ASSERT_EQ(shown.size(), before + 1);
      EXPECT_EQ(shown.back(), c.message);
    }
  }
  EXPECT_TRUE(operatorFake.postedOf("UserInfoQuery").empty());
  // The phone fields take a twelfth digit as typed; the checks then call it no mobile number.
  payee(*screen, "", "");
  // Typed through the driver rather than set by payee(), so that any limit the field puts on input
  // would take effect and show in the text.
  ASSERT_TRUE(driver.type("txtFeildMobile1", "139001390001").ok);
  EXPECT_EQ(screen->recvPhoneTxt()->text(), "139001390001");
}

// The layout, the form's height and where the picture panel waits, by screen.
TEST_F(GiftBagScreensTest, AFourInchRetinaScreenTakesTheTallLayout) {
  // The tall layout needs both a height of 568 and a scale of 2. The second row lacks the height,
  // the third the scale, and both fall back to the standard layout with its 630 content height.
  const struct {
    double height, scale;
    const char* layout;
    double contentHeight;
    bool panelAt568;
  } cases[] = {{568, 2, "GiftSendingVC5s", 718, true},
               {480, 2, "GiftSendingVC", 630, false},
               {568, 1, "GiftSendingVC", 630, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout + std::to_string(c.height));
    // Starts from the current device values, so only the height and scale differ from row to row.
    platform::DeviceValues device = platform::Device::values();
    device.screenHeight = c.height;
    device.screenScale = c.scale;
    // Must come before the screen is built, since the layout name, content height and panel
    // position checked below follow from the device.
    platform::Device::override(device);
    auto screen = show<GiftSendingVC>();
    EXPECT_EQ(screen->nibName(), c.layout);
    EXPECT_EQ(screen->createPaySv()->contentSize().height, c.contentHeight);
    // Out of sight, the panel waits at 568 in the tall layout and at the bottom edge of the view,
    // whatever its height, in the other.
    EXPECT_EQ(screen->giftsView()->frame().origin.y,
              c.panelAt568 ? 568 : screen->view().frame().size.height);
  }
  // A layout name given to the constructor is kept and not replaced by the one the device would
  // get.
  EXPECT_EQ(GiftSendingVC("GiftSendingVCOld").nibName(), "GiftSendingVCOld");
}

// An unreadable reply about the number typed takes the name shown before away.
TEST_F(GiftBagScreensTest, AnUnreadablePayeeReplyLeavesTheNameEmpty) {
  // Counts the requests so that the first gets a name and later ones a 500. It is held through a
  // shared pointer so that copies of the handler share one count, and is atomic so the count holds
  // even if replies are made on another thread.
  auto answered = std::make_shared<std::atomic<int>>(0);
  operatorFake.replyWith([answered](const std::string&, const std::string&) {
    if ((*answered)++ > 0) return sim::TestReply::text(500, "busy");
    return sim::TestReply::xml(testing::rspXml(
        "UserInfoQuery", R"({"respCode":"0000","result":{"resultCode":"0000"},"resultBean":{"realName":"*三"}})"));
  });
  auto screen = show<GiftSendingVC>();
  payee(*screen, kGiftPayee, kGiftPayee);
  screen->textFieldDidEndEditing(*screen->recvPhoneTxt2());
  idle();
  // There must be a name on show first, otherwise the empty label at the end would prove nothing.
  ASSERT_EQ(screen->receiveName()->text(), "*三");
  screen->textFieldDidEndEditing(*screen->recvPhoneTxt2());
  idle();
  EXPECT_EQ(screen->receiveName()->text(), "");
}

TEST_F(GiftBagScreensTest, TheGreetingKeepsSeventyUnitsAndReturnEndsEditing) {
  auto screen = show<GiftSendingVC>();
  auto* words = screen->txtViewGiftWords();
  const std::string emoji = "\xF0\x9F\x8E\x81";
  words->setText(std::string(69, 'a') + emoji);  // 71 units: the last character does not fit whole
  screen->textViewDidChange(*words);
  // The result is 69 units, one under the limit, because half of the emoji's pair may not stay
  // behind.
  EXPECT_EQ(words->text(), std::string(69, 'a'));
  // Exactly 70 units is still allowed; the cut starts at the 71st.
  words->setText(std::string(70, 'b'));
  screen->textViewDidChange(*words);
  EXPECT_EQ(words->text(), std::string(70, 'b'));
  // False refuses the change, so the line break never enters the text; an ordinary character is
  // let through.
  EXPECT_FALSE(screen->textView(*words, {0, 0}, "\n"));
  EXPECT_TRUE(screen->textView(*words, {0, 0}, "x"));
  // Typed on the form (whose tap puts the keyboard away): Return ends editing and adds no line.
  words->setText("");
  // The line break takes the focus away, so the "cd" after it finds no field being edited and only
  // "ab" is left.
  ASSERT_TRUE(driver.type("txtViewGiftWords", "ab\ncd").ok) << driver.screenText();
  EXPECT_EQ(words->text(), "ab");
  EXPECT_FALSE(words->isFirstResponder());
}

// The picture panel rises with the choose button and stays through the form's own scroll to it; a
// drag of the form (or of the greeting, a scroll view too) shows the send button, and the scrolling
// after it takes the panel out of sight.
TEST_F(GiftBagScreensTest, ThePicturePanelStaysUpUntilTheNextDrag) {
  // A new screen for each dragged view, so the second pass starts with the panel down again.
  for (const char* dragged : {"createPaySv", "txtViewGiftWords"}) {
    SCOPED_TRACE(dragged);
    auto screen = show<GiftSendingVC>();
    const double bottom = screen->view().frame().size.height;
    screen->chooseClicked();
    idle();
    EXPECT_TRUE(screen->btnSendGift()->isHidden());
    // The raised panel starts 200 above the bottom edge, and the form scrolls itself to 150 to
    // make room. That scroll must not be taken for a drag by the user, or the panel would vanish
    // as soon as it rose.
    EXPECT_EQ(screen->giftsView()->frame().origin.y, bottom - 200);
    EXPECT_EQ(screen->createPaySv()->contentOffset().y, 150);
    // A real drag brings the send button back and marks the panel as hidden; the scrolling it
    // causes then moves the panel back to the bottom edge.
    ASSERT_TRUE(driver.drag(dragged, 0, 40, true).ok);
    idle();
    EXPECT_TRUE(screen->isHide());
    EXPECT_FALSE(screen->btnSendGift()->isHidden());
    EXPECT_EQ(screen->giftsView()->frame().origin.y, bottom);
  }
}

TEST_F(GiftBagScreensTest, TheSearchChecksItsDatesAndListsWhatTheServerFound) {
  auto screen = std::make_shared<GiftSearchVC>();
  // Set before the screen is shown, as the title depends on it.
  screen->setGiftType(1);
  showInStack(screen);
  idle();
  EXPECT_EQ(screen->title(), "收到的红包");
  EXPECT_EQ(screen->txtFeildStartDate()->text().size(), 10u);
  // At first the 30 days up to today; editing a field that holds a date turns the picker to today.
  const auto now = platform::Clock::wallNow();
  const auto day = [](platform::WallTime t) { return DateText::format(t, "yyyy-MM-dd"); };
  EXPECT_EQ(screen->txtFeildStartDate()->text(), day(now - std::chrono::hours(24 * 30)));
  EXPECT_EQ(screen->txtFeildEndDate()->text(), day(now));
  // Ten days back, a date that is neither today nor the start date, so a picker that stayed put or
  // took the field's own date would be noticed.
  screen->datePicker()->setDate(now - std::chrono::hours(24 * 10));
  ASSERT_TRUE(driver.tap("txtFeildStartDate"));
  EXPECT_EQ(day(screen->datePicker()->date()), day(now));
  // Closes the picker without taking its date; the rows below write the fields directly.
  ASSERT_TRUE(driver.tap("取消"));
  // A date with slashes is treated like a missing one, so it gets the same message as an empty
  // field. Only two readable dates are compared with each other.
  const struct {
    const char* start;
    const char* end;
    const char* message;
  } cases[] = {{"", "2026-12-01", "请选择日期"},
               {"2026/12/01", "2026-12-01", "请选择日期"},
               {"2026-12-02", "2026-12-01", "结束日期不能早于开始日期"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    screen->txtFeildStartDate()->setText(c.start);
    screen->txtFeildEndDate()->setText(c.end);
    screen->searchGift();
    idle();
    EXPECT_TRUE(said(c.message));
  }
  EXPECT_TRUE(operatorFake.postedOf("TVGetRecverTradeInfo").empty());

  operatorFake.reply("TVGetRecverTradeInfo", R"({"respCode":"0000","list":[]})");
  // Start and end on the same day is a valid range. The request carries the dates without dashes,
  // 2026-12-01 as 20261201.
  screen->txtFeildStartDate()->setText("2026-12-01");
  screen->txtFeildEndDate()->setText("2026-12-01");
  screen->searchGift();
  idle();
  auto posted = operatorFake.postedOf("TVGetRecverTradeInfo");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].text.find("20261201"), std::string::npos);
  // An empty list is a successful answer, yet it only produces a toast and the search stays on
  // top; the list screen is pushed only when there are rows.
  EXPECT_TRUE(said("此时间段没有收到的红包"));
  EXPECT_EQ(top(), screen.get());

  Value rows = Value::array({packet("GB1", "1"), packet("GB2", "3")});
  operatorFake.reply("TVGetRecverTradeInfo", R"({"respCode":"0000","list":)" + rows.toJsonString() + "}");
  screen->searchGift();
  idle();
  auto* list = dynamic_cast<GiftListVC*>(top());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->giftListType(), 1);
  EXPECT_EQ(list->arrayReceiveData().size(), 2u);

  // Sent packets: their own operation, message and list.
  auto sent = std::make_shared<GiftSearchVC>();
  showInStack(sent);
  idle();
  EXPECT_EQ(sent->title(), "送出的红包");
  operatorFake.reply("TVGetSenderTradeInfo", R"({"respCode":"0000","list":[]})");
  sent->searchGift();
  idle();
  EXPECT_TRUE(said("此时间段没有送出的红包"));
  EXPECT_EQ(top(), sent.get());
  operatorFake.reply("TVGetSenderTradeInfo", R"({"respCode":"0000","list":)" + rows.toJsonString() + "}");
  sent->searchGift();
  idle();
  EXPECT_EQ(operatorFake.postedOf("TVGetSenderTradeInfo").size(), 2u);
  auto* sentList = dynamic_cast<GiftListVC*>(top());
  ASSERT_NE(sentList, nullptr);
  EXPECT_EQ(sentList->giftListType(), 0);
  EXPECT_EQ(sentList->arraySentData().size(), 2u);
  // The rows go into the array of their own type only; the other one stays empty.
  EXPECT_EQ(sentList->arrayReceiveData().size(), 0u);
}

// The search and the opening of a packet give up after their own 30 s, not the 60 s default; an
// opening given up may be tried again.
TEST_F(GiftBagScreensTest, TheSearchAndTheOpeningGiveUpAfterTheirOwnThirtySeconds) {
  // The operator takes each request and never answers, so only the client's own time limit can end
  // it.
  operatorFake.replyWith([](const std::string&, const std::string&) { return sim::TestReply::hang(); });
  for (const char* operation : {"TVGetSenderTradeInfo", "RQOpenGiftBag"}) {
    SCOPED_TRACE(operation);
    std::shared_ptr<LumoViewController> screen;
    // Hides which screen is under test, so the timing checks below are written once for both
    // operations. The lambdas hold their screen by shared pointer and keep it alive while it may
    // still be called.
    std::function<void()> send;
    if (std::string(operation) == "RQOpenGiftBag") {
      auto list = std::make_shared<GiftListVC>();
      list->setGiftListType(1);
      list->setArrayReceiveData(Value::array({packet("GB1", "1")}));
      send = [list] { list->showAppViewController(list->arrayReceiveData()[0]); };
      screen = list;
    } else {
      auto search = std::make_shared<GiftSearchVC>();
      send = [search] { search->searchGift(); };
      screen = search;
    }
    showInStack(screen);
    idle();
    const size_t before = operatorFake.postedOf(operation).size();
    send();
    // The clock is moved only after the request has arrived; advancing it earlier could use up
    // time before the limit started to run.
    ASSERT_TRUE(waitFor([&] { return operatorFake.postedOf(operation).size() == before + 1; }));
    // The two steps stand on either side of the limit: at 29.9 s the waiting overlay is still up,
    // at 30.1 s it is gone and the error has been said.
    driver.advance(29.9);
    EXPECT_EQ(driver.overlays(), std::vector<std::string>{"发送请求中,请稍候..."});
    driver.advance(0.2);
    EXPECT_TRUE(driver.overlays().empty());
    EXPECT_TRUE(said("网络连接失败"));
    EXPECT_EQ(top(), screen.get());
    // A second post proves that the busy state was released; an opening that still counted as
    // running would be dropped silently.
    send();
    EXPECT_TRUE(waitFor([&] { return operatorFake.postedOf(operation).size() == before + 2; }));
    // Lets the second request run out as well, so its overlay does not reach into the next
    // operation.
    driver.advance(30.1);
  }
}

TEST_F(GiftBagScreensTest, AReceivedPacketOpensOnceAtATimeAndItsReplyUpdatesThatPacket) {
  auto list = std::make_shared<GiftListVC>();
  list->setGiftListType(1);
  // Two packets share a table row, so three packets need two rows. The last row holds GB3 in slot
  // 0, and slot 1 is hidden as there is no fourth packet.
  list->setArrayReceiveData(Value::array({packet("GB1", "1"), packet("GB2", "0"), packet("GB3", "3")}));
  showInStack(list);
  idle();
  EXPECT_EQ(list->tableView_numberOfRowsInSection(*list->tableView(), 0), 2);
  auto cell = std::dynamic_pointer_cast<ReceivedGiftCell>(
      list->tableView_cellForRowAtIndexPath(*list->tableView(), platform::IndexPath::of(1, 0)));
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->slot(0).item->isHidden());
  EXPECT_TRUE(cell->slot(1).item->isHidden());
  EXPECT_EQ(cell->slot(0).name->text(), "已入账");
  // A received packet shows its sender's number, masked.
  EXPECT_EQ(cell->slot(0).tele->text(), "139****9000");
  EXPECT_EQ(cell->slot(0).money->text(), "￥8.00");

  operatorFake.reply("RQOpenGiftBag", R"({"respCode":"0000","respDesc":"礼包打开成功"})");
  // The first opening is still waiting for its reply when the second call comes, so that one is
  // dropped, not queued. Hence a single post below, for GB1, and GB2 keeps its status "0".
  list->showAppViewController(list->arrayReceiveData()[0]);
  list->showAppViewController(list->arrayReceiveData()[1]);  // while the first runs: nothing
  platform::Control openOne;  // an open packet tapped meanwhile: its detail, and `tag` names it
  // The tag is the packet's index in the received array: 2 is GB3, already booked, so its detail
  // opens without a request. The reply for GB1 arrives after this and must not use the tag to find
  // its packet.
  openOne.setTag(2);
  list->itemPressed(openOne);
  EXPECT_EQ(list->tag(), 2);
  idle();
  auto opens = operatorFake.postedOf("RQOpenGiftBag");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_NE(opens[0].text.find("GB1"), std::string::npos);
  EXPECT_TRUE(said("礼包打开成功"));
  auto* detail = dynamic_cast<ReceiveDetailGiftVC*>(top());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->dicData().getString("bagid"), "GB1");
  // The reply carries no status; the list itself turns "1" into "2" for the packet it asked about,
  // so the packet counts as open from now on.
  EXPECT_EQ(list->arrayReceiveData()[0].getString("status"), "2");
  EXPECT_EQ(list->arrayReceiveData()[1].getString("status"), "0");
  EXPECT_EQ(list->arrayReceiveData()[2].getString("status"), "3");  // not the packet tapped last
  EXPECT_EQ(list->detailData().getString("bagid"), "GB1");

  // An open packet shows its detail without a request.
  list->navigationController()->popToRootViewControllerAnimated(false);
  list->showAppViewController(list->arrayReceiveData()[0]);
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQOpenGiftBag").size(), 1u);
  EXPECT_NE(dynamic_cast<ReceiveDetailGiftVC*>(top()), nullptr);
}

// A received slot's status text goes by the status's integer value, the open picture of both
// cells by the status's text ("02" reads as opened but keeps the closed picture).
TEST_F(GiftBagScreensTest, AReceivedSlotNamesItsStatusByItsIntegerValue) {
  const struct {
    const char* status;
    const char* text;
    const char* picture;
  } cases[] = {{"0", "未打开", "giftLogo.png"},     {"1", "未打开", "giftLogo.png"},
               {"2", "已打开", "giftLogoOpen.png"}, {"3", "已入账", "giftLogoOpen.png"},
               {"02", "已打开", "giftLogo.png"},    {"4", "", "giftLogo.png"},
               {"-1", "", "giftLogo.png"}};
  for (const auto& [status, text, picture] : cases) {
    ReceivedGiftCell cell;
    // The first argument ends up as the item's tag and the second chooses the slot, which is why
    // the checks read slot 1 and tag 5. Statuses outside 0 to 3 give an empty text and the closed
    // picture.
    cell.setItemElement(5, 1, packet("GB", status), true);
    EXPECT_EQ(cell.slot(1).name->text(), text) << status;
    EXPECT_EQ(cell.slot(1).item->tag(), 5) << status;
    ASSERT_NE(cell.slot(1).imageView->image(), nullptr);
    EXPECT_EQ(cell.slot(1).imageView->image()->name(), picture) << status;
    SentGiftCell sent;
    sent.setItem(packet("GB", status));
    ASSERT_NE(sent.giftLogoView->image(), nullptr);
    EXPECT_EQ(sent.giftLogoView->image()->name(), picture) << status;
  }
}

// A tapped sent row shows its packet's detail and lets go of its highlight half a second later;
// a received row reacts only to its slots.
TEST_F(GiftBagScreensTest, ATappedRowLetsGoOfItsHighlightAfterHalfASecond) {
  // Type 0 is the sent list, where the whole row opens a detail; type 1 is the received list,
  // where selecting a row opens nothing.
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    auto list = std::make_shared<GiftListVC>();
    list->setGiftListType(type);
    const Value rows = Value::array({packet("GB1", "1"), packet("GB2", "2")});
    if (type == 0)
      list->setArraySentData(rows);
    else
      list->setArrayReceiveData(rows);
    showInStack(list);
    idle();
    if (type == 0) {
      // The receiver's number must not be readable in full on the sent list.
      EXPECT_EQ(driver.screenText().find(kGiftOwn), std::string::npos) << driver.screenText();
    }
    ASSERT_TRUE(driver.selectRow(0, 0));
    idle();
    auto* detail = dynamic_cast<SentGiftDetailVC*>(top());
    if (type == 0) {
      ASSERT_NE(detail, nullptr);
      EXPECT_EQ(detail->dicData().getString("bagid"), "GB1");
      EXPECT_EQ(detail->labelMoney()->text(), "8.00元");
    } else {
      EXPECT_EQ(top(), list.get());
    }
    EXPECT_TRUE(operatorFake.postedOf("RQOpenGiftBag").empty());
    EXPECT_TRUE(list->tableView()->indexPathForSelectedRow());
    // At 0.4 s the row is still selected and at 0.6 s it no longer is, which puts the release
    // between the two. It happens even though the detail already covers the sent list.
    driver.advance(0.4);
    EXPECT_TRUE(list->tableView()->indexPathForSelectedRow());
    driver.advance(0.2);
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
  }
}

// Replies the screens cannot use: an unreadable one, or a refusal without a text of its own, say
// the network error (the payee lookup's refusal excepted: the server's own text, an empty one
// too); nothing changes.
TEST_F(GiftBagScreensTest, UnusableRepliesSayTheNetworkErrorAndChangeNothing) {
  auto sending = show<GiftSendingVC>();
  // The three screens are made once and reused by the rows, so a row also shows that the failure
  // before it left its screen working.
  auto search = std::make_shared<GiftSearchVC>();
  search->setGiftType(1);
  auto list = std::make_shared<GiftListVC>();
  list->setGiftListType(1);
  list->setArrayReceiveData(Value::array({packet("GB1", "1")}));
  // Rows that leave out the last value expect the network error. Only the refused payee lookup
  // overrides it, with the empty text the server sent.
  const struct {
    const char* operation;
    const char* reply;
    const char* says = "网络错误，请稍后重试";
  } cases[] = {{"UserInfoQuery", "<not a document"},
               // The payee lookup's refusal is the server's answer: its own (empty) text.
               {"UserInfoQuery", R"({"respCode":"0000","result":{"resultCode":"0099"}})", ""},
               {"TVGetRecverTradeInfo", "not json"},
               {"TVGetRecverTradeInfo", R"({"respCode":"0099"})"},
               {"RQOpenGiftBag", "not json"},
               {"RQOpenGiftBag", R"({"respCode":"0099"})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.reply);
    // Drops the messages of the row before, so the comparison below can ask for exactly one
    // message.
    UiHooks::current().clearEffects();
    operatorFake.reply(c.operation, c.reply);
    const std::string op = c.operation;
    if (op == "UserInfoQuery") {
      payee(*sending, kGiftPayee, kGiftPayee);
      sending->textFieldDidEndEditing(*sending->recvPhoneTxt2());
    } else if (op == "TVGetRecverTradeInfo") {
      showInStack(search);
      idle();
      search->searchGift();
    } else {
      showInStack(list);
      idle();
      list->showAppViewController(list->arrayReceiveData()[0]);
    }
    idle();
    EXPECT_EQ(shortMessages(), std::vector<std::string>{c.says});
    if (op == "TVGetRecverTradeInfo") {
      EXPECT_EQ(top(), search.get());
    }
    if (op == "RQOpenGiftBag") {
      EXPECT_EQ(top(), list.get());
      EXPECT_FALSE(list->isOpening());  // the packet can be tapped again
      EXPECT_EQ(list->arrayReceiveData()[0].getString("status"), "1");
    }
  }
  EXPECT_NE(sending->receiveName()->text(), "");  // a refusal shows "--", never an old name
}

// Dates and times the screens cannot read leave their labels empty; a packet of an unknown status
// shows no state and is opened on a tap.
TEST_F(GiftBagScreensTest, UnreadableDatesLeaveTheirLabelsEmpty) {
  Value odd = packet("GB7", "7");
  // Each value breaks the compact form in its own way: dashes in the date, a colon in the time, a
  // letter, and a date of six digits. None may be shown raw or half converted.
  odd["sendbagdate"] = "2026-12-01";
  odd["sendbagtime"] = "10:15";
  odd["openbagdate"] = "x";
  odd["planonintoaccountdate"] = "202612";
  ReceivedGiftCell cell;
  cell.setItemElement(0, 0, odd);
  EXPECT_EQ(cell.slot(0).date->text(), "");
  EXPECT_EQ(cell.slot(0).name->text(), "");
  SentGiftCell sentCell;
  sentCell.setItem(odd);
  EXPECT_EQ(sentCell.date->text(), "");

  // An opened status, so the opening time is really looked for; its label must then be empty
  // although the state is still shown.
  odd["status"] = "2";
  auto sent = std::make_shared<SentGiftDetailVC>();
  sent->setDicData(odd);
  showInStack(sent);
  idle();
  EXPECT_EQ(sent->labelSendDate()->text(), "");
  EXPECT_EQ(sent->labelSendTime()->text(), "");
  EXPECT_EQ(sent->labelOpenTime()->text(), "");
  EXPECT_EQ(sent->labelState()->text(), "已开启");
  auto received = std::make_shared<ReceiveDetailGiftVC>();
  received->setDicData(odd);
  showInStack(received);
  idle();
  EXPECT_EQ(received->labelDateSend()->text(), "");
  EXPECT_EQ(received->labelDate()->text(), "");
  EXPECT_EQ(received->moneyArriveDate()->text(), "");
}

// The received detail keeps its views while another screen covers it, and shows them again.
TEST_F(GiftBagScreensTest, TheReceivedDetailKeepsItsViewsWhenCovered) {
  Value opened = packet("GB8", "3");
  opened["openbagdate"] = "20261202";
  auto detail = std::make_shared<ReceiveDetailGiftVC>();
  detail->setDicData(opened);
  showInStack(detail);
  idle();
  detail->navigationController()->pushViewController(std::make_shared<GiftMainVC>(), false);
  idle();
  detail->navigationController()->popViewControllerAnimated(false);
  idle();
  ASSERT_EQ(top(), detail.get());
  // The labels must exist after the return, not merely be rebuilt with wrong or empty texts, so
  // the pointer is checked before its content.
  ASSERT_NE(detail->labelDate(), nullptr);
  EXPECT_EQ(detail->labelDate()->text(), "2026-12-02");
  EXPECT_EQ(detail->labelDateSend()->text(), "2026-12-01");
  // This is the planned booking date, a day before the opening date set above; the differing dates
  // show that the labels are not mixed up.
  EXPECT_EQ(detail->moneyArriveDate()->text(), "2026-12-01");
  EXPECT_EQ(detail->labelTele()->text(), "139****9000");
  EXPECT_EQ(detail->labelGiftWords()->text(), "生日快乐");
  EXPECT_NE(driver.find("labelMoney"), nullptr);
}

TEST_F(GiftBagScreensTest, DetailsShowThePictureAndGreetingTheSenderChose) {
  const auto words = LumoViewController::getDataList("GiftWords");
  // The picture's number is the id plus one: "3" gives image4.png, "-1" image0.png, and "abc"
  // reads as 0 and gives image1.png. A missing, empty or too large id falls back to image9.png. A
  // greeting sent with the packet wins; otherwise the list supplies one, under key 3 for id 3 and
  // key 10 when there is no id.
  const struct {
    Value picId;
    Value word;
    std::string picture;
    std::string greeting;
  } cases[] = {{Value("3"), Value(""), "image4.png", words.getString("3")},
               {Value(""), Value(""), "image9.png", words.getString("10")},
               {Value("-1"), Value("早安"), "image0.png", "早安"},
               {Value(), Value(), "image9.png", words.getString("10")},
               {Value("99"), Value("x"), "image9.png", "x"},
               {Value("abc"), Value("y"), "image1.png", "y"}};
  for (const auto& c : cases) {
    GiftGreeting g = giftGreeting(Value::dict({{"giftpicid", c.picId}, {"sendworid", c.word}}));
    EXPECT_EQ(g.picture, c.picture) << c.picId.toJsonString();
    EXPECT_EQ(g.words, c.greeting) << c.picId.toJsonString();
  }
  EXPECT_EQ(giftGreeting(Value::dict({{"giftpicid", "2"}})).caption, "天秤");  // named to whoever cannot see it

  Value sent = packet("GB9", "2");
  sent["openbagdate"] = "20261202";
  sent["openbagtime"] = "080910";
  auto detail = std::make_shared<SentGiftDetailVC>();
  detail->setDicData(sent);
  showInStack(detail);
  idle();
  EXPECT_EQ(detail->labelState()->text(), "已开启");
  EXPECT_EQ(detail->labelOpenTime()->text(), "2026-12-02 08:09:10");
  // On the sent side the number is the receiver's, here the user's own, masked.
  EXPECT_EQ(detail->labelTele()->text(), "138****8000");
  EXPECT_EQ(detail->labelMoney()->text(), "8.00元");
  EXPECT_EQ(detail->labelSendDate()->text(), "2026-12-01");
  EXPECT_EQ(detail->labelSendTime()->text(), "10:15:00");

  // The state and opening time go by the status's integer value.
  const struct {
    const char* status;
    const char* state;
    const char* openTime;
  } states[] = {{"0", "已发送", "未打开"},
                {"1", "发送成功", "未打开"},
                {"02", "已开启", "2026-12-02 08:09:10"},
                {"3", "礼金已入账", "2026-12-02 08:09:10"},
                {"4", "", ""}};
  for (const auto& c : states) {
    sent["status"] = c.status;
    // A new screen for each status, given its data before it is shown, so no label can keep the
    // text of the row before.
    auto screen = std::make_shared<SentGiftDetailVC>();
    screen->setDicData(sent);
    showInStack(screen);
    idle();
    EXPECT_EQ(screen->labelState()->text(), c.state) << c.status;
    EXPECT_EQ(screen->labelOpenTime()->text(), c.openTime) << c.status;
  }
}

}  // namespace
}  // namespace lumo
