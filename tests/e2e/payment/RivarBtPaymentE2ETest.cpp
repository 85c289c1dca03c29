// Card payments from "刷卡收款" with the simulated integrated readers on the radio, from the
// sandbox's reader file: chosen in the reader chooser, found on the scan screen and connected.
// The M360 (type 21) takes the amount's confirmation and the PIN on its keypad, its card data
// going out with the placeholder PIN; the M188 (type 22) checks the card at once and the PIN is
// typed on the phone. A chip card hears the server's answer.
#include "e2e/payment/PaymentTestSupport.h"
#include "platform/ble/Radio.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/SimEmvReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using sim::SimEmvReader;
using Act = sim::SimCardReader::Act;

// What sets the two readers apart in a test.
struct RadioReader {
  const char* kind;     // simulated kind
  const char* name;     // advertised name
  const char* chooser;  // row of the reader chooser
  bool keypad;          // amount confirmed and PIN typed on the reader
};
constexpr RadioReader kM360{"m360", "M360-01", "M360/M361蓝牙刷卡器", true};
constexpr RadioReader kM188{"m188", "M188-01", "M188蓝牙刷卡器", false};

template <class Adapter, const RadioReader& kReader>
class RivarBtPaymentE2E : public testing::PaymentE2E {
 protected:
  void installReader() override {
    ReaderAdapters::registerShared<Adapter>();
    std::string error;
    file_ = sim::ReaderFile::fromDeployment(sandbox_->deploymentPath(), &error);
    ASSERT_TRUE(file_) << error;
    auto identity = SimEmvReader::identityFor(kReader.kind, &*file_);
    ASSERT_TRUE(identity);
    reader_ = std::make_shared<SimEmvReader>(*identity);
    ble::Radio::shared()->add(kReader.name, reader_);
  }
  void TearDown() override {
    if (auto adapter = Adapter::sharedAudioPosInstance()) adapter->setListener(nullptr);
    PaymentE2E::TearDown();
    reader_.reset();
  }
  bool connected() { return Adapter::sharedAudioPosInstance()->isConnected(); }
  // Home → "刷卡收款" → order → chooser → the reader → scan → connect → the amount on the
  // reader (M360) or the card wait (M188).
  void readyToRead() {
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    ASSERT_TRUE(driver.tap("下一步").ok);
    idle();
    if (driver.topScreen()->className() == "SelectPOSViewController") {
      ASSERT_TRUE(driver.tap(kReader.chooser).ok) << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.find(kReader.name) != nullptr; }, 5)) << driver.screenText();
      ASSERT_TRUE(driver.tap(kReader.name).ok) << driver.screenText();
      ASSERT_TRUE(runLink([&] { return connected(); }, 20)) << driver.screenText();
      idle();
      ASSERT_TRUE(runLink([&] { return driver.topScreen()->className() == "RequestOrderViewController"; }, 5))
          << driver.screenText();
      ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
      idle();
    }
    const Act first = kReader.keypad ? Act::Keypad : Act::Insert;
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(first); }, 10)) << driver.screenText();
  }
  // The amount confirmed on the keypad (M360), the card inserted, its PIN typed on the keypad
  // (M360) or the phone's PIN screen (M188).
  void insertAndPay(const std::string& card, const std::string& pin, const std::string& alert, size_t payments) {
    if (kReader.keypad) {
      ASSERT_TRUE(reader_->keypad({"enter"}).ok) << reader_->screen();
      ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Insert); }, 10)) << driver.screenText();
    }
    auto inserted = reader_->insert(card, {});
    ASSERT_TRUE(inserted.ok) << inserted.message;
    if (kReader.keypad) {
      ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Pin); }, 10)) << reader_->screen();
      ASSERT_TRUE(reader_->pin(pin).ok);
    } else {
      ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; }, 10)) << driver.screenText();
      ASSERT_NO_FATAL_FAILURE(typePin(pin));
    }
    ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr || !driver.alerts().empty(); }, 10))
        << driver.screenText();
    if (driver.find("drawingView")) {
      ASSERT_NO_FATAL_FAILURE(sign());
    }
    ASSERT_NO_FATAL_FAILURE(closeOutcome(alert, payments));
    // The card hears the server's answer: approved, or declined (a refused PIN too).
    ASSERT_NO_FATAL_FAILURE(cardHeard(payments ? "8A023030" : "8A023035"));
    // The user takes the card out for the next payment.
    ASSERT_TRUE(reader_->remove().ok);
  }
  void cardHeard(const std::string& answer) {
    ASSERT_TRUE(runLink([&] { return !reader_->hostAnswers().empty(); })) << reader_->screen();
    EXPECT_EQ(reader_->hostAnswers(), std::vector<std::string>{answer});
    reader_->clearHostAnswers();
  }
  // A new order from home, or "下一步" on the order screen again: the reader waits.
  void nextRead() {
    if (driver.topScreen()->className() != "RequestOrderViewController") return readyToRead();
    ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
    idle();
    const Act first = kReader.keypad ? Act::Keypad : Act::Insert;
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(first); }, 10)) << driver.screenText();
  }
  size_t commandsHeard(const std::string& id) const {
    const auto ids = reader_->receivedCommandIds();
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
  }
  // The amount confirmed on the keypad (M360): the swipe screen comes, the reader waits for a card.
  void toSwipeScreen() {
    if (kReader.keypad) {
      ASSERT_TRUE(reader_->keypad({"enter"}).ok) << reader_->screen();
    }
    ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Insert) && driver.topScreen()->className() == "SwipeViewController"; }, 10))
        << driver.screenText();
  }
  // Cancel on the swipe screen, then the reader stays silent at the next read: `text` ends it.
  void silentReader(const std::string& text) {
    const int64_t before = balance();
    ASSERT_NO_FATAL_FAILURE(readyToRead());
    ASSERT_NO_FATAL_FAILURE(toSwipeScreen());
    ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(closeNotice("提示/已取消"));
    // Both cancels (the amount's, then the card check's) answered.
    ASSERT_TRUE(runLink([&] { return commandsHeard("8010") == 2 && !reader_->waitsFor(Act::Insert); }))
        << reader_->screen();
    driver.advance(1);
    idle();
    reader_->injectFault(SimEmvReader::Fault::Silence);
    ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(closeNotice("提示/" + text, 40));
    ASSERT_NO_FATAL_FAILURE(expectStopped(before));
  }
  // The reader's link drops while it waits for the card: the read ends, and the reader is no
  // longer taken for connected.
  void lostLink() {
    const int64_t before = balance();
    ASSERT_NO_FATAL_FAILURE(nextRead());
    ASSERT_NO_FATAL_FAILURE(toSwipeScreen());
    ASSERT_TRUE(ble::Radio::shared()->dropLink(kReader.name));
    ASSERT_NO_FATAL_FAILURE(closeNotice("提示/设备已断开"));
    ASSERT_NO_FATAL_FAILURE(expectStopped(before, false));
    EXPECT_FALSE(connected());
  }
  // After a read that stopped: no PIN screen, back on the order screen, nothing charged, and
  // nothing asks the reader for a card again.
  void expectStopped(const int64_t before, bool readerIdle = true) {
    EXPECT_EQ(driver.find("psdTextField"), nullptr);
    EXPECT_EQ(driver.topScreen()->className(), "RequestOrderViewController");
    const size_t checks = commandsHeard("8100");
    driver.advance(2);
    idle();
    if (readerIdle) {
      for (Act act : {Act::Keypad, Act::Insert, Act::Swipe, Act::Pin}) EXPECT_FALSE(reader_->waitsFor(act));
    }
    EXPECT_EQ(commandsHeard("8100"), checks);
    EXPECT_EQ(sent("TorvaCardPay"), 0u);
    EXPECT_EQ(balance(), before);
  }

  std::optional<sim::ReaderFile> file_;
  std::shared_ptr<SimEmvReader> reader_;
};

using M360PaymentE2E = RivarBtPaymentE2E<BTRIVAR, kM360>;
using M188PaymentE2E = RivarBtPaymentE2E<BTM188, kM188>;

// A stripe card: its block goes out as "FB" with the placeholder PIN after the PIN was typed on
// the keypad; no chip transaction, so nothing goes back to the card.
TEST_F(M360PaymentE2E, StripeCardWithTheAmountAndPinOnTheKeypad) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_TRUE(reader_->keypad({"enter"}).ok) << reader_->screen();
  ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Swipe); }, 10)) << driver.screenText();
  ASSERT_TRUE(reader_->swipe("good", {}).ok);
  ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Pin); }, 10)) << reader_->screen();
  ASSERT_TRUE(reader_->pin(file_->card("good")->pin).ok);
  ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  EXPECT_EQ(commandsHeard("8200"), 0u);
  EXPECT_EQ(commandsHeard("8218"), 0u);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

// Every way the user or the reader stops a read before the card data is out: the read's own
// message, nothing charged, the reader idle and no read started again; the next payment works.
TEST_F(M360PaymentE2E, AReadThatStopsChargesNothing) {
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* alert;
  } cases[] = {
      {"esc at the amount", [&] { ASSERT_TRUE(reader_->keypad({"esc"}).ok); }, "提示/已取消"},
      {"esc at the PIN",
       [&] {
         ASSERT_TRUE(reader_->keypad({"enter"}).ok);
         ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Insert); }, 10)) << reader_->screen();
         ASSERT_TRUE(reader_->insert("chip", {}).ok);
         ASSERT_TRUE(runLink([&] { return reader_->waitsFor(Act::Pin); }, 10)) << reader_->screen();
         ASSERT_TRUE(reader_->keypad({"esc"}).ok);
       },
       "提示/已取消"},
      {"Cancel on the swipe screen",
       [&] {
         ASSERT_NO_FATAL_FAILURE(toSwipeScreen());
         ASSERT_TRUE(driver.tap("取消").ok) << driver.screenText();
       },
       "提示/已取消"},
  };
  const int64_t before = balance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(nextRead());
    ASSERT_NO_FATAL_FAILURE(c.act());
    ASSERT_NO_FATAL_FAILURE(closeNotice(c.alert));
    ASSERT_NO_FATAL_FAILURE(expectStopped(before));
    reader_->remove();
  }
  ASSERT_NO_FATAL_FAILURE(nextRead());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", file_->card("chip")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

// A reader that stops answering (its first command of the read, after a Cancel on the swipe
// screen), and a reader whose link drops while it waits for the card: the read ends with its
// message and nothing is charged. The time-out forgets the reader: the next read learns it again
// on the same link and pays.
TEST_F(M360PaymentE2E, ASilentReaderChargesNothing) {
  ASSERT_NO_FATAL_FAILURE(silentReader(BTRIVAR::kTransferFailed));  // the amount goes unanswered
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(nextRead());
  EXPECT_TRUE(connected());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", file_->card("chip")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
}

TEST_F(M360PaymentE2E, ALostLinkChargesNothing) { ASSERT_NO_FATAL_FAILURE(lostLink()); }

TEST_F(M360PaymentE2E, ChipCardWithTheAmountAndPinOnTheKeypad) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", file_->card("chip")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

// The server decides by the PIN inside the reader's card data (the phone sends only the
// placeholder): a wrong PIN typed on the keypad and a declined card charge nothing, and the card
// still hears the answer.
TEST_F(M360PaymentE2E, WrongPinAndDeclineChargeNothing) {
  const int64_t before = balance();
  struct Case {
    const char* card;
    std::string pin;
    const char* alert;
  } cases[] = {
      {"chip", "654321", "交易失败/卡密码错误"},
      {"chip-decline", file_->card("chip-decline")->pin, "交易失败/交易被拒绝，请联系发卡行"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card + std::string(" ") + c.alert);
    ASSERT_NO_FATAL_FAILURE(readyToRead());
    ASSERT_NO_FATAL_FAILURE(insertAndPay(c.card, c.pin, c.alert, 0));
    EXPECT_EQ(balance(), before);
  }
}

// Two payments in a row with the M188, the PIN on the phone; the second read finds the reader
// free once the first card was taken out.
TEST_F(M188PaymentE2E, ChipCardsWithThePinOnThePhone) {
  const int64_t before = balance();
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip-decline", file_->card("chip-decline")->pin,
                                       "交易失败/交易被拒绝，请联系发卡行", 0));
  EXPECT_EQ(balance(), before);
  ASSERT_NO_FATAL_FAILURE(readyToRead());
  ASSERT_NO_FATAL_FAILURE(insertAndPay("chip", file_->card("chip")->pin, "交易成功/交易成功", 1));
  EXPECT_EQ(balance() - before, 1234);
  ASSERT_NO_FATAL_FAILURE(finishSlip());
}

// The M188's silent card check ends as a card check that timed out; the next read goes on.
TEST_F(M188PaymentE2E, ASilentReaderOrALostLinkChargesNothing) {
  ASSERT_NO_FATAL_FAILURE(silentReader(BTRIVAR::kTimeoutText));  // the card check goes unanswered
  ASSERT_NO_FATAL_FAILURE(lostLink());
}

}  // namespace
}  // namespace lumo
