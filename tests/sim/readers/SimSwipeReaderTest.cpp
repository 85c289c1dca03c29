// The swipe reader adapter, controller and link engine against the simulated swipe reader on the
// virtual jack, on the virtual clock.
#include <gtest/gtest.h>

#include "foundation/records/ModelRQOrder.h"
#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"

namespace lumo::sim {
namespace {

using platform::Clock;
using Bytes = std::vector<uint8_t>;
using Reports = std::vector<std::string>;

Bytes hex(const std::string& text) {
  return platform::crypto::hexDecode(text).value_or(Bytes{});
}

class SwipeReaderLinkTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    reader = lumo::testing::makeSimSwipeReader();
    ASSERT_TRUE(reader);
    reader->jack().setToPhone({0.4, 35, 500});
    reader->jack().setToReader({0.6, 40, -300});
    reader->jack().setDrift(0.01);
    reader->plug();
    listener = std::make_shared<lumo::testing::RecordingListener>();
    adapter = AudioRIVAR::sharedAudioPosInstance();
    adapter->setListener(listener);
    auto order = ModelRQOrder::shareModelOrder();
    order->setOrderId("20260115000042");
    order->transLogo = "000123";
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    reader.reset();
    LumoTest::TearDown();
  }
  static void run(double seconds) { Clock::advance(platform::seconds(seconds)); }
  // Starts a card-data read and lets the reader accept it.
  void startRead() {
    adapter->getCardData();
    run(1.0);
    ASSERT_EQ(listener->take(), Reports{"state 4 1 请刷卡"});
    ASSERT_TRUE(reader->isWaitingForCard());
  }

  std::unique_ptr<SimSwipeReader> reader;
  std::shared_ptr<lumo::testing::RecordingListener> listener;
  std::shared_ptr<AudioRIVAR> adapter;
};

TEST_F(SwipeReaderLinkTest, SerialThenSwipeGivesTheCardEncryptedForTheTransaction) {
  adapter->getKsn();
  run(1.0);
  EXPECT_EQ(listener->take(), Reports{"ksn 4 9876543210e00000"});
  EXPECT_TRUE(adapter->isConnected());

  startRead();
  ASSERT_EQ(reader->swipe("good"), SimSwipeReader::Outcome::Sent);
  run(1.5);
  const Reports reports = listener->take();
  ASSERT_EQ(reports.size(), 1u);
  const std::string prefix = "cardData 4 FF";
  ASSERT_EQ(reports[0].rfind(prefix, 0), 0u) << reports[0];
  EXPECT_FALSE(listener->lastPassword);  // the PIN is typed on the phone

  // What the host does with the message: the transaction's KSN, its DUKPT data key, the track.
  const Bytes m = hex(reports[0].substr(prefix.size()));
  ASSERT_GE(m.size(), 9u);
  const size_t tracks = size_t{m[3]} + m[4] + m[5], random = m[6], ksnField = m[7];
  ASSERT_EQ(ksnField, 18u);
  const size_t at = 9 + tracks + random;
  ASSERT_GE(m.size(), at + ksnField + m[8] + 4 + 8);
  const Bytes ksn(m.begin() + static_cast<std::ptrdiff_t>(at),
                  m.begin() + static_cast<std::ptrdiff_t>(at + 10));
  EXPECT_EQ(ksn, hex("FFFF9876543210E00001"));  // the first transaction after the initial KSN
  const auto key = rivar::GA_DUKPTServer::GetDataKey(ksn, hex("0123456789ABCDEFFEDCBA9876543210"));
  ASSERT_TRUE(key);
  const auto track = rivar::GA_TripleDES_SC::decrypt_CBC(Bytes(m.begin() + 9, m.begin() + 9 + m[4]), *key);
  ASSERT_TRUE(track);
  EXPECT_EQ(std::string(track->begin(), track->begin() + m[1]), "6222600110012345678=301210100000");
  // The order id in ASCII and the serial in packed decimal come back as the random number.
  const Bytes echoed(m.begin() + 9 + static_cast<std::ptrdiff_t>(tracks),
                     m.begin() + static_cast<std::ptrdiff_t>(9 + tracks + random));
  EXPECT_EQ(echoed, hex("3230323630313135303030303432"
                        "000123"));

  // The next swipe is the next transaction.
  startRead();
  reader->swipe("decline");
  run(1.5);
  EXPECT_EQ(listener->take().size(), 1u);
  EXPECT_EQ(reader->ksn(), hex("FFFF9876543210E00002"));
}

// Every way a read can end without card data reaches the manager once, as state 2 with its text.
TEST_F(SwipeReaderLinkTest, ReadsThatEndWithoutCardData) {
  const struct {
    const char* name;
    uint8_t code;  // reader error code, 0 for the card packet with a bad checksum
    const char* text;
  } cases[] = {{"reader time-out", 0xF0, "超时，请重试"},
               {"communication error", 0xFD, "指令出错"},
               {"reader checksum error", 0xFE, "CRC校验出错"},
               {"swipe failed", 0xFF, "刷卡失败"},
               {"packet checksum", 0x00, "CRC校验出错"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startRead();
    if (c.code)
      reader->sendErrorCode(c.code);
    else
      reader->swipe("good", SimSwipeReader::Fault::BadChecksum);
    run(1.5);
    EXPECT_EQ(listener->take(), Reports{std::string("state 4 2 ") + c.text});
    EXPECT_EQ(rivar::DUriredIzavorudez::sharedController().getRUzovedState(), 0);
  }
}

TEST_F(SwipeReaderLinkTest, TimeOutsRunOnTheVirtualClock) {
  // No card within 17.5 s of the acknowledgement (which came within the first second).
  startRead();
  run(16.4);
  EXPECT_TRUE(listener->take().empty());
  run(1.0);
  EXPECT_EQ(listener->take(), Reports{"state 4 2 超时，请重试"});
  // The reader stopped waiting too: a card presented now is not read.
  EXPECT_FALSE(reader->isWaitingForCard());
  EXPECT_EQ(reader->swipe("good"), SimSwipeReader::Outcome::NotWaiting);
  run(2.0);
  EXPECT_TRUE(listener->take().empty());

  // A silent reader: no acknowledgement within 2 s.
  reader->setSilent(true);
  adapter->getCardData();
  run(1.5);
  EXPECT_TRUE(listener->take().empty());
  run(1.0);
  EXPECT_EQ(listener->take(), Reports{"state 4 2 超时，请重试"});
  adapter->getKsn();
  run(3.0);
  EXPECT_EQ(listener->take(), Reports{"ksn 0 获取失败"});
}

TEST_F(SwipeReaderLinkTest, UnplugAndMissingReaderEndTheRead) {
  startRead();
  reader->unplug();
  run(0.5);
  EXPECT_EQ(listener->take(), Reports{"state 4 2 中断，已取消"});
  EXPECT_EQ(reader->swipe("good"), SimSwipeReader::Outcome::Unplugged);
  run(20.0);
  EXPECT_TRUE(listener->take().empty());

  // Nothing in the jack: the read ends at once instead of waiting.
  adapter->getCardData();
  Clock::runUntilIdle();
  EXPECT_EQ(listener->take(), Reports{"state 4 2 未检测到设备插入"});
  adapter->getKsn();
  Clock::runUntilIdle();
  EXPECT_EQ(listener->take(), Reports{"ksn 0 获取失败"});
}

// Pulled out while the phone's serial request is still on the line, and plugged back: the reader
// is a fresh one (the jack powers it), and the first request after the plug is answered. At every
// point of the request: its prefix tone, its frame, and just after it.
TEST_F(SwipeReaderLinkTest, PluggedBackDuringTheFirstCommandAnswersTheNextOne) {
  for (double at : {0.05, 0.15, 0.25, 0.3}) {
    SCOPED_TRACE("pulled out " + std::to_string(at) + " s into the request");
    adapter->getKsn();
    run(at);
    reader->unplug();
    run(0.5);
    listener->take();  // the request ends (failed) or was answered before the unplug
    // Plugged in, the phone asks at once (the jack's own detection starts on the plug).
    reader->plug();
    adapter->getKsn();
    run(1.0);
    EXPECT_EQ(listener->take(), Reports{"ksn 4 9876543210e00000"});
  }
}

TEST_F(SwipeReaderLinkTest, CancelledReadReportsNothingMoreAndNeverPays) {
  // Cancelled while the card packet is on its way.
  startRead();
  reader->swipe("good");
  run(0.2);
  adapter->stopSwipe();
  run(2.0);
  EXPECT_TRUE(listener->take().empty());

  // A new read replaces a waiting one: the waiting swipe's interruption is not told (it would end
  // the new read), the new one asks for the card, and the card swiped is the new read's.
  startRead();
  adapter->getCardData();
  run(1.0);
  EXPECT_EQ(listener->take(), Reports{"state 4 1 请刷卡"});
  reader->swipe("good");
  run(1.5);
  Reports reports = listener->take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("cardData 4 FF", 0), 0u);

  // A read stopped by its caller and a new one started at once: the stop's interruption is not
  // the new read's, which waits for its card and gets it.
  startRead();
  adapter->stopSwipe();
  adapter->getCardData();
  run(1.0);
  EXPECT_EQ(listener->take(), Reports{"state 4 1 请刷卡"});
  reader->swipe("good");
  run(1.5);
  reports = listener->take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("cardData 4 FF", 0), 0u);
}

TEST_F(SwipeReaderLinkTest, CardNumberRead) {
  adapter->getCardNo();
  run(1.0);
  EXPECT_EQ(listener->take(), Reports{"state 4 1 请刷卡"});
  reader->swipe("good");
  run(1.5);
  EXPECT_EQ(listener->take(), Reports{"cardNo 4 6222600110012345678"});

  // Asked for while a card-data read waits: refused, and the running read stays a card-data read.
  startRead();
  adapter->getCardNo();
  run(1.0);
  EXPECT_TRUE(listener->take().empty());
  EXPECT_FALSE(adapter->isGetCardNo());
  reader->swipe("good");
  run(1.5);
  const Reports reports = listener->take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("cardData 4 FF", 0), 0u);
}

}  // namespace
}  // namespace lumo::sim
