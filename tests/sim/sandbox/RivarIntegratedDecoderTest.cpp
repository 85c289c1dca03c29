// "TorvaCardPay" with the integrated readers' card data: chip blocks ("FC", and "FA" with the
// keypad's PIN) and stripe blocks ("FF", and "FB" with the keypad's PIN), made here with the
// simulated readers' card-block model under the keys of the sandbox's own reader file. A chip
// block pays only its order, serial and amount, and only with a cryptogram the card's key makes;
// declines and wrong PINs are refused with their text; a payment is made once. The old-firmware
// readers' blocks read the same; the radio one's names no order and pays one order only.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "sim/sandbox/IntegratedCardData.h"
#include "sim/sandbox/SandboxCodes.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

constexpr const char* kPayer = "13800138000";

// A read of the sandbox's readers: reader, card, chip or stripe, keypad PIN, the amount the card
// authorised, another serial, another card key.
struct Read {
  IntegratedRead read;
  int64_t cardFen = 1234;
};

Read readWith(std::string reader = "ic", std::string card = "chip", bool chip = true,
              std::optional<std::string> keypadPin = std::nullopt, int64_t cardFen = 1234, std::string serial = "",
              bool foreignKey = false) {
  Read r;
  r.read.reader = std::move(reader);
  r.read.card = std::move(card);
  r.read.chip = chip;
  r.read.keypadPin = std::move(keypadPin);
  r.read.serial = std::move(serial);
  if (foreignKey) r.read.cardKey = "0123456789ABCDEF0123456789ABCDEF";
  r.cardFen = cardFen;
  return r;
}

class RivarIntegratedPay : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kPayer, kDemoPassword).code(), "0000");
  }

  std::string order(int64_t fen) {
    Reply r = client_->call("RequestOrder", {{"merchantId", "0003000001"},
                                             {"mobileNo", kPayer},
                                             {"productId", "0000000000"},
                                             {"orderAmt", std::to_string(fen)},
                                             {"orderDesc", "话费充值"}});
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    return r["orderId"];
  }

  // The card data the reader makes for this order and serial.
  std::string cardInfo(Read read, const std::string& orderId, const std::string& serial) {
    read.read.transaction = ++transactions_;
    return integratedCardInfo(sandbox_->readerFile(), read.read, orderId, serial, read.cardFen);
  }

  Reply pay(const std::string& orderId, int64_t fen, const std::string& info, const std::string& phonePin,
            const std::string& serial) {
    return client_->call("TorvaCardPay", {{"mobileNo", kPayer},
                                          {"cardInfo", info},
                                          {"cardPassword", phonePin},
                                          {"merchantId", "0003000001"},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", orderId},
                                          {"transLogNo", serial}});
  }

  int transactions_ = 0;
};

TEST_F(RivarIntegratedPay, EachReadPaysOrIsRefusedWithItsText) {
  const struct {
    const char* what;
    Read read;
    const char* phonePin;
    const char* code;
  } cases[] = {
      {"IC chip, PIN on the phone", readWith(), "123456", "0000"},
      {"M188 chip", readWith("m188", "chip-one"), "654321", "0000"},
      {"IC stripe", readWith("ic", "good", false), "123456", "0000"},
      {"M360 chip, keypad PIN, placeholder ignored", readWith("m360", "chip", true, "123456"), "000000",
       "0000"},
      {"M361 stripe, keypad PIN", readWith("m361", "good", false, "123456"), "000000", "0000"},
      {"declined chip card", readWith("ic", "chip-decline"), "123456", codes::kCardDeclined.code},
      {"wrong phone PIN", readWith(), "111111", codes::kWrongPin.code},
      {"wrong keypad PIN", readWith("m360", "chip", true, "654321"), "123456", codes::kWrongPin.code},
      {"keypad reader without a PIN", readWith("m360", "chip"), "123456", codes::kWrongPin.code},
      {"another amount", readWith("ic", "chip", true, std::nullopt, 1000), "123456",
       codes::kAmountMismatch.code},
      {"another serial", readWith("ic", "chip", true, std::nullopt, 1234, "999999"), "123456",
       codes::kCardNotForOrder.code},
      {"a cryptogram of another key", readWith("ic", "chip", true, std::nullopt, 1234, "", true), "123456",
       codes::kBadCryptogram.code},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string serial = "0005" + std::to_string(10 + n++);
    const std::string orderId = order(1234);
    Reply r = pay(orderId, 1234, cardInfo(c.read, orderId, serial), c.phonePin, serial);
    EXPECT_EQ(r.code(), c.code) << r["respDesc"];
    if (std::string(c.code) != "0000") {
      EXPECT_FALSE(r["respDesc"].empty());
    }
  }
}

TEST_F(RivarIntegratedPay, ChipDataPaysItsOrderOnce) {
  const std::string orderId = order(2500);
  const std::string other = order(2500);
  // The card data of one order does not pay another of the same amount and serial.
  const std::string forOther = cardInfo(readWith("ic", "chip", true, std::nullopt, 2500), orderId, "000600");
  EXPECT_EQ(pay(other, 2500, forOther, "123456", "000600").code(), codes::kCardNotForOrder.code);
  const std::string info = cardInfo(readWith("ic", "chip", true, std::nullopt, 2500), orderId, "000601");
  const Reply first = pay(orderId, 2500, info, "123456", "000601");
  ASSERT_EQ(first.code(), "0000") << first["respDesc"];
  // Posted again: the first reply, not a second payment.
  const Reply again = pay(orderId, 2500, info, "123456", "000601");
  EXPECT_EQ(again.code(), "0000");
  EXPECT_EQ(again["referenceNo"], first["referenceNo"]);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 1u);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(other), 0u);
  // Spoilt data of this family (its last block, where the cryptogram ends) is refused for its
  // cryptogram, not passed as another format.
  std::string spoilt = cardInfo(readWith("ic", "chip", true, std::nullopt, 2500), other, "000602");
  spoilt[spoilt.size() - 3] = spoilt[spoilt.size() - 3] == '0' ? '1' : '0';
  EXPECT_EQ(pay(other, 2500, spoilt, "123456", "000602").code(), codes::kBadCryptogram.code);
}

// The old radio firmware is told no order: its chip block (under the old audio reader's keys, the
// PIN typed on its keypad) pays the first order it is presented for and no other; a block of a
// new-firmware reader naming no order pays nothing.
TEST_F(RivarIntegratedPay, OldFirmwareChipDataNamingNoOrderPaysOneOrder) {
  Read old = readWith("rovadari0", "chip", true, "123456", 2500, "A1B2C3D4");
  old.read.noOrder = true;
  const std::string first = order(2500);
  const std::string second = order(2500);
  const std::string info = cardInfo(old, first, "000700");
  const Reply paid = pay(first, 2500, info, "000000", "000700");
  EXPECT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_EQ(pay(second, 2500, info, "000000", "000701").code(), codes::kCardDataUsed.code);
  Read fresh = readWith("ic", "chip", true, std::nullopt, 2500, "A1B2C3D5");
  fresh.read.noOrder = true;
  EXPECT_EQ(pay(second, 2500, cardInfo(fresh, second, "000702"), "123456", "000702").code(),
            codes::kCardNotForOrder.code);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(first), 1u);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(second), 0u);
}

// Its stripe block carries no random number either (and the PIN typed on its keypad): it pays the
// first order it is presented for and no other (its KSN is used); a new-firmware reader's stripe block without the
// order's random number pays nothing.
TEST_F(RivarIntegratedPay, OldFirmwareStripeDataWithoutRandomNumberPaysOneOrder) {
  Read old = readWith("rovadari0", "good", false, "123456");
  old.read.noOrder = true;
  const std::string first = order(1234);
  const std::string second = order(1234);
  const std::string info = cardInfo(old, first, "000800");
  ASSERT_EQ(info.substr(0, 2), "FB");
  const Reply paid = pay(first, 1234, info, "000000", "000800");
  EXPECT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_EQ(pay(second, 1234, info, "000000", "000801").code(), codes::kCardDataUsed.code);
  Read wrongPin = old;
  wrongPin.read.keypadPin = "654321";
  EXPECT_EQ(pay(second, 1234, cardInfo(wrongPin, second, "000802"), "000000", "000802").code(),
            codes::kWrongPin.code);
  Read fresh = readWith("m361", "good", false, "123456");
  fresh.read.noOrder = true;
  EXPECT_EQ(pay(second, 1234, cardInfo(fresh, second, "000803"), "000000", "000803").code(),
            codes::kCardNotForOrder.code);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(first), 1u);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(second), 0u);
}

// What card data has paid is kept in the sandbox's store: after a restart the old radio firmware's
// block (which names no order) still pays no second order, and a stripe block under a KSN already
// used (the reader never hands one out twice) pays nothing.
TEST_F(RivarIntegratedPay, UsedCardDataStaysUsedAcrossARestart) {
  Read old = readWith("rovadari0", "chip", true, "123456", 2500, "A1B2C3D4");
  old.read.noOrder = true;
  const std::string first = order(2500);
  const std::string second = order(2500);
  const std::string info = cardInfo(old, first, "000800");
  ASSERT_EQ(pay(first, 2500, info, "000000", "000800").code(), "0000");
  Read stripe = readWith("ic", "good", false);
  stripe.read.transaction = 40;

  ASSERT_NO_FATAL_FAILURE(startSandbox());
  ASSERT_EQ(client_->login(kPayer, kDemoPassword).code(), "0000");
  EXPECT_EQ(pay(second, 2500, info, "000000", "000802").code(), codes::kCardDataUsed.code);
  // The same KSN for another order: refused although the block names that order.
  const std::string third = order(2500);
  const std::string sameKsn = integratedCardInfo(sandbox_->readerFile(), stripe.read, third, "000803", 2500);
  ASSERT_EQ(pay(third, 2500, sameKsn, "123456", "000803").code(), "0000");
  EXPECT_EQ(pay(second, 2500, integratedCardInfo(sandbox_->readerFile(), stripe.read, second, "000804", 2500),
                "123456", "000804")
                .code(),
            codes::kCardDataUsed.code);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(second), 0u);
}

// Three wrong PINs for one card and the card is refused for the day with its own code, the right
// PIN too; tries sent at once all count.
TEST_F(RivarIntegratedPay, ThreeWrongPinsStopTheCardForTheDay) {
  constexpr int kTries = 12;
  std::vector<std::string> orders, infos, serials;
  for (int i = 0; i < kTries; ++i) {
    serials.push_back("0009" + std::to_string(10 + i));
    orders.push_back(order(1234));
    infos.push_back(cardInfo(readWith("ic", "good", false), orders.back(), serials.back()));
  }
  std::vector<std::string> codesSeen(kTries);
  std::vector<std::thread> threads;
  for (int i = 0; i < kTries; ++i)
    threads.emplace_back(
        [&, i] { codesSeen[i] = pay(orders[i], 1234, infos[i], "111111", serials[i]).code(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(codesSeen.begin(), codesSeen.end(), codes::kWrongPin.code), 3);
  EXPECT_EQ(std::count(codesSeen.begin(), codesSeen.end(), codes::kCardPinLocked.code), kTries - 3);
  // The right PIN is refused now.
  const std::string last = order(1234);
  const Reply right =
      pay(last, 1234, cardInfo(readWith("ic", "good", false), last, "000990"), "123456", "000990");
  EXPECT_EQ(right.code(), codes::kCardPinLocked.code);
  EXPECT_EQ(right["respDesc"], codes::kCardPinLocked.desc);
  // Another card is not concerned.
  const std::string other = order(2500);
  EXPECT_EQ(pay(other, 2500, cardInfo(readWith("ic", "chip", true, std::nullopt, 2500), other, "000991"),
                "123456", "000991")
                .code(),
            "0000");
}

}  // namespace
}  // namespace lumo::sandbox::test
