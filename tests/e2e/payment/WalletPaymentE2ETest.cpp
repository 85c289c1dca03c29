// Wallet payments against the sandbox, as a user meets them: an order paid by the buyer's wallet
// scanning its QR code, then followed to its state; the buyer's pay code taken as a bar code by
// the camera (charged once, refused when used again, read once while held in view) and as touch
// tones through the microphone.
#include <httplib.h>

#include "payment/AplipayViewController.h"
#include "payment/QRViewController.h"
#include "payment/SonicWaveNFCVC.h"
#include "payment/WalletOrderScreens.h"
#include "payment/ZbarScanViewController.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImagePickerDevice.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/wallet/SimWallet.h"
#include "tests/e2e/payment/PaymentTestSupport.h"

namespace lumo::testing {
namespace {

using platform::media::ImagePickerDevice;

// Takes an order from a payment link to one of three wallet screens, then plays the buyer's side
// with a simulated wallet that talks to the same sandbox. With a QR code the buyer's wallet pays
// and the app only asks for the state; with a bar code or tones the buyer's code travels to the
// app, which sends the payment. walletRoad() comes first in each test and leaves the app on the
// screen for the chosen kind. The buyer's balance in the sandbox's store shows what was really
// charged.
class WalletPaymentE2E : public PaymentE2E {
 protected:
  // Adds the wallet to the payment types on offer; walletRoad() picks it by its row, so the two
  // must change together.
  void adjustSandbox(sandbox::SandboxOptions& o) override { o.extraPayTypes = {{"0000003", "钱包支付"}}; }
  // The base must be set up first, since the store and the deployment file come from its sandbox.
  // A fatal failure there returns only from the base's SetUp, hence the check before going on.
  void SetUp() override {
    PaymentE2E::SetUp();
    if (HasFatalFailure()) return;
    // In fen, 1000 yuan; the balance checks below subtract from this figure.
    wallets().setBalance(sandbox::WalletStore::kDemoBuyer, 100000);
    std::string error;
    auto company = sim::SimWallet::companyFromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(company) << error;
    buyer_.emplace(*company);
  }
  sandbox::WalletStore& wallets() { return sandbox_->store().wallets(); }
  // A missing account gives -1, which no check here expects, so it cannot pass for a real balance.
  int64_t buyerBalance() { return wallets().balance(sandbox::WalletStore::kDemoBuyer).value_or(-1); }
  void tap(const std::string& what) {
    auto r_ = driver.tap(what);
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    idle();
  }
  // An order of `fen` from another application's payment link, "钱包支付" chosen, the wallet
  // kind `kind` picked on the wallet pay screen and "下一步" tapped.
  void walletRoad(int64_t fen, int kind) {
    // The counter is raised before use, so a test's orders are W1, W2 and so on, and a second
    // order never repeats the number of the first.
    ASSERT_TRUE(app_->application_openURL_sourceApplication_annotation(
        "lumosdk://pay/pay?product_id=0000000000&total_fee=" + std::to_string(fen) + "&out_trade_no=W" +
        std::to_string(++orders_) + "&memo=x"));
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    ASSERT_TRUE(driver.selectRowWithText("支付方式").ok) << driver.screenText();
    ASSERT_TRUE(driver.pickRow(0, 2).ok) << driver.screenText();  // "0000003" 钱包支付
    ASSERT_NO_FATAL_FAILURE(tap("完成"));
    ASSERT_NO_FATAL_FAILURE(tap("下一步"));
    ASSERT_EQ(driver.topScreen()->title(), AplipayViewController::kTitle) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(tap("txtFieldPayType"));
    EXPECT_TRUE(driver.screenContains(AplipayViewController::kPickerTitle)) << driver.screenText();
    // As the tests use it, kind 0 is the QR code, 1 the tones and 2 the bar code.
    ASSERT_TRUE(driver.pickRow(0, kind).ok) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(tap("完成"));
    ASSERT_NO_FATAL_FAILURE(tap("下一步"));
  }
  std::string file(const std::string& name) const { return platform::Paths::join(dir_, name); }
  // The buyer's pay code as the wallet shows it: its bar-code picture.
  std::string barCodePicture(std::string* code) {
    // Failures are recorded with EXPECT_ because the function returns a string. The caller gets
    // the code through `code` and the picture's path as the result, both empty if their step
    // failed.
    std::string error;
    auto issued = buyer_->issueCode(&error);
    EXPECT_TRUE(issued) << error;
    auto pictures = sim::SimWallet::drawCode(issued.value_or("0"), dir_, "code", &error);
    EXPECT_TRUE(pictures) << error;
    *code = issued.value_or("");
    return pictures ? pictures->barCode : std::string();
  }
  // "下一步" on the pay-code screen, answered by an alert.
  void payWithTheCode() {
    ASSERT_NO_FATAL_FAILURE(tap("下一步"));
    // A paid order answers with an alert and a refused code with a short message. Either ends the
    // wait, so the caller must check which one came.
    ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty() || !shortMessages().empty(); }));
    idle();
  }
  // Empty until SetUp has read the wallet company from the deployment file.
  std::optional<sim::SimWallet> buyer_;
  int orders_ = 0;
};

TEST_F(WalletPaymentE2E, TheBuyerPaysTheQrCodeAndTheStateShowsPaid) {
  ASSERT_NO_FATAL_FAILURE(walletRoad(1299, 0));
  auto* qr = dynamic_cast<QRViewController*>(driver.topScreen());
  ASSERT_TRUE(qr) << driver.screenText();
  EXPECT_EQ(qr->title(), QRViewController::kTitle);
  // The picture is fetched after the screen opens, so it has to be waited for.
  ASSERT_TRUE(waitFor([&] { return qr->imageView()->image() != nullptr; })) << qr->imageView()->imageUrl();
  // The request carries the amount twice: "price" in whole yuan, 1299 / 100 = 12 with the rest cut
  // off, and "orderAmt" in fen.
  EXPECT_EQ(lastField("TorvaAlipay2", "price"), "12");
  EXPECT_EQ(lastField("TorvaAlipay2", "orderAmt"), "1299");

  // The buyer's wallet reads the picture's code and pays.
  const std::string url = qr->responseData().getString("pic_url");
  httplib::Client content(sandbox_->contentServerUrl());
  // The sandbox's own CA file is needed for the client to accept the content server's certificate.
  content.set_ca_cert_path(sandbox_->keys().caFile);
  // The client already has the server's address, so that prefix is cut from the full URL and only
  // the path is asked for.
  auto png = content.Get(url.substr(sandbox_->contentServerUrl().size()));
  ASSERT_TRUE(png && png->status == 200) << url;
  ASSERT_TRUE(platform::writeFileAtomically(file("qr.png"), png->body));
  std::string error;
  auto order = sim::SimWallet::readPayPicture(file("qr.png"), &error);
  ASSERT_TRUE(order) << error;
  // What the picture encodes must lead the wallet to the very order the app made.
  EXPECT_EQ(*order, orderId());
  EXPECT_EQ(buyer_->pay(*order, &error), "paid") << error;
  // The balance is read after both attempts, so a second charge would show in it.
  EXPECT_EQ(buyer_->pay(*order, &error), "already paid") << error;
  EXPECT_EQ(buyerBalance(), 100000 - 1299);  // 12.99 yuan, not the 12 of "price"

  // The app learns of the payment only by asking; this button sends the state query.
  ASSERT_NO_FATAL_FAILURE(tap("refresh.png"));
  ASSERT_FALSE(driver.alerts().empty()) << driver.screenText();
  EXPECT_EQ(driver.alerts().back().message, "支付成功");
  ASSERT_TRUE(driver.press(QRViewController::kShowState).ok);
  idle();
  ASSERT_TRUE(dynamic_cast<OrderStatusVC*>(driver.topScreen())) << driver.screenText();
  EXPECT_EQ(driver.topScreen()->title(), "订单状态");
}

TEST_F(WalletPaymentE2E, AnUnansweredStateQueryEndsAfterThirtySeconds) {
  ASSERT_NO_FATAL_FAILURE(walletRoad(1299, 0));
  ASSERT_TRUE(dynamic_cast<QRViewController*>(driver.topScreen())) << driver.screenText();
  // The server takes ten minutes over the state query.
  sandbox_->faults().add({"HomeLifeHL0005", sandbox::FaultKind::Delay, -1, 600000, "0002", 1});
  // The driver is used directly, because the fixture's tap() would also run idle() before the
  // clock is moved by hand.
  ASSERT_TRUE(driver.tap("refresh.png").ok) << driver.screenText();
  ASSERT_TRUE(waitFor([&] { return sandbox_->faults().list().empty(); }));  // the request is in
  // The two steps stand on either side of the limit: nothing at 29 seconds, the message at 30.5.
  driver.advance(29);
  EXPECT_FALSE(driver.screenContains("网络连接失败")) << driver.screenText();
  driver.advance(1.5);
  EXPECT_TRUE(driver.screenContains("网络连接失败")) << driver.screenText();
  EXPECT_TRUE(driver.alerts().empty()) << driver.screenText();
}

TEST_F(WalletPaymentE2E, ABarCodeHeldInViewPaysOnceAndItsCodeIsRefusedAfterwards) {
  ASSERT_NO_FATAL_FAILURE(walletRoad(500, 2));  // 条码支付
  ASSERT_EQ(driver.topScreen()->title(), "条码支付") << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(tap("accountTextField"));
  ASSERT_TRUE(dynamic_cast<ZbarScanViewController*>(driver.topScreen())) << driver.screenText();
  std::string code;
  const std::string picture = barCodePicture(&code);
  ASSERT_TRUE(ImagePickerDevice::showToCamera(picture));
  // The result is left unchecked, as the scan may already be over; what counts is the single code
  // in the field and the single payment sent.
  ImagePickerDevice::showToCamera(picture);  // still held in view
  idle();
  // The scan screen has closed by itself and the pay-code screen is in front again.
  auto* screen = dynamic_cast<SonicWaveNFCVC*>(driver.topScreen());
  ASSERT_TRUE(screen) << driver.screenText();
  EXPECT_EQ(screen->accountTextField()->text(), code);
  ASSERT_NO_FATAL_FAILURE(payWithTheCode());
  ASSERT_FALSE(driver.alerts().empty()) << driver.screenText();
  EXPECT_NE(driver.alerts().back().message.find("支付成功"), std::string::npos);
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  // Confirming the alert leads all the way back to the home screen.
  EXPECT_EQ(driver.navigationStack().size(), 1u) << driver.screenText();
  EXPECT_EQ(buyerBalance(), 100000 - 500);
  EXPECT_EQ(sent("TorvaAlipay1"), 1u);

  // The same code on a new order is refused; nothing more is charged.
  ASSERT_NO_FATAL_FAILURE(walletRoad(300, 2));
  ASSERT_NO_FATAL_FAILURE(tap("accountTextField"));
  // The old picture is shown again instead of issuing a new code. The scan still reads it; the
  // refusal comes only when the payment is sent.
  ASSERT_TRUE(ImagePickerDevice::showToCamera(picture));
  idle();
  ASSERT_NO_FATAL_FAILURE(payWithTheCode());
  EXPECT_FALSE(shortMessages().empty());
  EXPECT_EQ(driver.topScreen()->title(), "条码支付");
  // Still 99500: the 300 of the second order was not taken.
  EXPECT_EQ(buyerBalance(), 100000 - 500);
}

TEST_F(WalletPaymentE2E, APayCodePlayedAsTonesFillsTheFieldThenPays) {
  ASSERT_NO_FATAL_FAILURE(walletRoad(700, 1));  // 声波支付
  auto* screen = dynamic_cast<SonicWaveNFCVC*>(driver.topScreen());
  ASSERT_TRUE(screen) << driver.screenText();
  // Listening starts before the tones are played, so that the code is heard from its beginning.
  ASSERT_NO_FATAL_FAILURE(tap("btnStartReceive"));
  std::string error;
  auto code = buyer_->issueCode(&error);
  ASSERT_TRUE(code) << error;
  auto seconds = sim::SimWallet::playCode(*code, &error);
  ASSERT_TRUE(seconds) << error;
  // Waits for the playing time plus one second, and ends as soon as the field holds a text.
  ASSERT_TRUE(runLink([&] { return !screen->accountTextField()->text().empty(); }, *seconds + 1));
  EXPECT_EQ(screen->accountTextField()->text(), *code);
  EXPECT_EQ(screen->statusText()->text(), SonicWaveNFCVC::kHeard);
  ASSERT_NO_FATAL_FAILURE(payWithTheCode());
  ASSERT_TRUE(driver.press("确定").ok) << driver.screenText();
  EXPECT_EQ(buyerBalance(), 100000 - 700);
  // Tones and bar code share the TorvaAlipay1 request; the one sent for tones has flag "1".
  EXPECT_EQ(lastField("TorvaAlipay1", "flag"), "1");
}

}  // namespace
}  // namespace lumo::testing
