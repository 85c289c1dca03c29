// The small screens of a card read and payment, without a server: the card-number field's editing
// rule, the PIN entry, the signature pad, the waiting screen's texts, the reader chooser and the
// Bluetooth scan screen.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "foundation/services/VKLocation.h"
#include "payment/AccountPayViewController.h"
#include "payment/BTScanViewController.h"
#include "payment/LargeGatherViewController.h"
#include "payment/LongNumberField.h"
#include "payment/PasswordInputViewController.h"
#include "payment/PaymentScreens.h"
#include "payment/PaymentTexts.h"
#include "payment/RQPOSManager.h"
#include "payment/RequestOrderViewController.h"
#include "payment/SelectPOSViewController.h"
#include "payment/SignatureViewController.h"
#include "payment/SwipeViewController.h"
#include "platform/core/Bundle.h"
#include "platform/crypto/Crypto.h"
#include "platform/media/ImageCodec.h"
#include "platform/sys/LocationManager.h"
#include "platform/ui/UI.h"
#include "readers/adapter/ReaderAdapters.h"
#include "shell/LumoViewController.h"
#include "shell/MsgHelp.h"
#include "shell/OrderPayReceiver.h"
#include "support/AppTest.h"
#include "support/ProtocolEnvironment.h"
#include "support/ScriptedReaderAdapter.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using testing::ScriptedReaderAdapter;

class PaymentScreensTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ReaderAdapters::reset();
    registerPaymentScreens();
    root = std::make_shared<ViewController>();
    window = UiDriver::showRoot(root);
  }
  void TearDown() override {
    ReaderAdapters::reset();
    AppTest::TearDown();
  }
  // A reader plugged into the headset jack.
  void plugReader() {
    auto route = std::make_shared<ScriptedHeadsetAudioRoute>();
    HeadsetAudioRoute::install(route);
    route->plug();
  }
  // The reader chooser shown over the root, with a reader plugged in.
  std::shared_ptr<SelectPOSViewController> showChooser() {
    plugReader();
    auto chooser = std::make_shared<SelectPOSViewController>();
    root->presentViewController(std::make_shared<NavigationController>(chooser), false);
    return chooser;
  }
  std::shared_ptr<ViewController> root;
  std::shared_ptr<Window> window;
};

// ---------------------------------------------------------------------------------------------
// Card-number field

class LongNumberFieldTest : public PaymentScreensTest {
 protected:
  void SetUp() override {
    PaymentScreensTest::SetUp();
    field = std::make_shared<LongNumberField>(Rect(0, 0, 300, 40));
    root->view().addSubview(field);  // entering the window installs the editing rule
    ASSERT_TRUE(field->becomeFirstResponder());
  }
  void show(const std::string& text, size_t cursor) {
    field->setText(text);
    field->setSelectedRange({cursor, 0});
  }
  std::shared_ptr<LongNumberField> field;
};

TEST_F(LongNumberFieldTest, EditsRegroupTheDigitsAndPlaceTheCursor) {
  struct Case {
    const char* name;
    const char* before;
    size_t cursor;
    const char* key;  // "\b" is the delete key
    const char* after;
    size_t cursorAfter;
  } cases[] = {
      {"typing at the end adds the group space", "1234", 4, "5", "1234 5", 6},
      {"typing in the middle moves the rest on", "1234 5678", 2, "9", "1293 4567 8", 3},
      {"typing at a group end steps over the space", "1234 5678", 4, "0", "1234 0567 8", 6},
      {"a letter changes nothing", "1234", 4, "a", "1234", 4},
      {"a minus sign changes nothing", "1234", 4, "-", "1234", 4},
      {"a point changes nothing", "1234", 4, ".", "1234", 4},
      {"pasted digits with spaces regroup, cursor at 1", "", 0, "1234 5678 9012 3456", "1234 5678 9012 3456",
       1},
      {"pasted digits with minus signs are refused", "", 0, "1234-5678", "", 0},
      {"delete at the end takes the lone digit and its space", "1234 5", 6, "\b", "1234", 4},
      {"delete of a group space only moves the cursor", "1234 5", 5, "\b", "1234 5", 4},
      {"delete after a group's first digit stops before the space", "1234 5678", 6, "\b", "1234 678", 4},
      {"delete of the first character stays at the start", "1234", 1, "\b", "234", 0},
  };
  for (const auto& c : cases) {
    show(c.before, c.cursor);
    if (std::string(c.key) == "\b")
      field->deleteBackward();
    else
      field->insertText(c.key);
    EXPECT_EQ(field->text(), c.after) << c.name;
    EXPECT_EQ(field->selectedRange(), (TextRange{c.cursorAfter, 0})) << c.name;
  }
}

TEST_F(LongNumberFieldTest, TypingThirteenDigitsKeepsTheCursorAtTheEnd) {
  for (char d : std::string("1234567890123")) {
    field->insertText(std::string(1, d));
    EXPECT_EQ(field->selectedRange().location, utf::utf16Length(field->text()));
  }
  EXPECT_EQ(field->text(), "1234 5678 9012 3");
  EXPECT_EQ(field->numberText(), "1234567890123");
}

TEST_F(LongNumberFieldTest, ThirtyTwoDigitsAreTheMost) {
  show(LongNumberFieldDelegate::regroup(std::string(32, '7')), 39);
  ASSERT_EQ(field->text().size(), 39u);
  field->insertText("1");
  EXPECT_EQ(field->numberText(), std::string(32, '7'));
  field->deleteBackward();
  field->insertText("1");
  EXPECT_EQ(field->numberText(), std::string(31, '7') + "1");
}

TEST_F(LongNumberFieldTest, TheTerminalEmptiesWhatAPersonCouldEmpty) {
  field->setOutletName("numberTxt");
  // A scanned code that is no number, as the order-number screen sets it; and a card number with
  // the cursor left before its start.
  struct Case {
    const char* text;
    size_t cursor;
  } cases[] = {{"P1#A1#100#X", 11}, {"6222 6001 1", 0}, {"1234 5", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text, c.cursor);
    auto r = driver.clearText("numberTxt");
    EXPECT_TRUE(r) << r.error;
    EXPECT_EQ(field->text(), "");
  }
}

TEST_F(LongNumberFieldTest, TextSetByAScreenIsShownAsGivenAndRead) {
  field->setText("6222 6001 1");
  EXPECT_EQ(field->numberText(), "622260011");
  field->setText("");
  EXPECT_EQ(field->numberText(), "");
}

// ---------------------------------------------------------------------------------------------
// PIN entry

TEST_F(PaymentScreensTest, ThePinFieldTakesSixDigitsOnly) {
  std::vector<std::string> answers;
  bool shownWhenAnswered = false;
  auto pin =
      PasswordInputViewController::initWithPasswordResult([&](std::optional<std::string> p, bool cancelled) {
        answers.push_back(cancelled ? "cancel" : *p);
        shownWhenAnswered = window->rootViewController()->presentedViewController() != nullptr;
      });
  auto* field = pin->psdTextField();
  ASSERT_TRUE(field && field->isFirstResponder());
  EXPECT_TRUE(field->isSecureTextEntry());
  struct Case {
    const char* typed;
    const char* kept;
    bool illegal;
  } cases[] = {
      {"12345", "12345", false}, {"a", "12345", true},   {"１", "12345", true},
      {"6", "123456", false},    {"7", "123456", false},  // a seventh digit: refused silently
  };
  for (const auto& c : cases) {
    size_t alerts = driver.alerts().size();
    field->insertText(c.typed);
    EXPECT_EQ(field->text(), c.kept) << c.typed;
    EXPECT_EQ(driver.alerts().size(), alerts + (c.illegal ? 1 : 0)) << c.typed;
    if (c.illegal) {
      EXPECT_EQ(driver.alerts().back().message, "禁止输入非法字符");
      driver.press("知道了");
    }
  }
  field->setText("");
  field->insertText("1234567");  // seven at once
  EXPECT_EQ(field->text(), "");
  field->insertText("12345");
  driver.tap("完成");
  EXPECT_EQ(driver.alerts().back().message, PasswordInputViewController::kPlaceholder);
  driver.press("知道了");
  field->insertText("6");
  driver.tap("完成");
  EXPECT_EQ(answers, std::vector<std::string>{"123456"});
  EXPECT_TRUE(shownWhenAnswered);  // the PIN is handed over first, then the screen goes
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(field->text(), "");  // nothing of the PIN stays in the screen
}

TEST_F(PaymentScreensTest, TheAccountPaymentHandsOnOnlyAPasswordItsBlockHolds) {
  // The logged-in phone has 11 digits: a password block holds 82 characters of password.
  ModelUserInfo::setUserInfoDic(
      Value::dict({{"mobileNo", "13800138000"}, {"token", "t"}, {"userType", "00"}}));
  ModelRQOrder::shareModelOrder()->setOrderId(std::string("20261216000001"));
  ModelRQOrder::shareModelOrder()->realAmount = 1050;
  auto screen = std::make_shared<AccountPayViewController>();
  std::vector<std::string> handed;
  screen->getPayInfo([&](const std::string& password, const std::string& code) { handed.push_back(code); });
  auto* nav = root->navigationController();
  ASSERT_TRUE(nav);
  nav->pushViewController(screen, false);
  driver.runUntilIdle();
  EXPECT_EQ(screen->orderIdLabel()->text(), "20261216000001");
  EXPECT_EQ(screen->amountLabel()->text(), "10.50元");
  EXPECT_EQ(screen->blanceAmountLabel()->text(), "0.00元");
  const struct {
    std::string password;
    const char *code, *message;
  } refused[] = {{"", "246810", "请输入账户密码"},
                 {"", "", "请输入账户密码"},
                 {std::string(83, 'a'), "", "请输入短信验证码"},
                 {std::string(83, 'a'), "246810", "密码不能超过82位"},
                 {"口令Demo#1234", "246810", "密码只能由字母、数字和英文符号组成"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    UiHooks::current().clearEffects();
    screen->psdInputTextField()->setText(c.password);
    screen->smsCodeTextField()->setText(c.code);
    screen->nextBtnAction();
    driver.runUntilIdle();
    EXPECT_TRUE(said(c.message));
    if (c.password.empty()) {  // the first empty field only
      EXPECT_FALSE(said("请输入短信验证码"));
    }
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(nav->topViewController(), screen.get());
  }
  screen->psdInputTextField()->setText(std::string(82, 'a'));
  screen->smsCodeTextField()->setText("246810");
  screen->nextBtnAction();
  EXPECT_EQ(handed, std::vector<std::string>{"246810"});
  EXPECT_EQ(screen->psdInputTextField()->text(), "");
}

TEST_F(PaymentScreensTest, CancellingThePinEntryAnswersOnce) {
  int calls = 0;
  bool cancelled = false;
  PasswordInputViewController::initWithPasswordResult([&](std::optional<std::string> p, bool c) {
    ++calls;
    cancelled = c && !p;
  });
  driver.tap("取消");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
}

TEST_F(PaymentScreensTest, APinScreenAskedForOffTheMainThreadIsShownWhenTheCallReturns) {
  std::atomic<bool> returned{false};
  bool shownAtReturn = false;
  RunLoopThread reader("pin-asker");
  reader.loop().post([&] {
    auto pin = PasswordInputViewController::initWithPasswordResult([](std::optional<std::string>, bool) {});
    shownAtReturn = pin->navigationController() && pin->navigationController()->presentingViewController();
    returned = true;
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, seconds(5)));
  EXPECT_TRUE(shownAtReturn);
  driver.tap("取消");
}

TEST_F(PaymentScreensTest, APinScreenWithNowhereToShowEndsAsCancelled) {
  root->presentViewController(std::make_shared<ViewController>(), false);
  bool cancelled = false;
  PasswordInputViewController::initWithPasswordResult(
      [&](std::optional<std::string>, bool c) { cancelled = c; });
  EXPECT_TRUE(cancelled);
}

// ---------------------------------------------------------------------------------------------
// Signature

struct SignatureProbe : signatureViewDelegate {
  void signatureViewDidGetImage(const media::Bitmap& image) override {
    images.push_back(image);
    if (atImage) atImage();
  }
  std::function<void()> atImage;
  void signatureViewDidCancel() override { ++cancels; }
  std::vector<media::Bitmap> images;
  int cancels = 0;
};

TEST_F(PaymentScreensTest, ASignatureNeedsTheAgreementAndAStroke) {
  ModelRQOrder::shareModelOrder()->realAmount = 12345;
  SignatureProbe probe;
  auto screen = std::make_shared<SignatureViewController>();
  screen->setDelegate(&probe);
  screen->showOverKeyWindow();
  screen.reset();  // the screen holds itself while shown
  EXPECT_TRUE(driver.screenContains("交易金额：￥123.45"));
  EXPECT_TRUE(driver.screenContains("(empty pad)"));

  ASSERT_TRUE(driver.tap("selectedBtn"));  // untick
  ASSERT_TRUE(driver.draw("drawingView"));
  ASSERT_TRUE(driver.tap("confirmBtn"));
  EXPECT_EQ(driver.alerts().back().message, SignatureViewController::kAgreeFirst);
  driver.press("知道了");
  ASSERT_TRUE(driver.tap("selectedBtn"));
  ASSERT_TRUE(driver.tap("clearBtn"));
  ASSERT_TRUE(driver.tap("confirmBtn"));
  EXPECT_EQ(driver.alerts().back().message, SignatureViewController::kSignFirst);
  driver.press("知道了");
  EXPECT_TRUE(probe.images.empty());

  ASSERT_TRUE(driver.draw(""));
  EXPECT_TRUE(driver.screenContains("(1 stroke)"));
  bool padShownAtImage = false;
  probe.atImage = [&] { padShownAtImage = driver.screenContains("drawingView"); };
  ASSERT_TRUE(driver.tap("confirmBtn"));
  ASSERT_EQ(probe.images.size(), 1u);
  EXPECT_TRUE(padShownAtImage);  // the image is handed over first, then the screen closes
  const auto& image = probe.images.front();
  EXPECT_EQ(image.width, 528);
  EXPECT_EQ(image.height, 180);
  int ink = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) ink += image.pixel(x, y).a > 0;
  EXPECT_GT(ink, 500);  // a stroke 6 points wide across the pad
  EXPECT_FALSE(driver.screenContains("drawingView"));
  EXPECT_FALSE(driver.draw("").ok);  // the pad is gone
  EXPECT_EQ(probe.cancels, 0);
}

// Cancel, or no window to lay the pad on, ends the signature without an image.
TEST_F(PaymentScreensTest, CancellingTheSignatureTellsTheDelegate) {
  for (bool keyWindow : {true, false}) {
    SCOPED_TRACE(keyWindow);
    if (!keyWindow) {
      window->close();
      ASSERT_EQ(Window::keyWindow(), nullptr);
    }
    SignatureProbe probe;
    auto screen = std::make_shared<SignatureViewController>();
    screen->setDelegate(&probe);
    screen->showOverKeyWindow();
    std::weak_ptr<SignatureViewController> weak = screen;
    screen.reset();
    if (keyWindow) {
      ASSERT_TRUE(driver.tap("取消"));
    }
    EXPECT_EQ(probe.cancels, 1);
    EXPECT_TRUE(probe.images.empty());
    EXPECT_TRUE(weak.expired());
  }
}

TEST_F(PaymentScreensTest, TheSignatureTravelsAsHexOfItsPngWithTheMd5OfThePng) {
  for (auto size : {std::pair{1, 1}, std::pair{528, 180}}) {
    auto bitmap = media::Bitmap::filled(size.first, size.second, {0, 0, 0, 255});
    ASSERT_TRUE(bitmap);
    auto png = media::encodePng(*bitmap);
    ASSERT_TRUE(png);
    auto [ascii, digest] = RequestOrderViewController::signatureFields(*png);
    EXPECT_EQ(ascii.size(), 2 * png->size());
    EXPECT_EQ(ascii.substr(0, 16), "89504E470D0A1A0A");  // the PNG signature, upper case
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest, crypto::hexEncode(crypto::md5(*png), true));
    EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
}

TEST_F(PaymentScreensTest, ExtraPayTypesJoinOnlyTablesThatOfferAChoice) {
  const std::map<std::string, std::string> extras = {{"0000005", "无卡支付"}, {"0000006", "快捷支付"}};
  struct Case {
    const char* name;
    Value table;
    std::vector<std::string> codes;
    const char* label0000005;
  } cases[] = {
      {"empty table", Value::dict(), {}, ""},
      {"one entry starts its road", Value::dict({{"0000000", "刷卡支付"}}), {"0000000"}, ""},
      {"a choice gets the extras",
       Value::dict({{"0000000", "刷卡支付"}, {"0000001", "账户支付"}}),
       {"0000000", "0000001", "0000005", "0000006"},
       "无卡支付"},
      {"the table's own label wins",
       Value::dict({{"0000001", "账户支付"}, {"0000005", "网银支付"}}),
       {"0000001", "0000005", "0000006"},
       "网银支付"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value offered = RequestOrderViewController::offeredPayTypes(c.table, extras);
    std::vector<std::string> codes;
    for (const auto& [code, label] : offered.asDict()) codes.push_back(code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(offered["0000005"].asString(), c.label0000005);
  }
}

// A gift packet keeps its picture and greeting however it is paid; other merchants keep theirs.
// A goods order's card pay type and order id go with a card payment only.
TEST_F(PaymentScreensTest, PaymentRequestsCarryTheMerchantsExtraFields) {
  struct Case {
    const char* merchant;
    bool cardPay;
    Value fields;
    bool goodsOrder = false;  // the order holds a card pay type and a person-to-person order id
  } cases[] = {
      {"0002000007", true, Value::dict({{"blesstype", "03"}, {"sendword", "早安"}})},
      {"0002000007", false, Value::dict({{"blesstype", "03"}, {"sendword", "早安"}})},
      {"0010000002", true, Value::dict({{"blesstype", "03"}})},
      {"0010000002", false, Value::dict()},
      {"0014000004", false, Value::dict({{"blesstype", "03"}})},
      {"0012000001", true, Value::dict({{"blesstype", "03"}})},
      {"0012000001", false, Value::dict({{"blesstype", "03"}})},
      {"0003000015", true, Value::dict({{"blesstype", "流量包,03"}})},
      {"0003000015", false, Value::dict({{"blesstype", "流量包,03"}})},
      {"0002000002", true, Value::dict()},
      {"0002000002", true, Value::dict({{"cardPayType", "01"}, {"c2corderid", "G1"}}), true},
      {"0002000002", false, Value::dict(), true},
      {"0002000007", true,
       Value::dict({{"blesstype", "03"}, {"sendword", "早安"}, {"cardPayType", "01"}, {"c2corderid", "G1"}}),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.merchant) + (c.cardPay ? " card" : " balance") +
                 (c.goodsOrder ? " with goods order" : ""));
    auto order = ModelRQOrder::beginHandOff();
    order->merchantId = c.merchant;
    order->blesstype = "03";
    order->sendWord = "早安";
    order->orderDesc = "流量包";
    if (c.goodsOrder) {
      order->cardPayType = "01";
      order->c2corderid = "G1";
    }
    Value params = Value::dict();
    RequestOrderViewController::addMerchantExtras(params, c.cardPay);
    EXPECT_EQ(params, c.fields);
  }
}

TEST_F(PaymentScreensTest, APaymentReplyCountsOnlyForTheOrderItPaid) {
  enum class Before { Nothing, NoReply, Unreadable };
  struct Case {
    const char* name;
    Before before;  // what became of an earlier payment of the same order
    std::string code;
    std::string more;  // reply fields beside the code
    const char* title;
    const char* message;
  } cases[] = {
      {"success for this order", Before::Nothing, "0000", "<orderId>A1</orderId>", "交易成功", "支付成功"},
      {"success for another order", Before::Nothing, "0000", "<orderId>B2</orderId>", "交易失败",
       kReplyForAnotherOrderText},
      {"success naming no order", Before::Nothing, "0000", "", "交易失败", kReplyForAnotherOrderText},
      {"paid already, nothing sent before", Before::Nothing, kOrderPaidCode, "", "交易失败", "订单已支付"},
      {"paid already, an earlier payment unanswered", Before::NoReply, kOrderPaidCode, "", "交易成功",
       "订单已支付"},
      {"paid already, an earlier reply unreadable", Before::Unreadable, kOrderPaidCode, "", "交易成功",
       "订单已支付"},
      {"another refusal after an unanswered one", Before::NoReply, "0013", "", "交易失败", "账户余额不足"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto order = ModelRQOrder::beginHandOff();
    order->merchantId = "0002000005";
    order->setOrderId(std::string("A1"));
    auto screen = std::make_shared<RequestOrderViewController>();
    const size_t alertsBefore = driver.alerts().size();
    switch (c.before) {
      case Before::Nothing:
        break;
      case Before::NoReply:
        screen->requestFailed(PyRequest::withReply(0, "", "TorvaAcctPay"));
        break;
      case Before::Unreadable:
        screen->requestFinished(PyRequest::withReply(502, "", "TorvaAcctPay"));
        break;
    }
    const std::string desc = c.code == "0000" ? "支付成功" : c.code == "0013" ? "账户余额不足" : "订单已支付";
    screen->requestFinished(PyRequest::withReply(200, testing::rsp("TorvaAcctPay", c.code, desc, c.more)));
    ASSERT_EQ(driver.alerts().size(), alertsBefore + 1);
    EXPECT_EQ(driver.alerts().back().title, c.title);
    EXPECT_EQ(driver.alerts().back().message, c.message);
    ASSERT_TRUE(driver.press("确定").ok);
  }
}

// A gift-card payment's receipt (serial, date and time joined by "#") names the bought cards the
// record screen lists; a receipt without all three parts names none and the result alert ends it.
TEST_F(PaymentScreensTest, AGiftCardReceiptNamesTheBoughtCards) {
  const auto record = [](const char* serial, const char* date, const char* time) {
    return Value::dict({{"bizTrackNo", serial}, {"ysdate", date}, {"ystime", time}, {"sign", "pay"}});
  };
  struct Case {
    const char* receipt;
    std::optional<Value> record;
  } cases[] = {
      {"S1#20261217#101010", record("S1", "20261217", "101010")},
      {"S1#20261217#101010#9", record("S1", "20261217", "101010")},
      {"##", record("", "", "")},
      {"S1#20261217", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestOrderViewController::boughtCardsRecord(c.receipt), c.record) << c.receipt;
  }
}

// The receipt is printed on the reader with a printer after a successful card payment only, with
// the items the reply carried; a balance payment or a refusal prints nothing.
TEST_F(PaymentScreensTest, OnlyASuccessfulCardPaymentPrintsItsReceipt) {
  struct Case {
    const char* payType;
    const char* operation;
    const char* code;
    bool prints;
  } cases[] = {
      {"0000000", "TorvaCardPay", "0000", true},
      {"0000001", "TorvaAcctPay", "0000", false},
      {"0000000", "TorvaCardPay", "0013", false},
  };
  plugReader();
  auto printer = ScriptedReaderAdapter::install(3);
  int detected = -1;
  RQPOSManager::sharedRQPOSManager()->startDetect(3, [&](int d) { detected = d; });
  driver.runUntilIdle();
  ASSERT_EQ(detected, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.code);
    printer->calls.clear();
    auto order = ModelRQOrder::beginHandOff();
    order->merchantId = "0002000002";
    order->setOrderId(std::string("A1"));
    order->payTypeDics = Value::dict({{c.payType, "x"}});
    auto screen = std::make_shared<RequestOrderViewController>();
    screen->view();
    ASSERT_EQ(screen->payTypeCode(), c.payType);
    screen->requestFinished(PyRequest::withReply(
        200, testing::rsp(c.operation, c.code, "支付结果",
                          "<orderId>A1</orderId><printInfo>商户 A,金额 1.00</printInfo>")));
    driver.runUntilIdle();
    const auto prints = std::count_if(printer->calls.begin(), printer->calls.end(),
                                      [](const std::string& call) { return call.rfind("print:", 0) == 0; });
    EXPECT_EQ(prints, c.prints ? 1 : 0);
    ASSERT_TRUE(driver.press("确定").ok);
    driver.runUntilIdle();
  }
}

// Replies of the card-not-present web road reach their handler only under the name it is
// answered by; a refusal is an alert, an unknown name only its message.
TEST_F(PaymentScreensTest, WebPaymentRepliesAreReadByTheirAnsweredName) {
  struct Case {
    const char* application;
    const char* code;
    const char* more;
    const char* alert;   // message of the "提示" alert, "" for none
    const char* notice;  // the short notice, "" for none
  } cases[] = {
      {"NoCardPay", "0000", "<RESULT>0000</RESULT><id>7</id>", "", "已受理"},
      {"NoCardPay.Req", "0001", "", "已受理", ""},
      {"NoCardPay.Req", "0000", "<RESULT>0001</RESULT><RESULT_MSG>银行拒绝</RESULT_MSG>", "银行拒绝", ""},
  };
  auto order = ModelRQOrder::beginHandOff();
  order->setOrderId(std::string("A1"));
  auto screen = std::make_shared<RequestOrderViewController>();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.application) + " " + c.code);
    const size_t alerts = driver.alerts().size();
    screen->requestFinished(PyRequest::withReply(200, testing::rsp(c.application, c.code, "已受理", c.more)));
    if (*c.alert) {
      ASSERT_EQ(driver.alerts().size(), alerts + 1);
      EXPECT_EQ(driver.alerts().back().title, "提示");
      EXPECT_EQ(driver.alerts().back().message, c.alert);
      ASSERT_TRUE(driver.press("知道了").ok);
    } else {
      EXPECT_EQ(driver.alerts().size(), alerts);
    }
    const auto overlays = driver.overlays();
    EXPECT_EQ(std::count(overlays.begin(), overlays.end(), std::string(c.notice)), *c.notice ? 1 : 0);
    MsgHelp::defaultMsgHelp()->stopHUDmessage();
  }
}

// Closing the result goes back to the order's return screen, or to the root when it names none or
// its screen has left the stack; the order is cleared either way. The return screen hears the
// outcome once, with the result alert already up.
TEST_F(PaymentScreensTest, TheResultAlertReturnsToTheOrdersScreenOrElseTheRoot) {
  useProtocolEnvironment();
  struct ReturnScreen : LumoViewController, OrderPayReceiver {
    UiDriver* driver = nullptr;
    std::vector<std::string> heard;  // outcome and the alert up at that moment
    void orderPaySucceed(bool succeeded) override {
      auto alerts = driver->alerts();
      heard.push_back(std::string(succeeded ? "yes/" : "no/") + (alerts.empty() ? "" : alerts.back().title));
    }
  };
  enum class Return { OnStack, Gone, None };
  for (Return r : {Return::OnStack, Return::Gone, Return::None}) {
    SCOPED_TRACE(static_cast<int>(r));
    auto first = std::make_shared<ViewController>("First");
    showInStack(first);
    auto* nav = driver.topNavigationController();
    ASSERT_TRUE(nav);
    auto back = std::make_shared<ReturnScreen>();
    auto gone = std::make_shared<ReturnScreen>();
    back->driver = gone->driver = &driver;
    nav->pushViewController(back, false);
    auto order = ModelRQOrder::beginHandOff();
    order->setOrderId(std::string("A1"));
    if (r == Return::OnStack) order->viewController = back;
    if (r == Return::Gone) order->viewController = gone;
    auto screen = std::make_shared<RequestOrderViewController>();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
    screen->paySucceed(false, "交易失败");
    screen->paySucceed(false, "交易失败");
    EXPECT_EQ((r == Return::OnStack ? back : gone)->heard,
              r == Return::None ? std::vector<std::string>{} : std::vector<std::string>{"no/交易失败"});
    ASSERT_TRUE(driver.press("确定").ok);
    driver.runUntilIdle();
    EXPECT_EQ(nav->topViewController(), r == Return::OnStack ? back.get() : first.get());
    EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasClear());
  }
}

// The order screen shown again closes itself when its order was cleared meanwhile, and stays
// otherwise.
TEST_F(PaymentScreensTest, TheOrderScreenClosesWhenItsOrderWasClearedMeanwhile) {
  for (bool cleared : {true, false}) {
    SCOPED_TRACE(cleared);
    auto first = std::make_shared<ViewController>("First");
    showInStack(first);
    auto* nav = driver.topNavigationController();
    ASSERT_TRUE(nav);
    auto order = ModelRQOrder::beginHandOff();
    order->setOrderId(std::string("A1"));
    auto screen = std::make_shared<RequestOrderViewController>();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
    nav->pushViewController(std::make_shared<ViewController>("Over"), false);
    driver.runUntilIdle();
    if (cleared) ModelRQOrder::clearOrder();
    nav->popViewControllerAnimated(false);
    driver.runUntilIdle();
    EXPECT_EQ(nav->topViewController(), cleared ? first.get() : static_cast<ViewController*>(screen.get()));
  }
}

// ---------------------------------------------------------------------------------------------
// Waiting screen

TEST_F(PaymentScreensTest, ATouchOnTheLargeCollectionFormOutsideItsFieldsPutsTheKeyboardAway) {
  auto form = std::make_shared<LargeGatherViewController>();
  showInStack(form);
  driver.runUntilIdle();
  auto* amount = driver.find("moneyTextField");
  ASSERT_NE(amount, nullptr) << driver.screenText();
  ASSERT_TRUE(driver.tap(*amount));
  ASSERT_TRUE(amount->isFirstResponder());
  ASSERT_TRUE(driver.tap("accountLabel"));
  EXPECT_FALSE(amount->isFirstResponder());
}

// Reloading the order table hands its cells to other rows: only the pay-type row has the small
// title, the grey highlight and the disclosure arrow, however often the table is reloaded.
TEST_F(PaymentScreensTest, OnlyThePayTypeRowOfTheOrderLooksPickable) {
  auto order = ModelRQOrder::beginHandOff();
  order->merchantId = "0002000002";
  order->setOrderId(std::string("A1"));
  order->orderAmount = order->realAmount = 1234;
  order->payTypeDics = Value::dict({{"0000000", "刷卡支付"}, {"0000001", "账户支付"}});
  auto screen = std::make_shared<RequestOrderViewController>();
  showInStack(screen);
  driver.runUntilIdle();
  auto* table = dynamic_cast<TableView*>(driver.find("tableView_"));
  ASSERT_NE(table, nullptr) << driver.screenText();
  const Font usual = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "probe")->textLabel().font();
  for (int reload = 0; reload < 3; ++reload) {
    table->reloadData();
    for (int row = 0; row < 6; ++row) {
      SCOPED_TRACE("reload " + std::to_string(reload) + ", row " + std::to_string(row));
      auto* cell = table->cellForRowAtIndexPath({0, row});
      ASSERT_NE(cell, nullptr);
      const bool payType = row == 5;
      const Font title = cell->textLabel().font(), wanted = payType ? Font::system(14) : usual;
      EXPECT_EQ(title.size, wanted.size);
      EXPECT_EQ(title.bold, wanted.bold);
      EXPECT_EQ(cell->accessoryType(),
                payType ? CellAccessoryType::DisclosureIndicator : CellAccessoryType::None);
      EXPECT_EQ(cell->selectionStyle(), payType ? CellSelectionStyle::Gray : CellSelectionStyle::None);
    }
  }
}

// The pay-type row opens the picker with the codes in ascending order; the picked one is shown
// and becomes the pay type, and "取消" changes nothing.
TEST_F(PaymentScreensTest, APickedPayTypeIsShownInItsRow) {
  auto order = ModelRQOrder::beginHandOff();
  order->merchantId = "0002000002";
  order->setOrderId(std::string("A1"));
  order->payTypeDics = Value::dict({{"0000001", "账户支付"}, {"0000000", "刷卡支付"}});
  auto screen = std::make_shared<RequestOrderViewController>();
  showInStack(screen);
  driver.runUntilIdle();
  MsgHelp::defaultMsgHelp()->stopHUDmessage();  // as the balance enquiry's answer would
  EXPECT_EQ(screen->payTypeCode(), "");
  {
    auto r = driver.selectRow(0, 5, "tableView_");
    ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText();
  }
  driver.runUntilIdle();
  EXPECT_TRUE(driver.screenContains("支付方式"));
  {
    auto r = driver.tap("取消");
    ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText();
  }
  driver.runUntilIdle();
  EXPECT_EQ(screen->payTypeCode(), "");
  EXPECT_EQ(screen->listArray()[5].getString("content"), "");
  ASSERT_TRUE(driver.selectRow(0, 5, "tableView_").ok);
  driver.runUntilIdle();
  ASSERT_TRUE(driver.pickRow(0, 1).ok);
  ASSERT_TRUE(driver.tap("完成").ok);
  driver.runUntilIdle();
  EXPECT_EQ(screen->payTypeCode(), "0000001");
  EXPECT_EQ(screen->listArray()[5].getString("content"), "账户支付");
}

// "下一步" with the only pay type of the order preselected: a code shorter than 7 characters asks
// for a choice, the account road needs the amount covered (equal passes, one fen more does not),
// and codes without a road do nothing at all.
TEST_F(PaymentScreensTest, NextStepStartsTheChosenRoadOrSaysWhyNot) {
  struct Case {
    const char* code;
    int64_t amount;      // fen; the cached available balance is 0
    const char* alert;   // message of the "提示" alert, "" for none
    bool accountScreen;  // the account-balance payment screen is pushed
  } cases[] = {
      {"000001", 0, RequestOrderViewController::kChoosePayType, false},
      {"0000001", 0, "", true},
      {"0000001", 1, RequestOrderViewController::kBalanceTooLow, false},
      {"0000004", 1, "", false},
      {"0000009", 1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.amount));
    auto order = ModelRQOrder::beginHandOff();
    order->merchantId = "0002000002";
    order->setOrderId(std::string("A1"));
    order->orderAmount = order->realAmount = c.amount;
    order->payTypeDics = Value::dict({{c.code, "方式"}});
    auto screen = std::make_shared<RequestOrderViewController>();
    showInStack(screen);
    driver.runUntilIdle();
    MsgHelp::defaultMsgHelp()->stopHUDmessage();  // as the balance enquiry's answer would
    ASSERT_EQ(screen->payTypeCode(), c.code);
    // No balance cached yet: the balance row shows 0 in the money form, not an empty text.
    EXPECT_EQ(screen->listArray()[2].getString("content"), "￥0.00");
    const size_t alerts = driver.alerts().size();
    ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
    driver.runUntilIdle();
    if (*c.alert) {
      ASSERT_EQ(driver.alerts().size(), alerts + 1);
      EXPECT_EQ(driver.alerts().back().title, "提示");
      EXPECT_EQ(driver.alerts().back().message, c.alert);
      ASSERT_TRUE(driver.press("知道了").ok);
      driver.runUntilIdle();
    } else {
      EXPECT_EQ(driver.alerts().size(), alerts);
    }
    auto* nav = screen->navigationController();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(dynamic_cast<AccountPayViewController*>(nav->topViewController()) != nullptr, c.accountScreen);
    if (!c.accountScreen) {
      EXPECT_EQ(nav->topViewController(), screen.get());
    }
  }
}

// The reader's reports during a card read on the order screen: "waits for the card" pushes the
// waiting screen once, an end pops only the waiting screen and says why, other states do nothing.
TEST_F(PaymentScreensTest, ReaderReportsMoveOnlyTheWaitingScreen) {
  struct Case {
    std::vector<int> states;
    bool waiting;       // the waiting screen is on top of the order screen afterwards
    const char* alert;  // message of the "提示" alert, "" for none
  } cases[] = {
      {{1}, true, ""},           {{1, 1}, true, ""}, {{2}, false, "已取消"},
      {{1, 2}, false, "已取消"}, {{3}, false, ""},
  };
  plugReader();
  auto reader = ScriptedReaderAdapter::install(4);
  RQPOSManager::sharedRQPOSManager()->startDetect(4, [](int) {});
  driver.runUntilIdle();
  reader->onGetCardData = nullptr;  // the states come from the rows
  VKLocation::sharedVKLocation();   // starts the location updates
  LocationDevice::shared().deliver(31.230416, 121.473701);
  driver.runUntilIdle();
  ASSERT_TRUE(VKLocation::sharedVKLocation().located());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.states));
    auto order = ModelRQOrder::beginHandOff();
    order->merchantId = "0002000002";
    order->setOrderId(std::string("A1"));
    order->payTypeDics = Value::dict({{"0000000", "刷卡支付"}});
    auto screen = std::make_shared<RequestOrderViewController>();
    showInStack(screen);
    driver.runUntilIdle();
    MsgHelp::defaultMsgHelp()->stopHUDmessage();  // as the balance enquiry's answer would
    const size_t alerts = driver.alerts().size(), reads = reader->count("getCardData");
    ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
    driver.runUntilIdle();
    ASSERT_EQ(reader->count("getCardData"), reads + 1);
    for (int state : c.states) reader->didPOSStateTypeChange(state, state == 2 ? "已取消" : "请刷卡");
    driver.runUntilIdle();
    auto* nav = screen->navigationController();
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav->viewControllers().size(), c.waiting ? 2u : 1u) << driver.screenText();
    EXPECT_EQ(dynamic_cast<SwipeViewController*>(nav->topViewController()) != nullptr, c.waiting);
    if (*c.alert) {
      ASSERT_EQ(driver.alerts().size(), alerts + 1);
      EXPECT_EQ(driver.alerts().back().message, c.alert);
      ASSERT_TRUE(driver.press("知道了").ok);
    } else {
      EXPECT_EQ(driver.alerts().size(), alerts);
    }
    RQPOSManager::sharedRQPOSManager()->cancelSwipeAction();
    driver.runUntilIdle();
    while (driver.press("知道了").ok) driver.runUntilIdle();
  }
}

// After a card read the pad is laid out only for an order that asks for a signature, and never on
// the reader that prints its own slip (type 3): otherwise the payment starts at once.
TEST_F(PaymentScreensTest, TheSignatureIsAskedOnlyWhenTheOrderWantsItAndTheReaderDoesNotPrint) {
  struct Case {
    int posType;
    bool needHandsign;
    bool pad;  // the signature pad is shown, no payment started yet
  } cases[] = {{4, true, true}, {4, false, false}, {3, true, false}, {3, false, false}};
  plugReader();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.posType) + (c.needHandsign ? " signature wanted" : " no signature"));
    ScriptedReaderAdapter::install(c.posType);
    RQPOSManager::sharedRQPOSManager()->startDetect(c.posType, [](int) {});
    driver.runUntilIdle();
    ASSERT_EQ(RQPOSManager::sharedRQPOSManager()->currentPOSType(), c.posType);
    auto order = ModelRQOrder::beginHandOff();
    order->merchantId = "0002000002";
    order->setOrderId(std::string("A1"));
    order->needHandsign = c.needHandsign;
    auto screen = std::make_shared<RequestOrderViewController>();
    showInStack(screen);
    driver.runUntilIdle();
    MsgHelp::defaultMsgHelp()->stopHUDmessage();  // as the balance enquiry's answer would
    screen->showSignatureView();
    EXPECT_EQ(driver.screenContains("drawingView"), c.pad) << driver.screenText();
    EXPECT_EQ(driver.screenContains(RequestOrderViewController::kPaying), !c.pad) << driver.screenText();
    if (c.pad) {
      ASSERT_TRUE(driver.tap("取消").ok);
    }
    driver.runUntilIdle();
  }
}

TEST_F(PaymentScreensTest, TheWaitingScreenSaysWhatToDoWithTheCard) {
  struct Case {
    int code;
    const char* title;
    const char* picture;
  } cases[] = {{4, "请刷卡", "cardSwipe@2x"},    {1, "请刷卡", "cardSwipe@2x"},
               {6, "请刷卡或插卡", "cardIc"},    {22, "请刷卡或插卡", "cardIc"},
               {21, "请刷卡或插卡", "cardM360"}, {25, "请刷卡或插卡", "cardM360"},
               {0, "请刷卡或插卡", "cardIc"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SwipeViewController::titleFor(c.code), c.title) << c.code;
    EXPECT_EQ(SwipeViewController::pictureFor(c.code), c.picture) << c.code;
    // The package holds the animated picture: without it the screen shows no picture at all.
    EXPECT_GT(SvGifView::framesInGif(Bundle::pathForResource(c.picture, "gif")).size(), 1u) << c.code;
  }
}

TEST_F(PaymentScreensTest, CancelOnTheWaitingScreenCancelsTheRead) {
  plugReader();
  auto reader = ScriptedReaderAdapter::install(4);
  RQPOSManager::sharedRQPOSManager()->startDetect(4, [](int) {});
  std::vector<std::string> states;
  RQPOSManager::sharedRQPOSManager()->getCardData([&](const std::string& m, int s) { states.push_back(m); },
                                                  [](const std::string&, const auto&, bool) {});
  auto* nav = dynamic_cast<NavigationController*>(window->rootViewController().get());
  nav->pushViewController(std::make_shared<SwipeViewController>(), false);
  EXPECT_EQ(driver.topScreen()->title(), "请刷卡");
  ASSERT_TRUE(driver.tap("取消"));
  EXPECT_EQ(states, (std::vector<std::string>{"请刷卡", "已取消"}));
  EXPECT_EQ(reader->count("stopSwipe"), 1u);
}

// ---------------------------------------------------------------------------------------------
// Reader chooser and Bluetooth scan

TEST_F(PaymentScreensTest, TheChooserDetectsThePickedReader) {
  auto chooser = showChooser();
  auto* table = chooser->tableView();
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->titleForHeaderInSection(0), "蓝牙设备");
  EXPECT_EQ(table->titleForHeaderInSection(1), "音频设备");

  // No adapter answers: the chooser stays, saying so.
  ASSERT_TRUE(driver.selectRow(1, 0));
  EXPECT_EQ(driver.alerts().back().title, SelectPOSViewController::kDetectFailed);
  driver.press("确定");
  EXPECT_NE(window->rootViewController()->presentedViewController(), nullptr);

  ScriptedReaderAdapter::install(4);
  ASSERT_TRUE(driver.selectRow(1, 0));
  EXPECT_EQ(chooser->devieType(), 4);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->accessoryType(), CellAccessoryType::Checkmark);
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(RQPOSManager::getUserPOSType(), 4);
}

TEST_F(PaymentScreensTest, TheChooserMarksTheTappedRowAndTheRowOfTheReportedCode) {
  auto chooser = showChooser();
  auto* table = chooser->tableView();
  // The swipe reader's row (4) is tapped; the reader says with its serial that it is the IC reader (6).
  ScriptedReaderAdapter::install(4)->reportedType = 6;
  ASSERT_TRUE(driver.selectRow(1, 0));
  EXPECT_EQ(chooser->devieType(), 6);
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->accessoryType(), CellAccessoryType::Checkmark);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->accessoryView(), nullptr);
  const int last = table->numberOfRowsInSection(1) - 1;
  ASSERT_EQ(chooser->listArray()[1][last]["deviceTag"].asInt(0), 6);
  table->scrollToRowAtIndexPath({1, last}, ScrollPosition::Bottom, false);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, last})->accessoryType(), CellAccessoryType::Checkmark);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->accessoryType(), CellAccessoryType::None);
}

TEST_F(PaymentScreensTest, TheSpinnerStaysOnTheRowBeingDetectedWhileTheTableScrolls) {
  auto chooser = showChooser();
  auto* table = chooser->tableView();
  table->setFrame(Rect(0, 0, 320, 130));  // two rows at a time: cells are reused as it scrolls
  const int last = table->numberOfRowsInSection(1) - 1;
  // The reader does not answer yet: the detection runs while the person scrolls.
  ScriptedReaderAdapter::install(6)->serialAnswer = ScriptedReaderAdapter::SerialAnswer::Silent;
  table->scrollToRowAtIndexPath({1, last}, ScrollPosition::Bottom, false);
  ASSERT_TRUE(driver.selectRow(1, last));
  const auto spinning = [&] {
    std::vector<IndexPath> rows;
    for (auto* cell : table->visibleCells())
      if (cell->accessoryView()) rows.push_back(*table->indexPathForCell(cell));
    return rows;
  };
  EXPECT_EQ(spinning(), std::vector<IndexPath>{IndexPath::of(last, 1)});
  table->scrollToRowAtIndexPath({0, 0}, ScrollPosition::Top, false);
  EXPECT_EQ(spinning(), std::vector<IndexPath>{});
  table->scrollToRowAtIndexPath({1, last}, ScrollPosition::Bottom, false);
  EXPECT_EQ(spinning(), std::vector<IndexPath>{IndexPath::of(last, 1)});
}

TEST_F(PaymentScreensTest, TheScanScreenListsEachReaderOnceAndConnectsThePickedOne) {
  auto reader = ScriptedReaderAdapter::install(22);
  auto found = std::make_shared<testing::ScriptedDevice>("M188-7", "A-7");
  // The same reader again: the same wrapper, and a new wrapper of the same peripheral.
  reader->devicesFound = {found, std::make_shared<testing::ScriptedDevice>("M188-9", "A-9"), found,
                          std::make_shared<testing::ScriptedDevice>("M188-7", "A-7")};
  reader->isBTNotConnect();
  ASSERT_NE(reader->searchWin(), nullptr);
  EXPECT_TRUE(reader->searchWin()->isKeyWindow());
  auto* scan = dynamic_cast<BTScanViewController*>(driver.topScreen());
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->posType(), 22);
  EXPECT_EQ(scan->listArray().size(), 2u);
  EXPECT_EQ(scan->titleView()->textLabel().text(), "请选择");
  ASSERT_TRUE(driver.selectRow(0, 1));
  EXPECT_EQ(reader->calls.back(), "connect:M188-9");

  reader->isBTConnected();
  EXPECT_EQ(reader->searchWin(), nullptr);
  EXPECT_TRUE(window->isKeyWindow());
  driver.advance(BTBaseManager::kSerialDelaySeconds);
  EXPECT_EQ(reader->count("getKsn"), 1u);
}

TEST_F(PaymentScreensTest, ScanScreensOfOtherCodesShowNamesOnlyAndConnectNothing) {
  auto reader = ScriptedReaderAdapter::install(30);
  reader->devicesFound = {std::make_shared<testing::ScriptedDevice>("X-1")};
  auto scan = std::make_shared<BTScanViewController>();
  scan->setPosType(30);
  UiDriver::showRoot(scan);
  // 30 is no Bluetooth reader: nothing scans, the list stays empty.
  EXPECT_EQ(scan->titleView()->textLabel().text(), "搜索中...");
  EXPECT_EQ(reader->count("scan"), 0u);
  EXPECT_EQ(BTScanViewController::pictureFor(30), "");
}

}  // namespace
}  // namespace lumo
