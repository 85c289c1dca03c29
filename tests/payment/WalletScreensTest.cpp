// The bar-code scan screen, the order-number payment and the wallet order screens.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/NumberPayViewController.h"
#include "payment/PaymentScreens.h"
#include "payment/RequestOrderViewController.h"
#include "payment/WalletOrderScreens.h"
#include "payment/ZbarScanViewController.h"
#include "platform/core/Device.h"
#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "platform/ui/UI.h"
#include "shell/LumoAppDelegate.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using media::ImagePickerDevice;

// A QR picture of `text` in the test's home (a white picture for no text).
std::string codePicture(const std::string& name, const std::string& text) {
  // Blank text gives a plain 200 by 200 white bitmap, so the picture decodes to no code. Other
  // text is drawn as a QR code.
  auto bitmap = text.empty() ? media::Bitmap::filled(200, 200, media::Rgba{255, 255, 255, 255})
                             : media::QrCode::encode(text, 300);
  auto png = media::encodePng(*bitmap);
  const std::string path = Paths::join(Paths::home(), name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The file
  // is complete before its path is returned to a test.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  return path;
}

// The screen that opens the scan screen and closes it on a read, as the payment screens do.
class ScanOpener : public LumoViewController, public ZbarViewDelegate {
 public:
  // The read is recorded before the pop, so the read that closes the screen is counted too.
  void zbarcodeReaded(const std::string& text) override {
    texts.push_back(text);
    if (closes) navigationController()->popViewControllerAnimated(true);
  }
  std::vector<std::string> texts;
  // When false, the scan screen stays on top after a read, so a test can feed it several pictures
  // in a row.
  bool closes = true;
};

// Puts a ScanOpener at the bottom of a navigation stack. Tests push scan screens over it with
// openScan, feed pictures with showToCamera and read the outcome from opener->texts.
class ZbarScanTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    opener = std::make_shared<ScanOpener>();
    window = showInStack(opener);
  }
  // Pushes without animation and then drains the loop, so the screen has appeared and its camera
  // is running when this returns. The delegate is passed as a raw pointer; the fixture's shared
  // pointer keeps the opener alive.
  std::shared_ptr<ZbarScanViewController> openScan(bool withDelegate = true) {
    auto scan = std::make_shared<ZbarScanViewController>();
    if (withDelegate) scan->setDelegate(opener.get());
    opener->navigationController()->pushViewController(scan, false);
    driver.runUntilIdle();
    return scan;
  }
  // Returns void because ASSERT_TRUE needs that. A failure leaves only this helper and the calling
  // test runs on. Draining the loop here means the picture has been handled before the caller
  // checks.
  void showToCamera(const std::string& file) {
    std::string error;
    ASSERT_TRUE(ImagePickerDevice::showToCamera(file, &error)) << error;
    driver.runUntilIdle();
  }
  std::shared_ptr<ScanOpener> opener;
  std::shared_ptr<Window> window;
};

TEST_F(ZbarScanTest, EveryReadGoesToTheOpenerAsDecodedUntilItCloses) {
  // The blanks around the number are deliberate: a scan screen that trimmed its text would fail
  // the comparison below.
  const std::string code = codePicture("code.png", " 286012345678901234 ");
  auto scan = openScan();
  EXPECT_EQ(scan->title(), ZbarScanViewController::kTitle);
  EXPECT_TRUE(driver.screenContains(ZbarScanViewController::kHint));
  ASSERT_TRUE(ImagePickerDevice::isCapturing());

  // While the opener leaves the screen open, every read is handed on, the text as decoded.
  opener->closes = false;
  showToCamera(code);
  showToCamera(code);
  EXPECT_EQ(opener->texts, (std::vector<std::string>{" 286012345678901234 ", " 286012345678901234 "}));
  EXPECT_TRUE(scan->reading());

  // The opener closing the screen stops the camera: a picture already taken is not handed on.
  opener->closes = true;
  // Both pictures are queued through the device itself, since the fixture's helper would drain the
  // loop between them. The first one handled closes the screen while the second is still waiting.
  ASSERT_TRUE(ImagePickerDevice::showToCamera(code));
  ASSERT_TRUE(ImagePickerDevice::showToCamera(code));
  driver.runUntilIdle();
  // Two reads from the open screen and one from the closing picture make three; the queued fourth
  // picture is dropped.
  EXPECT_EQ(opener->texts.size(), 3u);
  EXPECT_FALSE(ImagePickerDevice::isCapturing());

  // A new showing reads again.
  openScan();
  showToCamera(code);
  EXPECT_EQ(opener->texts.size(), 4u);
}

TEST_F(ZbarScanTest, APictureWithoutACodeSaysSoAndScanningGoesOn) {
  auto scan = openScan();
  showToCamera(codePicture("blank.png", ""));
  ASSERT_FALSE(driver.alerts().empty());
  EXPECT_EQ(driver.alerts().back().message, ZbarScanViewController::kUnsupported);
  EXPECT_TRUE(opener->texts.empty());
  // The alert has to be dismissed here; the same screen must then still be reading, without being
  // opened again.
  ASSERT_TRUE(driver.press("确定"));
  EXPECT_TRUE(scan->reading());
  showToCamera(codePicture("code.png", "P#A1#100"));
  EXPECT_EQ(opener->texts, std::vector<std::string>{"P#A1#100"});
}

TEST_F(ZbarScanTest, LeavingOrNoDelegateHandsNothingOn) {
  // First way to hand nothing on: the user leaves before a picture is taken, which must also stop
  // the camera.
  openScan();
  ASSERT_TRUE(driver.back());
  driver.runUntilIdle();
  EXPECT_FALSE(ImagePickerDevice::isCapturing());
  EXPECT_TRUE(opener->texts.empty());

  // Second way: a read does happen but there is no delegate to tell. The screen keeps the text in
  // barcode() and raises no alert, which tells this apart from an unreadable picture.
  auto scan = openScan(false);
  showToCamera(codePicture("code.png", "A1"));
  EXPECT_TRUE(opener->texts.empty());
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_EQ(scan->barcode(), "A1");
}

// The camera starts when the screen has appeared; before system 5.0 already as its view loads.
TEST_F(ZbarScanTest, TheCameraStartsAtLoadOnlyBeforeSystemFive) {
  // One version on each side of the limit: 4.3 is the earlier behaviour, and 5.0 itself already
  // counts as the later one.
  for (const char* version : {"4.3", "5.0"}) {
    SCOPED_TRACE(version);
    DeviceValues v = Device::values();
    v.systemVersion = version;
    Device::override(v);
    auto scan = std::make_shared<ZbarScanViewController>();
    // Asking for the view loads it without showing the screen, so the appearing step does not run.
    // Whatever is reading now was started by the load alone.
    scan->view();
    EXPECT_EQ(scan->reading(), std::string(version) == "4.3");
  }
  // The override is shared by the whole process, so it is undone after the loop. EXPECT_EQ does
  // not return on failure, so this line is reached even when a version fails.
  Device::reset();
}

// The application launched with a user logged in and the order-number payment on top.
class NumberPayTest : public testing::AppTest {
 protected:
  static constexpr const char* kUser = "13800000001";
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    // A copy of the current deployment is changed only in its payment host and installed again.
    // Scanned links are matched against this host, so the link cases depend on it.
    auto d = Deployment::current();
    d.paymentHost = "pay.example.test";
    Deployment::install(d);
    ModelUserInfo::setUserOld();
    app = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app);
    registerPaymentScreens();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kUser}, {"token", "T"}, {"realName", "李四"}}));
    // A standing reply for all the scanned cases. Its amounts stay at 100 even when a case orders
    // 250 or 7, because those cases check the posted message and not the answer.
    operatorFake.reply("RequestOrder",
                       R"({"respCode":"0000","orderId":"D1","orderAmt":"100","realAmt":"100"})");
    screen = std::make_shared<NumberPayViewController>();
    app->navigationController()->pushViewController(screen, false);
    driver.runUntilIdle();
  }
  // What one field of the message posted for `operation` held ("" when it had none).
  std::string postedField(const std::string& operation, const std::string& field) {
    // Only the latest post is read, so wait for the expected post before calling this. An
    // operation that was not posted gives "(not posted)", which cannot be mistaken for an empty
    // field.
    auto texts = operatorFake.postedTexts(operation);
    if (texts.empty()) return "(not posted)";
    const std::string open = "<" + field + ">", close = "</" + field + ">";
    // In "<orderAmt>100</orderAmt>" b is 0 and e is 13. The opening tag is 10 long, so the value
    // starts at 10 and has 13 - 0 - 10 = 3 characters.
    size_t b = texts.back().find(open), e = texts.back().find(close);
    return b == std::string::npos || e == std::string::npos
               ? ""
               : texts.back().substr(b + open.size(), e - b - open.size());
  }
  bool orderScreenOnTop() {
    return dynamic_cast<RequestOrderViewController*>(app->navigationController()->topViewController()) !=
           nullptr;
  }
  std::shared_ptr<LumoAppDelegate> app;
  std::shared_ptr<NumberPayViewController> screen;
};

// Each code goes in through the delegate method. It either ends in a posted order and the order
// screen, or leaves its raw text in the number field with nothing posted.
TEST_F(NumberPayTest, ScannedCodesPayOrFillTheField) {
  struct Case {
    const char* scanned;
    const char* amount;  // posted "orderAmt" of the order, or nullptr: only the field is filled
    const char* desc;
    // Defaults to null so that rows which do not check the product can leave it out.
    const char* product = nullptr;  // posted "productId", when checked
  };
  // A three-part code is partner, order number and amount: "P#A1#100" posts amount 100 and
  // description A1, with a product id of eight zeros. A link brings its own product id, here ten
  // zeros. The rows without an amount have two or four parts, an order number that would add a
  // field, an amount that is zero, fractional or missing, or another host.
  const Case cases[] = {
      {"P#A1#100", "100", "A1", "00000000"},
      {"P#订单/7#100", "100", "订单/7"},
      {"P#A1&total_fee=1#100", nullptr, nullptr},
      {"https://pay.example.test/pay?product_id=0000000000&total_fee=250&out_trade_no=B2", "250", "B2",
       "0000000000"},
      {"lumosdk://pay.example.test/pay?total_fee=7&out_trade_no=C3", "7", "C3"},
      {"a#b", nullptr, nullptr},
      {"a#b#c#d", nullptr, nullptr},
      {"P1#A1#100#X", nullptr, nullptr},
      {"P#A1#0", nullptr, nullptr},
      {"P#A1#1.5", nullptr, nullptr},
      {"P#A1#", nullptr, nullptr},
      {"https://elsewhere.test/pay?total_fee=5", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scanned);
    // A paid case leaves the order screen on top, so each round first returns to the payment
    // screen. The field is cleared too, or text left from an earlier code could pass for this
    // one's.
    app->navigationController()->popToViewController(screen.get(), false);
    screen->numberTxt().setText("");
    // Posts add up over the cases, so each one is judged against the count taken just before it.
    const size_t before = operatorFake.postedTexts("RequestOrder").size();
    screen->scanBtnClick();
    driver.runUntilIdle();
    ASSERT_NE(dynamic_cast<ZbarScanViewController*>(app->navigationController()->topViewController()),
              nullptr);
    // The delegate method is called directly with the scan screen open, so no picture is needed.
    // Closing the scan screen is the payment screen's job, as the top controller checks below
    // show.
    screen->zbarcodeReaded(c.scanned);
    settle();
    driver.runUntilIdle();
    if (!c.amount) {
      EXPECT_EQ(screen->numberTxt().text(), c.scanned);
      EXPECT_EQ(app->navigationController()->topViewController(), screen.get());
      EXPECT_EQ(operatorFake.postedTexts("RequestOrder").size(), before);
      continue;
    }
    ASSERT_TRUE(waitForPosts("RequestOrder", before + 1));
    EXPECT_EQ(postedField("RequestOrder", "orderAmt"), c.amount);
    EXPECT_EQ(postedField("RequestOrder", "orderDesc"), c.desc);
    if (c.product) {
      EXPECT_EQ(postedField("RequestOrder", "productId"), c.product);
    }
    // The merchant is the same for both kinds of code; the partner part, such as "P", is not
    // posted as the merchant.
    EXPECT_EQ(postedField("RequestOrder", "merchantId"), "8243283167");
    EXPECT_TRUE(waitFor([&] { return orderScreenOnTop(); }));
  }
  // A scanned code carries its own amount, so none of the cases may look an order up first.
  EXPECT_TRUE(operatorFake.postedTexts("EnquiryOrder").empty());
}

TEST_F(NumberPayTest, ThreePartCodesAreEscapedIntoTheLoopBackUrl) {
  // The partner id is escaped; the order number goes as it is (the pay URL's reader decodes nothing),
  // and one that would add a field or break the URL makes no payment code.
  EXPECT_EQ(NumberPayViewController::payUrlOfScan("P&x=1#A1/..#100", "lumosdk", "pay.example.test", "138"),
            "lumosdk://pay.example.test/"
            "pay?partner_id=P%26x%3D1&product_id=00000000&out_trade_no=A1/..&phone=138"
            "&total_fee=100");
  // An ampersand, a blank and a line break in the order number each give no URL at all, rather
  // than an escaped one.
  for (const char* code : {"P#A1&total_fee=1#100", "P#A 1#100", "P#A1\n#100"})
    EXPECT_EQ(NumberPayViewController::payUrlOfScan(code, "lumosdk", "pay.example.test", "138"), std::nullopt)
        << code;
  // No payment host in the deployment: links are not taken for ours, three-part codes still pay.
  EXPECT_EQ(NumberPayViewController::payUrlOfScan("https:///pay?total_fee=1", "lumosdk", "", "138"),
            std::nullopt);
  EXPECT_TRUE(NumberPayViewController::payUrlOfScan("P#A1#100", "lumosdk", "", "138"));
}

TEST_F(NumberPayTest, TypedNumberIsLookedUpAndAReadableOrderIsPaid) {
  // With an empty field the button only shows the field's placeholder as a message; no lookup is
  // sent.
  ASSERT_TRUE(driver.tap("nextBtn"));
  EXPECT_EQ(shortMessages(), std::vector<std::string>{NumberPayViewController::kPlaceholder});
  EXPECT_TRUE(operatorFake.postedTexts("EnquiryOrder").empty());

  // The amount comes as digits text or as a JSON whole number; both are read as the same fen.
  size_t posts = 0;
  // The first value includes its JSON quotes and the second has none, so the reply built below
  // holds a string in one round and a number in the other.
  for (const char* amount : {R"("1250")", "1250"}) {
    SCOPED_TRACE(amount);
    app->navigationController()->popToViewController(screen.get(), false);
    driver.runUntilIdle();
    operatorFake.reply("EnquiryOrder", std::string(R"({"respCode":"0000","respDesc":"查询成功",
      "result":{"resultCode":"0000","message":"ok"},
      "resultBean":{"merchantId":"0003000001","productId":"0000000000","orderAmt":)") +
                                           amount + R"(,"orderId":"2026121300001","orderDesc":"话费"}})");
    operatorFake.reply("RequestOrder",
                       R"({"respCode":"0000","orderId":"D9","orderAmt":"1250","realAmt":"1250"})");
    if (posts == 0) {
      ASSERT_TRUE(driver.type("numberTxt", "2026121300001"));
      ASSERT_TRUE(driver.tap("nextBtn"));
    } else {  // the order screen of the round before still covers the screen with its overlay
      screen->numberTxt().setText("2026121300001");
      screen->nextBtnClick();
    }
    ASSERT_TRUE(waitForPosts("RequestOrder", ++posts));
    EXPECT_EQ(postedField("EnquiryOrder", "orderId"), "2026121300001");
    EXPECT_EQ(postedField("RequestOrder", "orderAmt"), "1250");
    EXPECT_EQ(postedField("RequestOrder", "merchantId"), "0003000001");
    // The typed number becomes the order's description, while the description from the lookup,
    // "话费", moves to the remark.
    EXPECT_EQ(postedField("RequestOrder", "orderDesc"), "2026121300001");
    EXPECT_EQ(postedField("RequestOrder", "orderRemark"), "话费");
    EXPECT_TRUE(waitFor([&] { return orderScreenOnTop(); }));
    EXPECT_EQ(ModelRQOrder::shareModelOrder()->merchantName, std::optional<std::string>("订单支付"));
  }
}

TEST_F(NumberPayTest, RefusedOrHalfRepliesSayWhyAndWriteNothing) {
  struct Case {
    const char* reply;
    const char* message;
  };
  // The rows fail at successive depths: the outer respCode, then the inner resultCode, each with
  // its own message, then replies of the wrong shape. A result that is not a dictionary, an amount
  // of "12.5" and a missing amount all show the network error.
  const Case cases[] = {
      {R"({"respCode":"0014","respDesc":"订单不存在"})", "订单不存在"},
      {R"({"respCode":"0000","result":{"resultCode":"0099","message":"订单已关闭"}})", "订单已关闭"},
      {R"({"respCode":"0000","result":"odd"})", NumberPayViewController::kNetworkError},
      {R"({"respCode":"0000","result":{"resultCode":"0000"},
          "resultBean":{"merchantId":"0003000001","productId":"0000000000","orderAmt":"12.5","orderId":"X"}})",
       NumberPayViewController::kNetworkError},
      {R"({"respCode":"0000","result":{"resultCode":"0000"},"resultBean":{"merchantId":"0003000001"}})",
       NumberPayViewController::kNetworkError},
  };
  ASSERT_TRUE(driver.type("numberTxt", "123"));
  size_t posts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Set again for each case, so that a refused reply writing to the shared order would show up
    // as a changed description.
    ModelRQOrder::shareModelOrder()->orderDesc = "earlier";
    operatorFake.reply("EnquiryOrder", c.reply);
    ASSERT_TRUE(driver.tap("nextBtn"));
    ASSERT_TRUE(waitForPosts("EnquiryOrder", ++posts));
    ASSERT_FALSE(shortMessages().empty());
    EXPECT_EQ(shortMessages().back(), c.message);
    EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderDesc, std::optional<std::string>("earlier"));
  }
  EXPECT_TRUE(operatorFake.postedTexts("RequestOrder").empty());
}

TEST(WalletOrderLayoutTest, StatesAndDatesReadAsShown) {
  struct Case {
    Value status;
    const char* text;
  };
  // Text is read by its leading number, so "04" is 4, " 3" is 3 and "5x" is 5, and a JSON number
  // works like text. Numbers outside 1 to 6, empty or missing values and text without a number all
  // read "异常".
  const Case cases[] = {{Value("1"), "新订单"},    {Value("4"), "支付成功"},
                        {Value("6"), "已撤销"},    {Value(int64_t{2}), "预下单成功"},
                        {Value("0"), "异常"},      {Value("7"), "异常"},
                        {Value(""), "异常"},       {Value(), "异常"},
                        {Value("44"), "异常"},     {Value("x"), "异常"},
                        {Value("04"), "支付成功"}, {Value(" 3"), "预下单失败"},
                        {Value("5x"), "支付失败"}, {Value("-1"), "异常"}};
  for (const auto& c : cases)
    EXPECT_EQ(WalletOrderLayout::stateText(c.status), c.text) << c.status.toJsonString();
  EXPECT_EQ(WalletOrderLayout::dateText("20150315", "093000"), "2015-03-15 09:30:00");
  // Values not in the eight-digit and six-digit form are joined as they came, with no blank
  // between. The next line shows the same for a date with the right length but month 13.
  EXPECT_EQ(WalletOrderLayout::dateText("2015-3-15", "9:30"), "2015-3-159:30");
  EXPECT_EQ(WalletOrderLayout::dateText("20151315", "093000"), "20151315093000");
}

class WalletOrdersTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(
        Value::dict({{"mobileNo", "13800000001"}, {"token", "T"}, {"realName", "李四"}}));
    // This fills the shared current order. The status screen reads its number and amount from
    // here; 5 fen is shown there as 0.05.
    auto order = ModelRQOrder::shareModelOrder();
    order->setOrderId(std::string("W1"));
    order->orderDesc = "13800000001";
    order->realAmount = 5;
  }
  static Value row(int n, const char* status = "4") {
    return Value::dict({{"order_status", status},
                        {"order_date", "20150315"},
                        {"order_time", "093000"},
                        {"out_trade_no", "N" + std::to_string(n)},
                        {"price", "1.00"},
                        {"totalfee", "1.00"}});
  }
  // Builds a reply of count rows numbered from first: page(10, 3) holds N10, N11 and N12, so it
  // continues page(0, 10) without repeats.
  static std::string page(int first, int count) {
    Value rows = Value::array();
    for (int i = 0; i < count; ++i) rows.push(row(first + i));
    return Value::dict({{"respCode", "0000"}, {"resultBean", Value::dict({{"orderList", rows}})}})
        .toJsonString();
  }
  // Gives the page number in the latest list request, "-" when none was posted and "?" when the
  // request had no page field. The 6 is the length of "<page>".
  std::string postedPage() {
    auto texts = operatorFake.postedTexts("HomeLifeHL0006");
    if (texts.empty()) return "-";
    const std::string& t = texts.back();
    size_t b = t.find("<page>"), e = t.find("</page>");
    return b == std::string::npos ? "?" : t.substr(b + 6, e - b - 6);
  }
  // The rows are handed over before the list is shown. Showing it sends the first page request by
  // itself, so a test must set the reply before calling this.
  std::shared_ptr<OrderListVC> openList(const Value& rows) {
    auto list = std::make_shared<OrderListVC>();
    list->setReponseData(rows);
    window = showInStack(list);
    return list;
  }
  // Asks the list as the table's data source, so rows scrolled out of sight are counted too.
  int rows(OrderListVC& list) { return list.tableView_numberOfRowsInSection(*list.tableView_(), 0); }
  std::shared_ptr<Window> window;
};

TEST_F(WalletOrdersTest, PagesAreAppendedUntilAShortOne) {
  operatorFake.reply("HomeLifeHL0006", page(0, 10));
  auto list = openList(Value::array());
  EXPECT_EQ(rows(*list), 0);
  ASSERT_TRUE(waitForPosts("HomeLifeHL0006", 1));
  EXPECT_EQ(postedPage(), "0");
  EXPECT_EQ(rows(*list), 10);
  EXPECT_FALSE(list->isLoading);

  // Ten rows were a full page, so another may follow. Three rows are a short one, which marks page
  // 1 as the last; pages count from 0.
  operatorFake.reply("HomeLifeHL0006", page(10, 3));
  list->refreshTableViewDidTriggerLoadMore(*list->tableView_());
  // The flag is set within the call, before any reply has been handled.
  EXPECT_TRUE(list->isLoading);
  ASSERT_TRUE(waitForPosts("HomeLifeHL0006", 2));
  EXPECT_EQ(postedPage(), "1");
  EXPECT_EQ(rows(*list), 13);
  EXPECT_EQ(list->pageCount, 1);
  EXPECT_TRUE(driver.screenContains("2015-03-15 09:30:00"));

  // Past the last page nothing is sent; the notice comes 0.8 s later.
  list->refreshTableViewDidTriggerLoadMore(*list->tableView_());
  // Moves the clock just past the 0.8 s delay, so the notice is there to check.
  driver.advance(0.9);
  EXPECT_EQ(operatorFake.postedTexts("HomeLifeHL0006").size(), 2u);
  EXPECT_EQ(shortMessages().back(), BaseListViewController::kNoMoreText);
  EXPECT_EQ(list->currentPage, 1);

  // A refused page leaves the list as it was.
  operatorFake.reply("HomeLifeHL0006", R"({"respCode":"0099","respDesc":"查询失败"})");
  list->refreshTableViewDidTriggerRefresh(*list->tableView_());
  ASSERT_TRUE(waitForPosts("HomeLifeHL0006", 3));
  EXPECT_EQ(shortMessages().back(), "查询失败");
  EXPECT_EQ(rows(*list), 13);
  EXPECT_FALSE(list->isLoading);

  // A page answered under another operation's name ends the loading too.
  operatorFake.reply("HomeLifeHL0006",
                     R"({"respCode":"0000","application":"HomeLifeHL0099","respDesc":"?"})");
  list->refreshTableViewDidTriggerRefresh(*list->tableView_());
  EXPECT_TRUE(list->isLoading);
  ASSERT_TRUE(waitForPosts("HomeLifeHL0006", 4));
  EXPECT_FALSE(list->isLoading);
  EXPECT_EQ(rows(*list), 13);
}

TEST_F(WalletOrdersTest, ATappedRowOpensItsDetail) {
  // The list's own first request is refused, so the two rows handed over stay in place for the
  // tap.
  operatorFake.reply("HomeLifeHL0006", R"({"respCode":"0099","respDesc":"later"})");
  Value handed = Value::array();
  handed.push(row(1));
  handed.push(row(2, "9"));
  auto list = openList(handed);
  ASSERT_TRUE(waitForPosts("HomeLifeHL0006", 1));
  EXPECT_EQ(rows(*list), 2);
  EXPECT_TRUE(driver.screenContains("异常"));

  Value orderRows = Value::array();
  // The reply gives status 5 where the tapped row had 9, so "支付失败" on the detail screen can only
  // come from the reply.
  orderRows.push(row(2, "5"));
  operatorFake.reply("HomeLifeHL0007",
                     Value::dict({{"respCode", "0000"}, {"resultBean", Value::dict({{"order", orderRows}})}})
                         .toJsonString());
  // Section and row count from 0, so this is the second row, N2, as the posted outTradeNo
  // confirms.
  auto tapped = driver.selectRow(0, 1);
  ASSERT_TRUE(tapped) << tapped.error << driver.screenText();
  ASSERT_TRUE(waitForPosts("HomeLifeHL0007", 1));
  const std::string posted = operatorFake.postedTexts("HomeLifeHL0007").back();
  EXPECT_NE(posted.find("<outTradeNo>N2</outTradeNo>"), std::string::npos);
  EXPECT_NE(posted.find("<flag>1</flag>"), std::string::npos);
  ASSERT_TRUE(waitFor(
      [&] { return dynamic_cast<OrderDetailVC*>(list->navigationController()->topViewController()); }));
  driver.runUntilIdle();
  EXPECT_TRUE(driver.screenContains("支付失败"));
  EXPECT_TRUE(driver.screenContains("N2"));
}

TEST_F(WalletOrdersTest, StatusShowsTheCurrentOrderWhateverTheReplyCarries) {
  DeviceValues wide = Device::values();
  wide.screenWidth = 375;
  Device::override(wide);
  auto status = std::make_shared<OrderStatusVC>();
  // The date, time and result text come from this data, but its order number "OTHER" must not be
  // shown: the shared order's W1 is expected instead.
  status->setReponseData(Value::dict({{"transDate", "20150315"},
                                      {"transTime", "093000"},
                                      {"outTradeNo", "OTHER"},
                                      {"resultBean", Value::dict({{"RESULT_MSG", "支付成功"}})}}));
  auto opener = std::make_shared<ViewController>("Opener");
  window = showInStack(opener);
  opener->navigationController()->pushViewController(status, false);
  driver.runUntilIdle();
  auto* table = driver.findAs<TableView>("tableView");
  ASSERT_NE(table, nullptr);
  // The table covers the screen's view but its lowest 25 points, on any screen width.
  const Rect screen = status->view().bounds();
  EXPECT_EQ(table->frame(), Rect(0, 0, screen.size.width, screen.size.height - 25));
  EXPECT_EQ(screen.size.width, 375);
  auto* cell = table->cellForRowAtIndexPath(IndexPath::of(0, 0));
  ASSERT_NE(cell, nullptr);
  std::vector<std::string> values;
  // Tags 6 to 10 are the value labels from top to bottom of the expected list: time, result, order
  // number and two amounts, both 0.05 from the shared order's 5 fen.
  for (int tag = 6; tag <= 10; ++tag)
    values.push_back(dynamic_cast<Label*>(cell->contentView().viewWithTag(tag))->text());
  EXPECT_EQ(values, (std::vector<std::string>{"2015-03-15 09:30:00", "支付成功", "W1", "0.05", "0.05"}));
  EXPECT_EQ(status->title(), "订单状态");
  // Its back button (the picture "back") leaves it.
  auto back = driver.tap("back");
  ASSERT_TRUE(back) << back.error;
  EXPECT_TRUE(waitFor([&] { return opener->navigationController()->topViewController() == opener.get(); }));
}

}  // namespace
}  // namespace lumo
