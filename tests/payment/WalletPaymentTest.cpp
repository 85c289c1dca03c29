// The wallet pay screen and the wallet QR screen: the kind picker, what "下一步" sends for each
// kind and amount (once while a request runs), the replies' roads, the QR picture's address rules,
// the state alert and the way back.
#include <gtest/gtest.h>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/AplipayViewController.h"
#include "payment/PayOutcomeEnquiry.h"
#include "payment/PaymentScreens.h"
#include "payment/QRViewController.h"
#include "payment/SonicWaveNFCVC.h"
#include "payment/WalletOrderScreens.h"
#include "payment/ZbarScanViewController.h"
#include "platform/audio/Dtmf.h"
#include "platform/audio/VirtualMicrophone.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/BarCode.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/UI.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using testing::fieldOf;
using testing::rspXml;

// Differs on purpose from the order's own number, 13900000000 in setOrder: the posts carry this
// one in "mobileNo" and the other inside "goodsDetail", so a mix-up of the two shows.
constexpr const char* kWalletUser = "13800138000";

// Base fixture for the wallet screens. Each test starts with a fake operator, a signed-in user, an
// order of 1299 fen and an empty root screen under the navigation controller; the helpers then
// push screens onto it and work them through the UI driver.
class WalletPaymentTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    // The screens are registered, and the user and the order filled in, before any screen is
    // pushed, because the pay screen shows the order as soon as it opens.
    registerPaymentScreens();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kWalletUser}}));
    setOrder(1299);
    root = std::make_shared<ViewController>();
    window = UiDriver::showRoot(root);
  }
  // Fills the shared order that the screens read, so a change here reaches a screen without being
  // passed to it. Both amounts get the same value; tests that must tell realAmount from
  // orderAmount set them apart afterwards.
  static void setOrder(int64_t fen) {
    auto order = ModelRQOrder::shareModelOrder();
    order->setOrderId(std::string("D1299"));
    order->orderAmount = fen;
    order->realAmount = fen;
    order->merchantName = "话费充值";
    order->merchantId = "0003000001";
    order->productId = "0000000000";
    order->mobileNo = "13900000000";
    order->orderDesc = "desc";
  }
  // Pushes without animation and drains the UI queue, so the returned screen is already on top and
  // its labels can be read at once.
  std::shared_ptr<AplipayViewController> openPayScreen() {
    auto screen = std::make_shared<AplipayViewController>();
    driver.topNavigationController()->pushViewController(screen, false);
    driver.runUntilIdle();
    return screen;
  }
  // Works the picker as a user would: tap the field, turn the only wheel to the row, confirm with
  // "完成". Rows are 0 for the QR code, 1 for sound wave and 2 for bar code. A failed ASSERT leaves
  // only this helper, not the calling test.
  void chooseKind(int row) {
    ASSERT_TRUE(driver.tap("txtFieldPayType"));
    ASSERT_TRUE(driver.pickRow(0, row)) << driver.screenText();
    ASSERT_TRUE(driver.tap("完成")) << driver.screenText();
  }
  void tapBar(const std::string& title) {
    auto item = driver.findBarItem(title);
    ASSERT_TRUE(item) << title << "\n" << driver.screenText();
    ASSERT_TRUE(driver.tapBarItem(*item));
  }
  // Wraps the JSON in the operator's XML envelope under the given application name. That name
  // matters as much as the JSON, since the screens check it before they take a reply as their own.
  static sim::TestReply walletReply(const std::string& application, const std::string& json) {
    return sim::TestReply::xml(rspXml(application, json));
  }
  std::shared_ptr<ViewController> root;
  // Held by the fixture so that the window stays alive for the whole test, not just for SetUp.
  std::shared_ptr<Window> window;
};

// Covers both ways of having no usable kind: an untouched field brings a short message, a text
// that matches no kind is ignored silently. Neither may reach the operator or leave the pay
// screen.
TEST_F(WalletPaymentTest, NoKindChosenSendsNothing) {
  auto screen = openPayScreen();
  EXPECT_EQ(screen->title(), "支付宝支付");
  EXPECT_EQ(screen->orderIdLbl()->text(), "D1299");
  EXPECT_EQ(screen->realAmtLbl()->text(), "12.99元");
  tapBar("下一步");
  settle();
  EXPECT_EQ(shortMessages(), std::vector<std::string>{AplipayViewController::kChooseKind});
  chooseKind(2);
  chooseKind(1);  // the picker opens again over the same overlay
  EXPECT_EQ(screen->txtFieldPayType()->text(), "声波支付");
  EXPECT_FALSE(screen->txtFieldPayType()->isFirstResponder());  // no keyboard
  // Set directly, because the picker cannot produce such a text.
  screen->txtFieldPayType()->setText("刷脸支付");  // none of the three: nothing happens
  tapBar("下一步");
  settle();
  EXPECT_TRUE(operatorFake.posted().empty());
  EXPECT_EQ(driver.topScreen(), screen.get());
}

// Two units travel in one post. "price" is the fen divided by 100 with the rest dropped, so 1299
// gives "12" and 50 gives "0", while "orderAmt" keeps the full fen count, "1299" or "50".
TEST_F(WalletPaymentTest, TheQrOrderCarriesWholeYuanInPriceAndFenInOrderAmt) {
  struct Case {
    int64_t fen;
    const char* price;
  } cases[] = {{1299, "12"}, {50, "0"}};
  // A refusal is enough here: the test reads only what was sent, and a refusal keeps the QR screen
  // from opening.
  operatorFake.replyWith([](const std::string&, const std::string&) {
    return walletReply("TorvaAlipay2", R"({"respCode":"9999","respDesc":"稍后再试"})");
  });
  for (const auto& c : cases) {
    // The order must change before the pay screen opens and sends, so that each round posts its
    // own amount.
    setOrder(c.fen);
    auto screen = openPayScreen();
    chooseKind(0);
    EXPECT_EQ(screen->txtFieldPayType()->text(), "二维码支付");
    tapBar("下一步");
    ASSERT_TRUE(settle());
    auto posted = operatorFake.postedTexts("TorvaAlipay2");
    ASSERT_FALSE(posted.empty());
    // The fake keeps the posts of earlier rounds, so the last one belongs to this case.
    const std::string& p = posted.back();
    EXPECT_EQ(fieldOf(p, "price"), c.price);
    EXPECT_EQ(fieldOf(p, "orderAmt"), std::to_string(c.fen));
    // Fields are parted by "|": goods name, count 1, the fixed text, the whole-yuan price, then
    // the order's mobile number and merchant id, both given twice. The price here has to agree
    // with the "price" field.
    EXPECT_EQ(fieldOf(p, "goodsDetail"), std::string("话费充值|1|支付宝支付|") + c.price +
                                             "|13900000000|0003000001|13900000000|0003000001");
    EXPECT_EQ(fieldOf(p, "dynamicId"), "D1299");
    EXPECT_EQ(fieldOf(p, "orderId"), "D1299");
    EXPECT_EQ(fieldOf(p, "mobileNo"), kWalletUser);
    EXPECT_EQ(fieldOf(p, "TRADE_CODE"), "HL0002");
    EXPECT_EQ(fieldOf(p, "totalFee"), "1");
  }
}

// Holds the first request open and sends the button's action again. The guard is in the screen
// itself, shown by requestRunning, so it must work even when the busy overlay does not stop the
// tap.
TEST_F(WalletPaymentTest, NextStepSendsOnceWhileTheQrOrderIsMade) {
  bool answer = false;
  operatorFake.replyWith([&answer](const std::string&, const std::string&) {
    return answer ? walletReply("TorvaAlipay2.Req",
                                R"({"respCode":"0000","pic_url":"http://127.0.0.1:1/q.png"})")
                  : sim::TestReply::hang();
  });
  auto screen = openPayScreen();
  chooseKind(0);
  tapBar("下一步");
  // No reply is coming, so the test waits for the request to arrive at the fake instead of for an
  // answer.
  ASSERT_TRUE(waitFor([&] { return operatorFake.postedOf("TorvaAlipay2").size() == 1; }));
  EXPECT_TRUE(screen->requestRunning());
  screen->rightAction();  // a tap that reaches the button past the busy overlay
  driver.runUntilIdle();
  EXPECT_EQ(operatorFake.postedOf("TorvaAlipay2").size(), 1u);
  operatorFake.stop();  // the hanging request fails; the button works again
  settle();
  EXPECT_FALSE(screen->requestRunning());
}

// Opening takes two things at once: the application name "TorvaAlipay2.Req" and respCode "0000".
// The second case has the good code under another name, the third the right name with a refusal;
// both must end in a short message with the reply's respDesc.
TEST_F(WalletPaymentTest, OnlyTheQrOrdersOwnAnswerOpensTheQrScreen) {
  struct Case {
    const char* application;
    const char* json;
    bool opens;
  } cases[] = {
      {"TorvaAlipay2.Req", R"({"respCode":"0000","respDesc":"ok","pic_url":"http://127.0.0.1:1/q.png"})",
       true},
      {"TorvaAlipay2", R"({"respCode":"0000","respDesc":"换个应用"})", false},
      {"TorvaAlipay2.Req", R"({"respCode":"0015","respDesc":"订单已支付"})", false},
  };
  for (const auto& c : cases) {
    operatorFake.replyWith(
        [&c](const std::string&, const std::string&) { return walletReply(c.application, c.json); });
    auto screen = openPayScreen();
    chooseKind(0);
    tapBar("下一步");
    ASSERT_TRUE(settle());
    // The cast gives null when another screen is on top, so one check serves both the opening and
    // the refusing cases.
    auto* qr = dynamic_cast<QRViewController*>(driver.topScreen());
    EXPECT_EQ(qr != nullptr, c.opens) << c.json;
    if (qr) {
      EXPECT_EQ(qr->imageView()->imageUrl(), "http://127.0.0.1:1/q.png");
    } else {
      EXPECT_EQ(shortMessages().back(), Value::parseJson(c.json)->getString("respDesc"));
    }
    // Back to the root whichever screen the case ended on, so the next round starts from the same
    // stack.
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
  }
}

TEST_F(WalletPaymentTest, TheCodeKindsOpenThePayCodeScreenWithTheirKind) {
  // The picker row and the pay type are different numbers: row 1 (sound wave) is pay type 1, but
  // row 2 (bar code) is pay type 0. The loop checks that the pay screen maps one to the other.
  for (auto [row, kind, title] : {std::tuple{1, 1, "声波支付"}, {2, 0, "条码支付"}}) {
    openPayScreen();
    chooseKind(row);
    tapBar("下一步");
    driver.runUntilIdle();
    auto* code = dynamic_cast<SonicWaveNFCVC*>(driver.topScreen());
    ASSERT_TRUE(code) << driver.screenText();
    EXPECT_EQ(code->payType(), kind);
    EXPECT_EQ(code->title(), title);
    // Choosing one of these kinds only changes the screen; the charge is sent later, from the code
    // screen.
    EXPECT_TRUE(operatorFake.posted().empty());
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
  }
}

// Adds a way to reach the QR screen without a QR order request, so a test can choose the picture
// address freely.
class WalletQrScreenTest : public WalletPaymentTest {
 protected:
  std::shared_ptr<QRViewController> openQr(const std::string& picUrl) {
    // The pay screen is put underneath first, giving the stack root, pay, QR. Without it, the
    // check that back skips the pay screen would prove nothing.
    auto pay = openPayScreen();
    auto qr = std::make_shared<QRViewController>();
    // Handed over before the push, so the address is in place when the screen loads its view.
    qr->setResponseData(Value::dict({{"pic_url", picUrl}}));
    driver.topNavigationController()->pushViewController(qr, false);
    driver.runUntilIdle();
    return qr;
  }
};

// The address comes from a reply, so the screen must filter it. A local file path, an empty text
// and an ftp address all leave the image view with neither an address nor a picture.
TEST_F(WalletQrScreenTest, OnlyWebAddressesAreFetchedForThePicture) {
  for (const char* url : {"file:///etc/passwd", "", "ftp://x/q.png"}) {
    auto qr = openQr(url);
    EXPECT_EQ(qr->imageView()->imageUrl(), "") << url;
    EXPECT_EQ(qr->imageView()->image(), nullptr) << url;
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
  }
}

TEST_F(WalletQrScreenTest, RefreshShowsTheStateAndItsAlertOpensTheStateScreen) {
  // One fake serves both queries by operation name: HomeLifeHL0005 gets the state with its date
  // and time, anything else gets a list of one order.
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    if (op == "HomeLifeHL0005")
      return walletReply(op, R"({"respCode":"0000","transDate":"20150315","transTime":"093000",)"
                             R"("resultBean":{"RESULT_MSG":"支付成功"}})");
    return walletReply(op, R"({"respCode":"0000","resultBean":{"orderList":[{"out_trade_no":"D1299"}]}})");
  });
  auto qr = openQr("http://127.0.0.1:1/q.png");
  EXPECT_EQ(qr->title(), "支付宝二维码");
  ASSERT_TRUE(driver.tap("refresh.png"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(fieldOf(operatorFake.postedTexts("HomeLifeHL0005").at(0), "outTradeNo"), "D1299");
  auto alerts = driver.alerts();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().message, "支付成功");
  EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{"确定", "查看交易状态"}));
  EXPECT_EQ(alerts.back().tag, QRViewController::kStateAlertTag);
  ASSERT_TRUE(driver.press("查看交易状态"));
  driver.runUntilIdle();
  ASSERT_TRUE(dynamic_cast<OrderStatusVC*>(driver.topScreen())) << driver.screenText();
  // The reply's "20150315" and "093000" are joined and formatted for display, which shows that the
  // state screen received the whole reply and not just the message in the alert.
  EXPECT_TRUE(driver.screenContains("2015-03-15 09:30:00")) << driver.screenText();

  // The order list button: the order description as "cmobile", the rows handed over.
  driver.topNavigationController()->popViewControllerAnimated(false);
  ASSERT_TRUE(driver.tap("orderListBtn"));
  ASSERT_TRUE(settle());
  const std::string list = operatorFake.postedTexts("HomeLifeHL0006").at(0);
  EXPECT_EQ(fieldOf(list, "cmobile"), "desc");
  EXPECT_EQ(fieldOf(list, "page"), "0");
  auto* rows = dynamic_cast<OrderListVC*>(driver.topScreen());
  ASSERT_TRUE(rows) << driver.screenText();
  EXPECT_EQ(rows->reponseData()[0].getString("out_trade_no"), "D1299");

  // Back leaves the whole wallet flow.
  driver.topNavigationController()->popToViewController(qr.get(), false);
  auto back = driver.findBarItem("back");
  ASSERT_TRUE(back) << driver.screenText();
  ASSERT_TRUE(driver.tapBarItem(*back));
  driver.runUntilIdle();
  // The root, not the pay screen that lies directly under the QR screen.
  EXPECT_EQ(driver.topScreen(), root.get());
}

// Drives the screen that takes a pay code by sound, by camera or directly, and then charges it. It
// inherits the order and the user from the wallet fixture.
class PayCodeScreenTest : public WalletPaymentTest {
 protected:
  std::shared_ptr<SonicWaveNFCVC> openCodeScreen(int64_t payType) {
    auto screen = std::make_shared<SonicWaveNFCVC>();
    // Set before the push, because the kind decides the title and which controls are shown when
    // the view loads.
    screen->setPayType(payType);
    driver.topNavigationController()->pushViewController(screen, false);
    driver.runUntilIdle();
    return screen;
  }
  // Plays the digits into the virtual microphone, then moves the clock past their end. Dividing
  // the sample count by 8 gives milliseconds at 8000 samples a second, so 8000 samples advance the
  // clock by 1000 + 300 ms. The caller still has to run the UI queue before the screen reacts.
  static void playTones(const std::string& digits) {
    auto tones = Dtmf::tones(digits);
    ASSERT_TRUE(tones);
    ASSERT_TRUE(VirtualMicrophone::builtIn().play(*tones, Dtmf::kRate));
    Clock::advance(millis(static_cast<int64_t>(tones->size() / 8) + 300));
  }
};

TEST_F(PayCodeScreenTest, EachKindShowsItsOwnControls) {
  struct Case {
    int64_t payType;
    const char* title;
    // True means visible, the opposite of isHidden, which is why the checks below negate it. The
    // stop button starts hidden even for sound wave, as nothing is being received yet.
    bool status, start, stop, barCode;
  } cases[] = {{0, "条码支付", false, false, false, true},
               {1, "声波支付", true, true, false, false},
               {7, "", true, true, true, true}};  // an unknown kind: no title, nothing hidden
  for (const auto& c : cases) {
    auto screen = openCodeScreen(c.payType);
    EXPECT_EQ(screen->title(), c.title);
    EXPECT_EQ(!screen->statusText()->isHidden(), c.status) << c.title;
    EXPECT_EQ(!screen->btnStartReceive()->isHidden(), c.start) << c.title;
    EXPECT_EQ(!screen->btnStopReceive()->isHidden(), c.stop) << c.title;
    EXPECT_EQ(!screen->btnBarCode()->isHidden(), c.barCode) << c.title;
    // The code field stays visible for every kind in the table, since each way of reading a code
    // ends in it.
    EXPECT_FALSE(screen->accountTextField()->isHidden());
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
  }
}

TEST_F(PayCodeScreenTest, TheStateAndListQueriesOpenTheOrderScreens) {
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    if (op == "HomeLifeHL0005")
      return walletReply(op, R"({"respCode":"0000","transDate":"20150315","transTime":"093000",)"
                             R"("resultBean":{"RESULT_MSG":"支付成功"}})");
    return walletReply(op, R"({"respCode":"0000","resultBean":{"orderList":[{"out_trade_no":"D1299"}]}})");
  });
  // Member function pointers let one loop run both queries. Each row names the call, the operation
  // it must post to and the one field that identifies the order there.
  struct Case {
    void (SonicWaveNFCVC::*send)();
    const char* operation;
    const char* field;
    const char* value;  // the list asks by the order's mobile number, not its description
  } cases[] = {{&SonicWaveNFCVC::checkOrderState, "HomeLifeHL0005", "outTradeNo", "D1299"},
               {&SonicWaveNFCVC::orderList, "HomeLifeHL0006", "cmobile", "13900000000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    auto screen = openCodeScreen(0);
    ((*screen).*c.send)();
    ASSERT_TRUE(settle());
    EXPECT_EQ(fieldOf(operatorFake.postedTexts(c.operation).at(0), c.field), c.value);
    // Which screen opened tells the two queries apart: the list query ends on OrderListVC, the
    // state query must end on OrderStatusVC.
    if (auto* rows = dynamic_cast<OrderListVC*>(driver.topScreen())) {
      EXPECT_EQ(rows->reponseData()[0].getString("out_trade_no"), "D1299");
    } else {
      // The state screen gets the whole reply, its date and time included.
      ASSERT_TRUE(dynamic_cast<OrderStatusVC*>(driver.topScreen())) << driver.screenText();
      EXPECT_TRUE(driver.screenContains("2015-03-15 09:30:00")) << driver.screenText();
    }
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

// The whole sound-wave road: start, hear the tones, stop by itself at "#", charge, confirm the
// alert and land on the root.
TEST_F(PayCodeScreenTest, TonesHeardUntilHashFillTheCodeAndThePaymentReturnsToTheRoot) {
  operatorFake.replyWith([](const std::string&, const std::string&) {
    return walletReply("TorvaAlipay1.Req", R"({"respCode":"0000","respDesc":"支付成功，收款12.99元"})");
  });
  auto screen = openCodeScreen(1);
  ASSERT_TRUE(driver.tap("btnStartReceive"));
  EXPECT_TRUE(screen->receiving());
  EXPECT_EQ(screen->statusText()->text(), SonicWaveNFCVC::kListening);
  EXPECT_FALSE(screen->btnStopReceive()->isHidden());
  // "12" is dropped at "*", the digits after it are collected, and "#" closes the code without
  // becoming part of it, leaving the 18 digits checked below.
  playTones("12*283871862809730969#");  // a stray key starts the code over
  driver.runUntilIdle();
  EXPECT_EQ(screen->accountTextField()->text(), "283871862809730969");
  EXPECT_EQ(screen->statusText()->text(), SonicWaveNFCVC::kHeard);
  EXPECT_FALSE(screen->receiving());

  // The two amounts are set apart so the post shows which one is used: 1299 gives price "12",
  // whereas 1000 would have given "10".
  ModelRQOrder::shareModelOrder()->realAmount = 1299;
  ModelRQOrder::shareModelOrder()->orderAmount = 1000;
  tapBar("下一步");
  ASSERT_TRUE(settle());
  const std::string posted = operatorFake.postedTexts("TorvaAlipay1").at(0);
  EXPECT_EQ(fieldOf(posted, "dynamicId"), "283871862809730969");
  EXPECT_EQ(fieldOf(posted, "flag"), "1");
  EXPECT_EQ(fieldOf(posted, "price"), "12");
  EXPECT_EQ(fieldOf(posted, "orderAmt"), "1299");
  EXPECT_EQ(fieldOf(posted, "TRADE_CODE"), "HL0001");
  ASSERT_FALSE(driver.alerts().empty());
  EXPECT_EQ(driver.alerts().back().message, "支付成功，收款12.99元");
  // The screen leaves for the root only after the alert is confirmed.
  ASSERT_TRUE(driver.press("确定"));
  driver.runUntilIdle();
  EXPECT_EQ(driver.topScreen(), root.get());
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->orderId());  // paid: the order is left as it is
}

// Pay type 0 is sent as flag "2", pay type 1 as flag "1", and an unknown type as an empty flag.
// The code field is not checked before sending, so an empty code reaches the operator, whose
// refusal is the answer.
TEST_F(PayCodeScreenTest, TheChargeNamesItsKindAndSendsTheFieldAsItIs) {
  operatorFake.replyWith([](const std::string&, const std::string&) {
    return walletReply("TorvaAlipay1", R"({"respCode":"0016","respDesc":"付款码无效或已使用"})");
  });
  struct Case {
    int64_t payType;
    const char* flag;
  } cases[] = {{0, "2"}, {1, "1"}, {7, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payType);
    auto screen = openCodeScreen(c.payType);
    ModelRQOrder::shareModelOrder()->realAmount = 1299;  // the charge takes the real amount
    ModelRQOrder::shareModelOrder()->orderAmount = 1000;
    tapBar("下一步");  // nothing read yet: the empty code goes as it is
    ASSERT_TRUE(settle());
    const std::string posted = operatorFake.postedTexts("TorvaAlipay1").back();
    EXPECT_EQ(fieldOf(posted, "dynamicId"), "");
    EXPECT_EQ(fieldOf(posted, "flag"), c.flag);
    EXPECT_EQ(fieldOf(posted, "price"), "12");
    EXPECT_EQ(fieldOf(posted, "orderAmt"), "1299");
    EXPECT_EQ(fieldOf(posted, "goodsDetail"),
              "话费充值|1|支付宝支付|12|13900000000|0003000001|13900000000|0003000001");
    EXPECT_EQ(fieldOf(posted, "mobileNo"), kWalletUser);
    // A refused charge stays on the code screen, so the loop has to leave it before opening the
    // next one.
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

// The HTTP status is 200 but the body is no XML reply, so a successful transfer alone must not
// count as an answer. The user gets a toast and stays where they were.
TEST_F(PayCodeScreenTest, AnUnreadableAnswerToAQueryIsANetworkError) {
  operatorFake.replyWith(
      [](const std::string&, const std::string&) { return sim::TestReply::text(200, "busy"); });
  auto screen = openCodeScreen(0);
  screen->checkOrderState();
  ASSERT_TRUE(settle());
  ASSERT_EQ(driver.overlays().size(), 1u);  // a toast on this screen
  EXPECT_EQ(driver.overlays()[0], "网络错误，请稍后重试");
  EXPECT_EQ(driver.topScreen(), screen.get());
}

TEST_F(PayCodeScreenTest, TappingTheCodeFieldScansABarCodeIntoIt) {
  auto screen = openCodeScreen(0);
  // An old value shows that the tap clears the field before the scan, and that the scanned code
  // replaces the text and is not added to it.
  screen->accountTextField()->setText("old");
  ASSERT_TRUE(driver.tap("accountTextField"));
  driver.runUntilIdle();
  EXPECT_EQ(screen->accountTextField()->text(), "");
  EXPECT_FALSE(screen->accountTextField()->isFirstResponder());  // no keyboard
  ASSERT_TRUE(dynamic_cast<ZbarScanViewController*>(driver.topScreen())) << driver.screenText();
  EXPECT_TRUE(driver.screenContains(ZbarScanViewController::kHint));

  auto bar = media::BarCode::code128("283871862809730969");
  ASSERT_TRUE(bar);
  const std::string file = Paths::join(Paths::tmp(), "pay-code.png");
  // The encoded picture is a temporary that lives until the whole call has ended, so the raw
  // pointer holds during the write. Pointer and length come from two encodings of the same bar
  // code.
  ASSERT_TRUE(writeFileAtomically(
      file, std::string_view(reinterpret_cast<const char*>(media::encodePng(*bar)->data()),
                             media::encodePng(*bar)->size())));
  std::string error;
  ASSERT_TRUE(media::ImagePickerDevice::showToCamera(file, &error)) << error;
  driver.runUntilIdle();
  // A successful read closes the scan screen by itself and hands the code to the screen below.
  EXPECT_EQ(driver.topScreen(), screen.get());
  EXPECT_EQ(screen->accountTextField()->text(), "283871862809730969");
}

TEST_F(PayCodeScreenTest, StopEndsListeningAndARefusalKeepsTheCode) {
  operatorFake.replyWith([](const std::string&, const std::string&) {
    return walletReply("TorvaAlipay1", R"({"respCode":"0016","respDesc":"付款码无效或已使用"})");
  });
  auto screen = openCodeScreen(1);
  ASSERT_TRUE(driver.tap("btnStartReceive"));
  ASSERT_TRUE(driver.tap("btnStopReceive"));
  EXPECT_FALSE(screen->receiving());
  EXPECT_EQ(screen->statusText()->text(), SonicWaveNFCVC::kStopped);
  // Tones that end properly with "#" would fill the field if the screen were still listening;
  // after a stop they must leave it empty.
  playTones("123#");
  driver.runUntilIdle();
  EXPECT_EQ(screen->accountTextField()->text(), "");

  // Delivers a code the way the scanner does, without the camera, so the refusal has something to
  // keep.
  screen->zbarcodeReaded("283871862809730969");
  tapBar("下一步");
  ASSERT_TRUE(settle());
  EXPECT_EQ(shortMessages().back(), "付款码无效或已使用");
  // After a refusal the code, the screen and the order all stay, so the user can try again from
  // the same place.
  EXPECT_EQ(screen->accountTextField()->text(), "283871862809730969");
  EXPECT_EQ(driver.topScreen(), screen.get());
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->orderId());
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// When the connection drops after a charge was sent, the money may or may not have been taken. The
// screen therefore asks for the order's state first and shows nothing until it knows: paid ends
// the flow at the root, not paid returns the user to the code screen.
TEST_F(PayCodeScreenTest, AChargeWhoseAnswerIsLostIsAskedAboutBeforeAnythingElse) {
  struct Case {
    const char* name;
    // The enquiry's answer decides the outcome: code "0015" with orderStatus paid counts as
    // charged, "0014" for an order that does not exist counts as not charged.
    std::string enquiry;
    const char* title;
    const char* message;
    bool endsTheFlow;
  } cases[] = {
      {"charged", testing::rsp("EnquiryOrder", "0015", "订单已支付", "<orderStatus>paid</orderStatus>"),
       "交易成功", PayOutcomeEnquiry::kPaidText, true},
      {"not charged", testing::rsp("EnquiryOrder", "0014", "订单不存在"), "提示",
       PayOutcomeEnquiry::kNotPaidText, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelRQOrder::shareModelOrder()->setOrderId(std::string("2026121400007"));
    // Only the enquiry is answered. Any other operation, the charge included, has its connection
    // dropped, so the post is recorded but no reply comes back.
    operatorFake.replyWith([&c](const std::string& operation, const std::string&) {
      if (operation == "EnquiryOrder") return sim::TestReply::xml(c.enquiry);
      sim::TestReply lost;
      lost.action = sim::TestReply::Action::Drop;
      return lost;
    });
    // Posts pile up over both rounds, so the count is taken before the charge and compared with
    // exactly one more.
    const size_t charges = operatorFake.postedTexts("TorvaAlipay1").size();
    auto screen = openCodeScreen(0);
    screen->zbarcodeReaded("283871862809730969");
    tapBar("下一步");
    ASSERT_TRUE(settle());
    // The charge has already failed at this point, but the enquiry is still open, so no alert may
    // claim a result yet.
    EXPECT_TRUE(screen->confirming());
    EXPECT_TRUE(driver.alerts().empty());
    // The screen is covered meanwhile; a "下一步" that got through would charge nothing again.
    EXPECT_FALSE(driver.blockedBy().empty());
    // Called directly because a tap would be stopped by the cover. The screen's own confirming
    // state has to keep a second charge from being sent.
    screen->rightAction();
    ASSERT_TRUE(settle());
    EXPECT_EQ(operatorFake.postedTexts("TorvaAlipay1").size(), charges + 1);
    // The enquiry comes to its end only once the clock moves on; until then the screen stays in
    // its confirming state.
    driver.advance(1);
    ASSERT_TRUE(settle());
    driver.runUntilIdle();
    EXPECT_FALSE(screen->confirming());
    // Exactly one alert: the lost charge must not add an error of its own beside the enquiry's
    // result.
    ASSERT_EQ(driver.alerts().size(), 1u) << driver.screenText();
    EXPECT_EQ(driver.alerts().back().title, c.title);
    EXPECT_EQ(driver.alerts().back().message, c.message);
    ASSERT_TRUE(driver.press("确定"));
    driver.runUntilIdle();
    EXPECT_EQ(driver.topScreen() == root.get(), c.endsTheFlow) << driver.screenText();
    EXPECT_TRUE(ModelRQOrder::shareModelOrder()->orderId());  // charged or not, the order stays
    // The not-charged case is still on the code screen, so it is popped here; after the charged
    // case the root is already on top.
    driver.topNavigationController()->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

}  // namespace
}  // namespace lumo
