// Each radio reader paid with on the real clock, as a user takes it: `lumo` without
// --virtual-clock plays a script (tests/e2e/payment/realtime/) that puts the reader on the radio,
// logs in, orders 12.34 yuan, picks the reader in the chooser, connects it on the scan screen and
// pays with it up to "交易成功"; the radio, the readers' replies and every timer run on the wall
// clock. Afterwards the sandbox's own records must hold exactly one card payment of 1234 fen.
// The scripts wait for screens with wait-for and the card commands wait for the reader to ask, so
// a busy machine only makes them slower.
#include <gtest/gtest.h>

#include "support/DemoScript.h"

namespace lumo {
namespace {

void payOnTheRealClock(const std::string& reader) {
  std::string skip;
  std::vector<testing::SandboxPayment> payments;
  auto result = testing::playDemoScript(
      "tests/e2e/payment/realtime/" + reader + ".lumo", "", "", &skip, {},
      [&](const testing::RunResult&, const std::string& dataDir) { payments = testing::sandboxPayments(dataDir); });
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  // Exactly one card payment (pay type "0000000"), of the amount ordered.
  int64_t count = 0, fen = 0;
  for (const auto& p : payments)
    if (p.payType == "0000000") ++count, fen += p.amount;
  EXPECT_EQ(count, 1) << result->output;
  EXPECT_EQ(fen, 1234);
}

// One suite per reader, so that CTest runs them side by side.
TEST(RealClockM360Payment, ChipWithTheAmountAndPinOnTheKeypad) {
  payOnTheRealClock("m360");
}
TEST(RealClockM188Payment, ChipWithThePinOnThePhone) {
  payOnTheRealClock("m188");
}
TEST(RealClockDiviRod0RadioPayment, StripeWithTheAmountAndPinOnTheKeypad) {
  payOnTheRealClock("divirod0");
}
TEST(RealClockZf200Payment, StripeWithThePinOnTheKeypad) {
  payOnTheRealClock("zf200");
}
TEST(RealClockR70Payment, StripeWithThePinOnTheReader) {
  payOnTheRealClock("r70");
}
TEST(RealClockOvrinBtPayment, ChipWithThePinOnTheReader) {
  payOnTheRealClock("ovrinbt");
}

}  // namespace
}  // namespace lumo
