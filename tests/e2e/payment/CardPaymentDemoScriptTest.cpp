// The terminal card-payment demo: `lumo --deployment FILE --reader swipe --script
// card-payment-demo.lumo` against a sandbox started as a separate program, as the demo runner does.
// On the virtual clock: the reader's audio link keeps its timing however busy the machine is, and
// each `wait` lets the sandbox's replies arrive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/media/ImageCodec.h"
#include "support/DemoScript.h"

namespace lumo {
namespace {

// The dark pixels inside the signature box of a saved sales slip (points 16..156 across,
// 228..298 down, inside the border; the picture has two pixels a point); -1 when the output names
// no saved picture or it cannot be read.
int inkInSignatureBox(const std::string& output) {
  const size_t saved = output.find("album.save ");
  if (saved == std::string::npos) return -1;
  const std::string path = output.substr(saved + 11, output.find('\n', saved) - saved - 11);
  auto slip = platform::media::decodeImageFile(path);
  if (!slip) return -1;
  int ink = 0;
  for (int y = 460; y < 592 && y < slip->height; ++y)
    for (int x = 36; x < 308 && x < slip->width; ++x) {
      const auto p = slip->pixel(x, y);
      if (p.a > 128 && p.r + p.g + p.b < 3 * 128) ++ink;
    }
  return ink;
}

// The payment's sales slip is saved to the album ("保存") with the signature drawn on the pad.
TEST(CardPaymentDemoScript, PaysByCardWithTheSimulatedReaderFromTheTerminal) {
  std::string skip;
  int ink = -1;
  auto result = testing::playDemoScript(
      "tests/e2e/payment/card-payment-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
      "--reader swipe --virtual-clock", &skip, {},
      [&](const testing::RunResult& r, const std::string&) { ink = inkInSignatureBox(r.output); });
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  EXPECT_GT(ink, 50) << result->output;
}

// The same road with the RuiYu reader: picked in the chooser, it calibrates and boots over its
// own line codes before the card is swiped.
TEST(CardPaymentDemoScript, PaysByCardWithTheSimulatedRuiYuReaderFromTheTerminal) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/payment/ruiyu-payment-demo.lumo",
                              "LUMO_LOCATION=31.230416,121.473701", "--reader ruiyu --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// The Ovrin type 3 reader plugged in from the script: the amount on its display, the PIN on its
// keypad, the receipt on its printer.
TEST(CardPaymentDemoScript, PaysWithTheSimulatedOvrinKeypadReaderFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/ovrin3-payment-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  EXPECT_NE(result->output.find("订单号"), std::string::npos) << result->output;
}

// The Ovrin readers pulled out of the jack mid-read (waiting for the card; on types 2 and 3 also
// taking the PIN on the keypad): each read ends on "已取消", never on the controller's "耳机未插入";
// plugged back in, the next read pays the order once.
TEST(CardPaymentDemoScript, OvrinReadersPulledOutMidReadEndOnCancelledAndTheRetryPaysOnce) {
  for (const char* type : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("ovrin") + type);
    std::string skip;
    std::vector<testing::SandboxPayment> payments;
    auto result = testing::playDemoScript(std::string("tests/e2e/payment/ovrin") + type + "-unplug-demo.lumo",
                                          "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip, {},
                                          [&](const testing::RunResult&, const std::string& dataDir) {
                                            payments = testing::sandboxPayments(dataDir);
                                          });
    if (!result) GTEST_SKIP() << skip;
    EXPECT_EQ(result->status, 0) << result->output;
    EXPECT_EQ(result->output.find("(耳机未插入"), std::string::npos) << result->output;
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].amount, 1234);
  }
}

// The R70 on the radio: put there by the script, picked in the chooser, found and connected on the
// scan screen; paid by swipe and by chip with the PIN typed on the reader.
TEST(CardPaymentDemoScript, PaysByCardWithTheSimulatedR70FromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/r70-payment-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  // The reader's display of two lines at its PIN: the second under the first.
  EXPECT_NE(result->output.find("  R70-1 shows: 金额: 12.34\n               请输入密码\n"), std::string::npos)
      << result->output;
}

// The Ovrin Bluetooth reader on the radio: put there by the script, picked in the chooser, found
// and connected on the scan screen; paid by chip with the PIN typed on the reader.
TEST(CardPaymentDemoScript, PaysByChipWithTheSimulatedOvrinBluetoothReaderFromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/ovrinbt-payment-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// The ZF200 on the radio: put there by the script, picked in the chooser, found, connected and
// initialised on the scan screen; paid by swipe and by chip with the PIN typed on its keypad.
TEST(CardPaymentDemoScript, PaysByCardWithTheSimulatedZf200FromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/zf200-payment-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// The integrated readers: the audio IC reader plugged in by the script, detected by itself, paid by
// chip with the PIN typed on the phone; then, the IC reader pulled out, the M360 on the radio
// picked by name in the chooser, found and connected on the scan screen, paid by chip with the
// amount and the PIN on its keypad. lumo must also leave cleanly: its exit status counts.
TEST(CardPaymentDemoScript, PaysByChipWithTheSimulatedIcReaderThenTheM360FromTheTerminal) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/payment/chip-payment-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// The IC reader made silent from the terminal: its card check is sent four times in all before
// the read ends with the time-out text, then the reader answers again and the next read pays. No
// LUMO_LOCATION: the phone's default position serves the payment.
TEST(CardPaymentDemoScript, ASilentIcReaderEndsTheReadAfterTheResendsFromTheTerminal) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/payment/ic-silent-demo.lumo", "", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  EXPECT_NE(result->output.find("31.230400,121.473700"), std::string::npos) << result->output;
  EXPECT_NE(result->output.find("answers again (4 commands went unanswered)"), std::string::npos)
      << result->output;
}

// The old-firmware keypad reader behind the jack: chosen as the IC reader and handed to the old
// controller at its first command, it pays by chip and then by stripe.
TEST(CardPaymentDemoScript, PaysByChipAndStripeWithTheOldFirmwareKeypadReaderBehindTheJack) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/payment/divirod0-jack-demo.lumo", "", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// A transfer to a bank card: the payee card read with the swipe reader, paid by card, the slip
// saved to the album, the transfer in the trade records.
TEST(CardPaymentDemoScript, TransfersToABankCardFromTheTerminal) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/payment/transfer-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                              "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  EXPECT_NE(result->output.find("album.save"), std::string::npos) << result->output;
}

// The answer of the card payment is lost after the server made it: the terminal ends on
// "交易成功" and the payment's slip, and the sandbox holds the one payment.
TEST(CardPaymentDemoScript, APaymentWhoseAnswerIsLostEndsOnItsSlipFromTheTerminal) {
  std::string skip;
  std::vector<testing::SandboxPayment> payments;
  auto result =
      testing::playDemoScript("tests/e2e/payment/lost-reply-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                              "--reader swipe --virtual-clock", &skip,
                              {"--fault", R"({"operation":"TorvaCardPay","kind":"dropReply","count":1})"},
                              [&](const testing::RunResult&, const std::string& dataDir) {
                                payments = testing::sandboxPayments(dataDir);
                              });
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].amount, 1234);
}

// A first start (no reader type stored) with the swipe reader in the jack: the jack's detection asks
// for the IC reader, the default, which the swipe reader does not answer; the chooser stays open,
// and the terminal says, once, that no reader in the jack was detected.
TEST(CardPaymentDemoScript, AJackDetectionThatFindsNoReaderIsToldFromTheTerminal) {
  namespace fs = std::filesystem;
  const fs::path script =
      fs::temp_directory_path() / ("lumo-jack-none-" + std::to_string(getpid()) + ".lumo");
  {
    std::ifstream demo(std::string(LUMO_SOURCE_DIR) + "/tests/e2e/payment/card-payment-demo.lumo");
    std::ofstream out(script);
    for (std::string line; std::getline(demo, line) && line != "select 1 0";) out << line << "\n";
    out << "wait 10\nexpect (SelectPOSViewController)\nselect 1 0\nwait-for (RequestOrderViewController)\n";
  }
  std::string skip;
  auto result = testing::playDemoScript(script.string(), "LUMO_LOCATION=31.230416,121.473701",
                                        "--reader swipe --virtual-clock", &skip);
  fs::remove(script);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  const std::string told =
      "· no reader in the headset jack answered as the IC reader (type 6): none is detected, pick yours in "
      "the "
      "reader chooser";
  const size_t at = result->output.find(told);
  ASSERT_NE(at, std::string::npos) << result->output;
  EXPECT_EQ(result->output.find(told, at + 1), std::string::npos) << result->output;
}

}  // namespace
}  // namespace lumo
