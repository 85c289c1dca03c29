// "EnquiryOrder" tells an unpaid order as "paying" while a request of its own user for it is still
// being answered (so that a phone that gave up waiting does not take the money again); a request
// of anybody else naming the order, which the sandbox refuses when it handles it, changes nothing.
// Each request is held at the sandbox (a delay fault on the virtual clock) while the owner asks.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "platform/core/Clock.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

using platform::Clock;

constexpr const char* kOwner = "13800138000";
constexpr const char* kOther = "13700137000";
constexpr const char* kOtherPassword = "Other#123";

class SandboxOrderInFlightTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kOwner, kDemoPassword).code(), "0000");
    other_ = otherUser(kOther, kOtherPassword);
    client_->continueSerialOf(*other_);
    orderId_ = shopOrder(1500);
    ASSERT_FALSE(orderId_.empty());
  }

  Reply enquiry() const {
    return client_->call("EnquiryOrder", {{"mobileNo", kOwner}, {"orderId", orderId_}});
  }

  // Sends `op` with `fields` from `sender` (as `phone` with `token`), holds it at the sandbox while
  // `whileHeld` runs, then lets it go on and returns its reply.
  Reply held(const SandboxClient& sender, const std::string& op, const Fields& fields,
             const std::string& phone, const std::string& token, const std::function<void()>& whileHeld) {
    sandbox_->faults().add({op, FaultKind::Delay, -1, 30000, "0002", 1});
    auto sent = std::async(std::launch::async, [&] { return sender.callAs(op, fields, phone, token); });
    while (!sandbox_->faults().list().empty()) std::this_thread::yield();  // arrived and held
    whileHeld();
    bool advanced = false;
    for (long i = 0; i < 5000000 && !advanced; ++i) {
      advanced = Clock::advanceToNext();
      if (!advanced) std::this_thread::yield();
    }
    if (!advanced) sandbox_->stop();  // releases the held request
    EXPECT_TRUE(advanced) << "the held request did not wait on the platform clock";
    return sent.get();
  }

  std::unique_ptr<SandboxClient> other_;
  std::string orderId_;
};

// Every kind of request that names an order: balance, card and quick payments, the signature,
// the wallet's two, the mall's order change, a points exchange; sent by another user in that
// user's session, or naming the owner's number without the owner's session.
TEST_F(SandboxOrderInFlightTest, AnotherUsersRequestNamingTheOrderNeverMakesItPaying) {
  enum Sender { OtherSession, OwnersNumberOtherToken, OwnersNumberNoSession };
  struct Case {
    const char* op;
    Sender sender;
  };
  const Case cases[] = {
      {"TorvaAcctPay", OtherSession},
      {"TorvaAcctPay", OwnersNumberOtherToken},
      {"TorvaAcctPay", OwnersNumberNoSession},
      {"TorvaCardPay", OtherSession},
      {"NoCardPay", OtherSession},
      {"HXNoCardPay", OtherSession},
      {"UserSignatureUpload", OtherSession},
      {"TorvaAlipay1", OtherSession},
      {"TorvaAlipay2", OtherSession},
      {"RQUpdateOrder", OtherSession},
      {"PointsExchange", OtherSession},
      {"TorvaCardPay", OwnersNumberNoSession},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " sender " + std::to_string(c.sender));
    const std::string phone = c.sender == OtherSession ? std::string(kOther) : std::string(kOwner);
    const std::string token = c.sender == OwnersNumberNoSession ? std::string("0000") : other_->token;
    const Fields fields = {{"mobileNo", phone},          {"orderId", orderId_},
                           {"orderAmt", "1500"},         {"merchantId", "0003000001"},
                           {"password", kOtherPassword}, {"mobileMac", kSmsCode}};
    const Reply refused = held(*other_, c.op, fields, phone, token, [&] {
      const Reply meanwhile = enquiry();
      EXPECT_EQ(meanwhile.code(), "0000") << meanwhile["respDesc"];
      EXPECT_EQ(meanwhile["orderStatus"], "new");
    });
    EXPECT_TRUE(refused.transportOk);
    EXPECT_NE(refused.code(), "0000");
    client_->continueSerialOf(*other_);
  }
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId_), 0u);
}

// The owner's own payment, while it is being answered, keeps the order "paying": never "new",
// which would tell the phone that nothing was taken.
TEST_F(SandboxOrderInFlightTest, TheOwnersOwnPaymentKeepsItPayingUntilAnswered) {
  ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", kOwner}, {"appType", "TorvaAcctPay"}}).code(),
            "0000");
  const Fields fields = {{"mobileNo", kOwner},         {"orderId", orderId_},       {"orderAmt", "1500"},
                         {"merchantId", "0003000001"}, {"password", kDemoPassword}, {"mobileMac", kSmsCode}};
  const Reply paid = held(*client_, "TorvaAcctPay", fields, client_->phone, client_->token, [&] {
    const Reply meanwhile = enquiry();
    EXPECT_EQ(meanwhile.code(), "0000");
    EXPECT_EQ(meanwhile["orderStatus"], "paying");
  });
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  const Reply after = enquiry();
  EXPECT_EQ(after.code(), "0015");
  EXPECT_EQ(after["orderStatus"], "paid");
}

}  // namespace
}  // namespace lumo::sandbox::test
