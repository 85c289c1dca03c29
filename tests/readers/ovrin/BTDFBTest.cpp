// The Ovrin Bluetooth adapter: its card-data strings and what the reader manager hears for a
// reply's status.
#include <gtest/gtest.h>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "readers/ovrin/adapter/BTDFB.h"
#include "support/LumoTest.h"
#include "sim/readers/ovrin/SimOvrinBtReader.h"
#include "support/SwipeReaderFixture.h"

namespace lumo {
namespace {

using ovrin::ParsedReply;

template <size_t N>
void fill(ovrin::ReplyField<N>& field, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i) field.bytes[i] = value;
  field.len = static_cast<int>(n);
}

ParsedReply reply(uint8_t cls, uint8_t sub, int status) {
  ParsedReply r;
  r.code = {cls, sub};
  r.status = status;
  return r;
}

TEST(BTDFBCardData, StripeAndChipStrings) {
  // A stripe card: 40 bytes of encrypted track, a 16-digit card number, no PIN block, expiry, MAC.
  ParsedReply stripe;
  fill(stripe.cardType, 1, 0x00);
  fill(stripe.encTrack, 40, 0xAB);
  const std::string pan = "6222600110012345";
  for (size_t i = 0; i < pan.size(); ++i) stripe.cardNoText.bytes[i] = static_cast<uint8_t>(pan[i]);
  stripe.cardNoText.len = 16;
  fill(stripe.hardwareSerial, 10, 0x01);
  fill(stripe.psamNo, 8, 0x02);
  fill(stripe.expiry, 4, '3');
  fill(stripe.mac, 8, 0xCD);
  const auto text = BTDFB::cardData(stripe);
  ASSERT_TRUE(text);
  const size_t inner = 6 + 40 + 18 + 16 + 1 + 4 + 8;
  char head[16];
  std::snprintf(head, sizeof head, "FB00%04zX", inner);
  EXPECT_EQ(text->substr(0, 8), head);
  EXPECT_EQ(text->substr(8, 12), "00180C041210");
  EXPECT_EQ(text->size(), 8 + 2 * inner);
  EXPECT_EQ(text->find("(null)"), std::string::npos);

  // A chip card: chip data, encrypted card number and the sequence number written out.
  ParsedReply chip = stripe;
  fill(chip.cardType, 1, 0x01);
  chip.encTrack.len = 0;
  fill(chip.chipData, 36, 0x11);
  fill(chip.encCardNo, 12, 0x22);
  fill(chip.cardSeq, 1, 0x01);
  fill(chip.encPin, 12, 0x33);
  const auto chipText = BTDFB::cardData(chip);
  ASSERT_TRUE(chipText);
  EXPECT_EQ(chipText->substr(0, 4), "FA00");
  EXPECT_EQ(chipText->substr(8, 12), "002004041208");
  EXPECT_NE(chipText->find("303031"), std::string::npos);  // "0" + "01", as character codes
  // With no card type the reply is read as a chip card's.
  chip.cardType.len = 0;
  EXPECT_EQ(BTDFB::cardData(chip)->substr(0, 4), "FA00");

  // Too short to hold their randoms: refused.
  stripe.encTrack.len = 27;
  EXPECT_FALSE(BTDFB::cardData(stripe));
  chip.chipData.len = 3;
  EXPECT_FALSE(BTDFB::cardData(chip));
}

class BTDFBTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    adapter = BTDFB::sharedAudioPosInstance();
    adapter->setListener(listener);
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    LumoTest::TearDown();
  }
  std::vector<std::string> reports() {
    platform::Clock::runUntilIdle();
    return listener->take();
  }
  std::shared_ptr<testing::RecordingListener> listener = std::make_shared<testing::RecordingListener>();
  std::shared_ptr<BTDFB> adapter;
};

TEST_F(BTDFBTest, StatusesAndSerial) {
  auto cancelled = reply(0x02, 0xA0, 0x0E);
  adapter->dataArrive(&cancelled, 0);
  auto refused = reply(0x02, 0x80, 0x40);
  adapter->dataArrive(&refused, 0);
  auto serial = reply(0x02, 0x80, 0x00);
  fill(serial.psamNo, 8, 0x9A);
  adapter->dataArrive(&serial, 0);
  adapter->dataArrive(nullptr, -4);  // a refused print job comes without a record
  // A card-data reply no read waits for is never paid.
  auto card = reply(0x02, 0xA0, 0x00);
  fill(card.encTrack, 40, 0xAB);
  adapter->dataArrive(&card, 0);
  auto out = reports();
  ASSERT_EQ(out.size(), 2u) << ::testing::PrintToString(out);
  EXPECT_NE(out[0].find(BTDFB::kCancelled), std::string::npos) << out[0];
  EXPECT_NE(out[1].find("9a9a9a9a9a9a9a9a"), std::string::npos) << out[1];
}

// With no link: a card read opens the scan window at once; a stop sends nothing, so no reply
// time-out opens it later.
TEST_F(BTDFBTest, NoLinkScanWindow) {
  struct Row {
    const char* name;
    void (BTDFB::*call)();
    bool window;
  };
  for (const Row& row :
       {Row{"stopSwipe", &BTDFB::stopSwipe, false}, Row{"getCardData", &BTDFB::getCardData, true}}) {
    SCOPED_TRACE(row.name);
    ((*adapter).*row.call)();
    platform::Clock::advance(platform::seconds(120));
    EXPECT_EQ(adapter->searchWin() != nullptr, row.window);
    adapter->posConnectCancel();
    reports();
  }
}

// The adapter's own flag stays set after a link loss with a code other than 6 or 14; what the
// reader manager asks is the controller's link state.
TEST_F(BTDFBTest, IsConnectedIsTheControllersLinkState) {
  auto serial = reply(0x02, 0x80, 0x00);
  fill(serial.psamNo, 8, 0x9A);
  adapter->dataArrive(&serial, 0);
  reports();
  EXPECT_TRUE(adapter->AudioBaseManager::isConnected());
  adapter->onError(7, "");
  EXPECT_TRUE(adapter->AudioBaseManager::isConnected());
  EXPECT_FALSE(adapter->isConnected());
}

// A card-number read on the connected reader: it first answers that it waits for the card, which
// keeps the read going until the card number (or the reader's own time-out) comes.
TEST_F(BTDFBTest, ACardNumberReadWaitsForTheCard) {
  sim::TestCard card;
  card.id = "good";
  card.pan = "6222600110012345";
  card.expiry = "3012";
  sim::OvrinBtReaderIdentity id{"ovrinbt", ovrin::Bytes(8, 0x81), ovrin::Bytes{1, 2, 0x24, 4, 5, 6, 7, 8, 9, 0x10},
                                ovrin::Bytes(16, 0x5A)};
  auto reader = std::make_shared<sim::SimOvrinBtReader>(id, std::vector<sim::TestCard>{card});
  platform::ble::Radio::shared()->add("OV-1", reader);
  const std::string identifier = platform::ble::Radio::shared()->peripherals().at(0).identifier;
  platform::SerialQueue worker("open");
  std::atomic<bool> opened{false};
  worker.async([&] {
    ovrin::OvrinCommunicationManagerBase::getInstance().openDevice_cbDelegate_timeout(identifier, adapter.get(),
                                                                                      15000);
    opened = true;
  });
  platform::RunLoop::main().runUntil([&] { return opened.load(); }, platform::seconds(30));
  ASSERT_TRUE(adapter->isConnected());
  reports();
  const struct {
    bool swipe;
    const char* end;
  } cases[] = {{true, "cardNo 24 6222600110012345"}, {false, "state 24 2 超时，请重试"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swipe ? "swiped" : "no card");
    adapter->getCardNo();
    for (int i = 0; i < 30; ++i) platform::Clock::advance(platform::millis(100));
    EXPECT_EQ(reports(), std::vector<std::string>{});
    if (c.swipe) reader->swipe("good", {});
    for (int i = 0; i < 700; ++i) platform::Clock::advance(platform::millis(100));
    EXPECT_EQ(reports(), std::vector<std::string>{c.end});
  }
}

}  // namespace
}  // namespace lumo
