// Card payments with every audio-jack reader on the REAL clock, as a user takes them from `make
// run`: lumo plays a demo script against a sandbox started as a separate program, the reader's
// audio is modulated and decoded in real time through the virtual jack and every timer runs on the
// wall clock. The virtual-clock plays of the same roads (CardPaymentDemoScriptTest) are the
// deterministic ones; these catch what only real time shows: a detection undone by another
// reader's probe still running, a reader changed mid-session, deadlines missed on a busy machine.
// Each road ends on "交易成功" and the sandbox must hold exactly its payments, of the right amount.
#include <gtest/gtest.h>

#include <ostream>

#include "support/DemoScript.h"

namespace lumo {
namespace {

using testing::DemoLaunch;

struct Road {
  const char* name;
  std::vector<DemoLaunch> launches;
  size_t payments;  // each of 12.34 yuan
};

void PrintTo(const Road& road, std::ostream* os) {
  *os << road.name;
}

class RealClockPayment : public ::testing::TestWithParam<Road> {};

TEST_P(RealClockPayment, PaysFromTheOrderScreenToTheResult) {
  const Road& road = GetParam();
  std::string skip;
  auto session = testing::playDemoSession(road.launches, "LUMO_LOCATION=31.230416,121.473701", &skip);
  if (!session) GTEST_SKIP() << skip;
  ASSERT_TRUE(session->passed()) << session->output();
  ASSERT_EQ(session->payments.size(), road.payments) << session->output();
  for (const auto& payment : session->payments) {
    EXPECT_EQ(payment.amount, 1234) << payment.orderId;
    EXPECT_FALSE(payment.cardFormat.empty()) << payment.orderId;
  }
}

constexpr const char* kDir = "tests/e2e/payment/";

std::string script(const char* name) {
  return std::string(kDir) + name;
}

// The RIVAR readers: the swipe reader picked in the chooser, the integrated IC reader and the
// old-firmware EMV reader each detected by itself as the default audio reader, and the
// old-firmware keypad reader chosen as the IC reader (two detections of it overlap: the one the
// jack started and the chooser's) and handed over to the old-firmware controller, paid by chip,
// then by stripe.
INSTANTIATE_TEST_SUITE_P(
    RivarJack, RealClockPayment,
    ::testing::Values(Road{"Swipe", {{script("card-payment-demo.lumo"), "--reader swipe"}}, 1},
                      Road{"IcReader", {{script("ic-payment-demo.lumo"), ""}}, 1},
                      Road{"RovAdari0", {{script("rovadari0-payment-demo.lumo"), ""}}, 1},
                      Road{"DiviRod0", {{script("divirod0-jack-demo.lumo"), ""}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The RuiYu reader, picked in the chooser.
INSTANTIATE_TEST_SUITE_P(RuiYuJack, RealClockPayment,
                         ::testing::Values(Road{
                             "RuiYu", {{script("ruiyu-payment-demo.lumo"), "--reader ruiyu"}}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The three Ovrin models, each picked in the chooser.
INSTANTIATE_TEST_SUITE_P(OvrinJack, RealClockPayment,
                         ::testing::Values(Road{"Ovrin1", {{script("ovrin1-payment-demo.lumo"), ""}}, 1},
                                           Road{"Ovrin2", {{script("ovrin2-payment-demo.lumo"), ""}}, 1},
                                           Road{"Ovrin3", {{script("ovrin3-payment-demo.lumo"), ""}}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader changed mid-session (a swipe payment, then the RuiYu reader plugged in its place), and
// a second launch that finds the swipe reader stored as the reader in use and detects it by itself.
INSTANTIATE_TEST_SUITE_P(
    ReaderChange, RealClockPayment,
    ::testing::Values(Road{"SwipeThenRuiYu", {{script("reader-change-demo.lumo"), "--reader swipe"}}, 2},
                      Road{"SwipeStoredAtRelaunch",
                           {{script("card-payment-demo.lumo"), "--reader swipe"},
                            {script("relaunch-swipe-demo.lumo"), "--reader swipe"}},
                           2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
