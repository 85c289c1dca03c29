// The bar-code scan screen, the order-number payment and the wallet order screens.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/NumberPayViewController.h"
#include "payment/PaymentScreens.h"
#include "payment/RequestOrderViewController.h"
#include "shell/LumoAppDelegate.h"
#include "payment/ZbarScanViewController.h"
#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "platform/ui/UI.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using media::ImagePickerDevice;

// A QR picture of `text` in the test's home (a white picture for no text).
std::string codePicture(const std::string& name, const std::string& text) {
  auto bitmap = text.empty() ? media::Bitmap::filled(200, 200, media::Rgba{255, 255, 255, 255})
                             : media::QrCode::encode(text, 300);
  auto png = media::encodePng(*bitmap);
  const std::string path = Paths::join(Paths::home(), name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  return path;
}

// The screen that opens the scan screen and closes it on a read, as the payment screens do.
class ScanOpener : public LumoViewController, public ZbarViewDelegate {
 public:
  void zbarcodeReaded(const std::string& text) override {
    texts.push_back(text);
    if (closes) navigationController()->popViewControllerAnimated(true);
  }
  std::vector<std::string> texts;
  bool closes = true;
};

class ZbarScanTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    opener = std::make_shared<ScanOpener>();
    window = showInStack(opener);
  }
  std::shared_ptr<ZbarScanViewController> openScan(bool withDelegate = true) {
    auto scan = std::make_shared<ZbarScanViewController>();
    if (withDelegate) scan->setDelegate(opener.get());
    opener->navigationController()->pushViewController(scan, false);
    driver.runUntilIdle();
    return scan;
  }
  void showToCamera(const std::string& file) {
    std::string error;
    ASSERT_TRUE(ImagePickerDevice::showToCamera(file, &error)) << error;
    driver.runUntilIdle();
  }
  std::shared_ptr<ScanOpener> opener;
  std::shared_ptr<Window> window;
};

TEST_F(ZbarScanTest, AReadGoesToTheOpenerOncePerShowing) {
  const std::string code = codePicture("code.png", " 286012345678901234 ");
  auto scan = openScan();
  EXPECT_EQ(scan->title(), ZbarScanViewController::kTitle);
  EXPECT_TRUE(driver.screenContains(ZbarScanViewController::kHint));
  ASSERT_TRUE(ImagePickerDevice::isCapturing());

  // The same picture held before the camera starts one payment: the text as decoded, even while
  // the opener leaves the screen open.
  opener->closes = false;
  ASSERT_TRUE(ImagePickerDevice::showToCamera(code));
  ASSERT_TRUE(ImagePickerDevice::showToCamera(code));
  driver.runUntilIdle();
  EXPECT_EQ(opener->texts, std::vector<std::string>{" 286012345678901234 "});
  EXPECT_FALSE(ImagePickerDevice::showToCamera(code));

  // A new showing reads again.
  opener->closes = true;
  opener->navigationController()->popViewControllerAnimated(false);
  openScan();
  showToCamera(code);
  EXPECT_EQ(opener->texts.size(), 2u);
}

TEST_F(ZbarScanTest, APictureWithoutACodeSaysSoAndScanningGoesOn) {
  auto scan = openScan();
  showToCamera(codePicture("blank.png", ""));
  ASSERT_FALSE(driver.alerts().empty());
  EXPECT_EQ(driver.alerts().back().message, ZbarScanViewController::kUnsupported);
  EXPECT_TRUE(opener->texts.empty());
  ASSERT_TRUE(driver.press("确定"));
  EXPECT_TRUE(scan->reading());
  showToCamera(codePicture("code.png", "P#A1#100"));
  EXPECT_EQ(opener->texts, std::vector<std::string>{"P#A1#100"});
}

TEST_F(ZbarScanTest, LeavingOrNoDelegateHandsNothingOn) {
  openScan();
  ASSERT_TRUE(driver.back());
  driver.runUntilIdle();
  EXPECT_FALSE(ImagePickerDevice::isCapturing());
  EXPECT_TRUE(opener->texts.empty());

  auto scan = openScan(false);
  showToCamera(codePicture("code.png", "A1"));
  EXPECT_TRUE(opener->texts.empty());
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_EQ(scan->barcode(), "A1");
}

// The application launched with a user logged in and the order-number payment on top.
class NumberPayTest : public testing::AppTest {
 protected:
  static constexpr const char* kUser = "13800000001";
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    auto d = Deployment::current();
    d.paymentHost = "pay.example.test";
    Deployment::install(d);
    ModelUserInfo::setUserOld();
    app = std::make_shared<LumoAppDelegate>();
    LumoAppDelegate::launch(app);
    registerPaymentScreens();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kUser}, {"token", "T"}, {"realName", "李四"}}));
    operatorFake.reply("RequestOrder", R"({"respCode":"0000","orderId":"D1","orderAmt":"100","realAmt":"100"})");
    screen = std::make_shared<NumberPayViewController>();
    app->navigationController()->pushViewController(screen, false);
    driver.runUntilIdle();
  }
  // What one field of the message posted for `operation` held ("" when it had none).
  std::string postedField(const std::string& operation, const std::string& field) {
    auto texts = operatorFake.postedTexts(operation);
    if (texts.empty()) return "(not posted)";
    const std::string open = "<" + field + ">", close = "</" + field + ">";
    size_t b = texts.back().find(open), e = texts.back().find(close);
    return b == std::string::npos || e == std::string::npos ? "" : texts.back().substr(b + open.size(), e - b - open.size());
  }
  bool orderScreenOnTop() {
    return dynamic_cast<RequestOrderViewController*>(app->navigationController()->topViewController()) != nullptr;
  }
  std::shared_ptr<LumoAppDelegate> app;
  std::shared_ptr<NumberPayViewController> screen;
};

TEST_F(NumberPayTest, ScannedCodesPayOrFillTheField) {
  struct Case {
    const char* scanned;
    const char* amount;  // posted "orderAmt" of the order, or nullptr: only the field is filled
    const char* desc;
  };
  const Case cases[] = {
      {"P#A1#100", "100", "A1"},
      {"https://pay.example.test/pay?product_id=0000000000&total_fee=250&out_trade_no=B2", "250", "B2"},
      {"lumosdk://pay.example.test/pay?total_fee=7&out_trade_no=C3", "7", "C3"},
      {"a#b", nullptr, nullptr},
      {"a#b#c#d", nullptr, nullptr},
      {"P#A1#0", nullptr, nullptr},
      {"P#A1#1.5", nullptr, nullptr},
      {"P#A1#", nullptr, nullptr},
      {"https://elsewhere.test/pay?total_fee=5", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scanned);
    app->navigationController()->popToViewController(screen.get(), false);
    screen->numberTxt().setText("");
    const size_t before = operatorFake.postedTexts("RequestOrder").size();
    screen->scanBtnClick();
    driver.runUntilIdle();
    ASSERT_NE(dynamic_cast<ZbarScanViewController*>(app->navigationController()->topViewController()), nullptr);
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
    EXPECT_EQ(postedField("RequestOrder", "merchantId"), "8243283167");
    EXPECT_TRUE(waitFor([&] { return orderScreenOnTop(); }));
  }
  EXPECT_TRUE(operatorFake.postedTexts("EnquiryOrder").empty());
}

TEST_F(NumberPayTest, ThreePartCodesAreEscapedIntoTheLoopBackUrl) {
  EXPECT_EQ(NumberPayViewController::payUrlOfScan("P&x=1#A 1/..#100", "lumosdk", "pay.example.test", "138"),
            "lumosdk://pay.example.test/pay?partner_id=P%26x%3D1&product_id=00000000&out_trade_no=A%201%2F..&phone=138"
            "&total_fee=100");
  // No payment host in the deployment: links are not taken for ours, three-part codes still pay.
  EXPECT_EQ(NumberPayViewController::payUrlOfScan("https:///pay?total_fee=1", "lumosdk", "", "138"), std::nullopt);
  EXPECT_TRUE(NumberPayViewController::payUrlOfScan("P#A1#100", "lumosdk", "", "138"));
}

TEST_F(NumberPayTest, TypedNumberIsLookedUpAndAReadableOrderIsPaid) {
  ASSERT_TRUE(driver.tap("nextBtn"));
  EXPECT_EQ(shortMessages(), std::vector<std::string>{NumberPayViewController::kPlaceholder});
  EXPECT_TRUE(operatorFake.postedTexts("EnquiryOrder").empty());

  operatorFake.reply("EnquiryOrder", R"({"respCode":"0000","respDesc":"查询成功",
      "result":{"resultCode":"0000","message":"ok"},
      "resultBean":{"merchantId":"0003000001","productId":"0000000000","orderAmt":"1250","orderId":"2026121300001",
                    "orderDesc":"话费"}})");
  operatorFake.reply("RequestOrder", R"({"respCode":"0000","orderId":"D9","orderAmt":"1250","realAmt":"1250"})");
  ASSERT_TRUE(driver.type("numberTxt", "2026121300001"));
  ASSERT_TRUE(driver.tap("nextBtn"));
  ASSERT_TRUE(waitForPosts("RequestOrder", 1));
  EXPECT_EQ(postedField("EnquiryOrder", "orderId"), "2026121300001");
  EXPECT_EQ(postedField("RequestOrder", "orderAmt"), "1250");
  EXPECT_EQ(postedField("RequestOrder", "merchantId"), "0003000001");
  EXPECT_EQ(postedField("RequestOrder", "orderDesc"), "2026121300001");
  EXPECT_EQ(postedField("RequestOrder", "orderRemark"), "话费");
  EXPECT_TRUE(waitFor([&] { return orderScreenOnTop(); }));
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->merchantName, std::optional<std::string>("订单支付"));
}

TEST_F(NumberPayTest, RefusedOrHalfRepliesSayWhyAndWriteNothing) {
  struct Case {
    const char* reply;
    const char* message;
  };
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

}  // namespace
}  // namespace lumo
