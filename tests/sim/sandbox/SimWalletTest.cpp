// The simulated buyer wallet against a sandbox: pay codes it shows are the wallet company's own
// and read back from its pictures; a wallet order's QR picture from the content server is read
// and paid once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/wallet/SimWallet.h"

namespace lumo::sandbox::test {
namespace {

using sim::SimWallet;

// The shop logs in under this number, and it is also sent as mobileNo in each wallet call.
constexpr const char* kShopUser = "13800138000";

// Gives each test a logged-in shop, a buyer with a known balance and a wallet built from the
// running sandbox's deployment file. The shop's side goes through client_, the buyer's through
// wallet_, and the store shows what was really taken.
class SimWalletTest : public SandboxFixture {
 protected:
  // The base class must run first, since client_ and sandbox_ are used right after it. A failed
  // ASSERT here makes GoogleTest skip the test body, so the tests may use wallet_ without checking
  // it.
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kShopUser, kDemoPassword).code(), "0000");
    // A fixed start in fen lets the tests state exact remainders, such as 100000 - 1299 = 98701.
    sandbox_->store().wallets().setBalance(WalletStore::kDemoBuyer, 100000);
    std::string error;
    auto company = SimWallet::companyFromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(company) << error;
    wallet_.emplace(*company);
  }
  // A buyer without a balance gives -1, which no expected remainder equals, so the comparison
  // fails instead of throwing.
  int64_t balance() { return sandbox_->store().wallets().balance(WalletStore::kDemoBuyer).value_or(-1); }
  std::string order(int64_t fen) { return shopOrder(fen); }
  // orderAmt carries the exact amount in fen, while price is cut to whole yuan by integer
  // division: 1299 gives "12". dynamicId depends on the operation: the tests pass the shown pay
  // code for TorvaAlipay1 and the order's own id for TorvaAlipay2.
  Reply walletCall(const std::string& op, const std::string& orderId, int64_t fen, const std::string& dynamicId) {
    return client_->call(op, {{"productId", "0000000000"}, {"merchantId", "0003000001"}, {"TRADE_CODE", "HL0002"},
                              {"subject", "话费充值"}, {"totalFee", "1"}, {"price", std::to_string(fen / 100)},
                              {"orderAmt", std::to_string(fen)}, {"orderId", orderId}, {"mobileNo", kShopUser},
                              {"orderDesc", "话费充值"}, {"dynamicId", dynamicId}, {"flag", "2"}});
  }
  // Optional because the wallet can only be built in SetUp, once the deployment file can be read.
  std::optional<SimWallet> wallet_;
};

TEST_F(SimWalletTest, ShownPayCodesReadBackFromBothPicturesAndPayOnce) {
  std::string error;
  auto code = wallet_->issueCode(&error);
  ASSERT_TRUE(code) << error;
  EXPECT_EQ(code->size(), 18u);
  auto pictures = SimWallet::drawCode(*code, platform::Paths::join(dir_, "wallet"), "c1", &error);
  ASSERT_TRUE(pictures) << error;
  for (const auto& file : {pictures->barCode, pictures->qrCode}) {
    auto picture = platform::media::decodeImageFile(file);
    ASSERT_TRUE(picture) << file;
    EXPECT_EQ(platform::media::QrCode::decode(*picture), *code) << file;
  }
  EXPECT_EQ(walletCall("TorvaAlipay1", order(700), 700, *code).code(), "0000");
  // A new order is made for the second try, so the used pay code is the only thing repeated and
  // the refusal must come from it.
  EXPECT_NE(walletCall("TorvaAlipay1", order(700), 700, *code).code(), "0000");  // once only
  // One deduction of 700 leaves 99300; a second would leave 98600.
  EXPECT_EQ(balance(), 100000 - 700);
}

TEST_F(SimWalletTest, TheQrPictureOfAWalletOrderIsReadAndPaidOnce) {
  const std::string id = order(1299);
  Reply qr = walletCall("TorvaAlipay2", id, 1299, id);
  ASSERT_EQ(qr.code(), "0000") << qr["respDesc"];
  const std::string url = qr["pic_url"];
  // rfind from position 0 matches only at the start, so this is a prefix check. It has to hold
  // before substr below cuts the server's address off to get the request path.
  ASSERT_EQ(url.rfind(sandbox_->contentServerUrl(), 0), 0u) << url;
  httplib::Client content(sandbox_->contentServerUrl());
  content.set_ca_cert_path(sandbox_->keys().caFile);
  auto png = content.Get(url.substr(sandbox_->contentServerUrl().size()));
  ASSERT_TRUE(png);
  ASSERT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  const std::string file = platform::Paths::join(dir_, "qr.png");
  // The unnamed stream is closed at the end of this statement, so the whole picture is on disk
  // before the wallet reads it.
  std::ofstream(file, std::ios::binary) << png->body;

  std::string error;
  auto read = SimWallet::readPayPicture(file, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, id);
  EXPECT_EQ(wallet_->pay(*read, &error), "paid") << error;
  // Paying again is answered with its own text, and the balance check below shows that it takes
  // nothing more.
  EXPECT_EQ(wallet_->pay(*read, &error), "already paid") << error;
  EXPECT_EQ(balance(), 100000 - 1299);

  // Only wallet orders have a picture.
  EXPECT_EQ(content.Get("/wallet/qr/" + order(100) + ".png")->status, 404);
  // %2F is an encoded slash, so the name asked for decodes to "../x.png"; a name that climbs out
  // of the folder must find nothing.
  EXPECT_EQ(content.Get("/wallet/qr/..%2Fx.png")->status, 404);
  // A picture without a wallet pay code is not paid.
  EXPECT_FALSE(SimWallet::readPayPicture(file + ".missing", &error));
}

// The host and the choice of http or https do not matter, but the path must be exactly /wallet/pay
// and outTradeNo must be the only parameter and not empty. The last case is a bare pay code, which
// is no link at all.
TEST(SimWalletLinkTest, OnlyWalletPayLinksNameAnOrder) {
  const struct {
    const char* link;
    std::optional<std::string> order;
  } cases[] = {
      {"http://127.0.0.1:4000/wallet/pay?outTradeNo=2026121300001", "2026121300001"},
      {"https://pay.example/wallet/pay?outTradeNo=7", "7"},
      {"http://127.0.0.1:4000/wallet/pay?outTradeNo=", std::nullopt},
      {"http://127.0.0.1:4000/wallet/pay?outTradeNo=12&buyer=1", std::nullopt},
      {"http://127.0.0.1:4000/x/wallet/pay?outTradeNo=12", std::nullopt},
      {"sdk://wallet/pay?outTradeNo=12", std::nullopt},
      {"283871862809730969", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SimWallet::orderOfPayLink(c.link), c.order) << c.link;
}

using SimWalletSoundTest = lumo::testing::LumoTest;

TEST_F(SimWalletSoundTest, OnlyDigitCodesArePlayed) {
  std::string error;
  // The 65 ones are all digits and still refused, so length is limited as well as the characters.
  for (const std::string& bad : {std::string(), std::string("12a"), std::string("12#"), std::string(65, '1')}) {
    EXPECT_FALSE(SimWallet::playCode(bad, &error)) << bad;
  }
  // A refused code counts as 0 here, so it fails the comparison and the error is printed.
  EXPECT_GT(SimWallet::playCode("283871862809730969", &error).value_or(0), 1.5) << error;
}

}  // namespace
}  // namespace lumo::sandbox::test
