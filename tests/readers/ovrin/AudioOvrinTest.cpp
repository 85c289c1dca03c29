// The Ovrin audio adapter: what the reader manager receives for each controller report.
#include <gtest/gtest.h>

#include "foundation/records/ModelRQOrder.h"
#include "platform/core/Clock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/UiState.h"
#include "readers/ovrin/adapter/AudioOvrin.h"
#include "sim/readers/ovrin/SimOvrinAudioReader.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"

namespace lumo {
namespace {

using Reports = std::vector<std::string>;
using ovrin::ParsedReply;

ParsedReply parsed(const std::vector<uint8_t>& frame) {
  ovrin::OvrinRequests requests(ovrin::OvrinRequests::Side::Audio);
  ovrin::ReplyParserHost host;
  ovrin::ReplyParser parser(ovrin::ReplyParser::Variant::Audio, requests, host);
  ParsedReply r;
  parser.ParseResult(frame.data(), frame.size(), r);
  return r;
}

std::vector<uint8_t> replyFrame(int cls, int sub, int status, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> p = {0,
                            static_cast<uint8_t>(cls),
                            static_cast<uint8_t>(sub),
                            static_cast<uint8_t>(status),
                            static_cast<uint8_t>(data.size() >> 8),
                            static_cast<uint8_t>(data.size())};
  p.insert(p.end(), data.begin(), data.end());
  return ovrin::testline::replyFrame(p);
}

class AudioOvrinTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // A reader in the jack, so that requests go out; its answers never come (time stands still).
    sim::OvrinReaderIdentity id;
    id.name = "ovrin3";
    id.type = 3;
    id.linkMacKey = std::vector<uint8_t>(8, 1);
    reader = std::make_unique<sim::SimOvrinAudioReader>(id, std::vector<sim::TestCard>{});
    reader->plug();
    adapter = AudioOvrin::sharedAudioPosInstance();
    adapter->setListener(listener);
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    adapter.reset();
    reader.reset();
    LumoTest::TearDown();
  }
  Reports reports() {
    platform::Clock::runUntilIdle();
    return listener->take();
  }
  std::shared_ptr<testing::RecordingListener> listener = std::make_shared<testing::RecordingListener>();
  std::unique_ptr<sim::SimOvrinAudioReader> reader;
  std::shared_ptr<AudioOvrin> adapter;
};

TEST_F(AudioOvrinTest, CardDataStrings) {
  // The 02 93 vector: six data bytes after LEN 00 06.
  const auto frame = replyFrame(0x02, 0x93, 0x00, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6});
  ASSERT_EQ(frame.size(), 16u);
  EXPECT_EQ(AudioOvrin::keypadCardData(2, parsed(frame)), "FE000006D1D2D3D4D5D6");
  EXPECT_EQ(AudioOvrin::keypadCardData(3, parsed(frame)), "FD000006D1D2D3D4D5D6");

  ovrin::CardReadResult r;
  r.encTracks = std::string(80, 'A');
  r.randomNumber = "004711";
  r.ksn = "FFFF9876543210E00001";
  r.cardNumber = "6222600110012345";
  r.expiryDate = "3012";
  r.mac = "0102030405060708";
  const auto text = AudioOvrin::type1CardData(r);
  ASSERT_TRUE(text);
  const std::string inner = text->substr(8);
  EXPECT_EQ(inner.substr(0, 12), "001810041210");
  EXPECT_EQ(
      text->substr(0, 8), "FF00" + [&] {
        char b[24];
        std::snprintf(b, sizeof b, "%04zx", inner.size() / 2);
        return std::string(b);
      }());
  EXPECT_NE(inner.find("36323232"), std::string::npos);  // "6222" as character codes
  r.encTracks = std::string(46, 'A');                    // 23 bytes: refused
  EXPECT_FALSE(AudioOvrin::type1CardData(r));
}

TEST_F(AudioOvrinTest, HexTextToBytes) {
  const struct {
    const char* text;
    size_t max;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"004711", 3, {0x00, 0x47, 0x11}},
      {"aBcD", 10, {0xAB, 0xCD}},
      {"12x456", 3, {0x12, 0x14, 0x56}},  // x keeps the high nibble of the pair before
      {"1234567", 10, {0x12, 0x34, 0x56}},
      {"zz12", 2, {0x00, 0x12}},
      {"1234", 1, {0x12}},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioOvrin::hexTextToBytes(c.text, c.max), c.bytes) << c.text;
}

TEST_F(AudioOvrinTest, SerialReadsSettleTheTypeFirst) {
  const std::vector<uint8_t> psam = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const struct {
    const char* name;
    uint8_t third;
    int type;
  } cases[] = {{"01 02 17: printing reader", 0x17, 3}, {"01 02 16: keypad reader", 0x16, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = psam;
    for (uint8_t b : std::vector<uint8_t>{0x01, 0x02, c.third, 4, 5, 6, 7, 8, 9, 10}) data.push_back(b);
    adapter->setCurrentPosType(2);
    adapter->getExtKsn();
    listener->take();
    const auto rec = parsed(replyFrame(0x02, 0x80, 0, data));
    adapter->dataArrive(&rec, 0);
    EXPECT_EQ(reports(), Reports{"ksn " + std::to_string(c.type) + " 1122334455667788"});
    EXPECT_EQ(adapter->currentPosType(), c.type);
  }
  // The basic serial of 36 characters gives its characters 4 to 19 on type 1.
  adapter->getKsn();
  listener->take();
  adapter->onGetKsnCompleted("ABCD0123456789ABCDEFWXYZWXYZWXYZWXYZ");
  EXPECT_EQ(reports(), Reports{"ksn 1 0123456789ABCDEF"});
  // A serial of another length fails; so does a time-out, once.
  adapter->getKsn();
  listener->take();
  adapter->onGetKsnCompleted(std::string(32, '0'));
  EXPECT_EQ(reports(), Reports{"ksn 0 获取PSAM卡号失败"});
  adapter->onError(-3, "命令获取失败");
  EXPECT_EQ(reports(), Reports{});
  // A stop while the serial read runs (the manager cancelling during detection) leaves the read
  // to its time-out: it still ends.
  adapter->getExtKsn();
  adapter->stopSwipe();
  platform::Clock::advance(platform::seconds(10));
  EXPECT_EQ(reports(), Reports{"ksn 0 获取PSAM卡号失败"});
}

// A card number swiped on type 1 counts only when longer than 8 characters.
TEST_F(AudioOvrinTest, ASwipedCardNumberNeedsMoreThanEightCharacters) {
  const struct {
    const char* number;
    const char* report;
  } cases[] = {{"12345678", "cardNo 0 卡号获取失败"}, {"123456789", "cardNo 1 123456789"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    adapter->setCurrentPosType(1);
    adapter->getCardNo();
    EXPECT_TRUE(adapter->isGetCardNo());
    listener->take();
    ovrin::CardReadResult r;
    r.cardNumber = c.number;
    adapter->onDecodeCompleted(r);
    EXPECT_EQ(reports(), Reports{c.report});
  }
}

TEST_F(AudioOvrinTest, EveryFailureEndsTheReadOnce) {
  const struct {
    const char* name;
    std::function<void(AudioOvrin&)> report;
    std::string expected;
  } cases[] = {
      {"time-out", [](AudioOvrin& a) { a.onTimeout(); }, "state 2 2 超时，请重试"},
      {"no reply", [](AudioOvrin& a) { a.dataArrive(nullptr, -3); }, "state 2 2 超时，请重试"},
      {"bad frame", [](AudioOvrin& a) { a.dataArrive(nullptr, -1); }, "state 2 2 数据格式错误"},
      {"user quit",
       [](AudioOvrin& a) {
         const auto r = parsed(replyFrame(0x02, 0x93, 0x0A, {}));
         a.dataArrive(&r, 0);
       },
       "state 2 2 已取消"},
      {"card unreadable",
       [](AudioOvrin& a) {
         auto r = parsed(replyFrame(0x02, 0x93, 0x81, {}));
         a.dataArrive(&r, 0);
       },
       "state 2 2 刷卡失败，请重试"},
      {"track undecodable", [](AudioOvrin& a) { a.onError(129, "磁道数据解析失败，请重新刷卡"); },
       "state 2 2 磁道数据解析失败，请重新刷卡"},
      {"unknown command", [](AudioOvrin& a) { a.onError(242, "不识别的子命令"); },
       "state 2 2 不识别的子命令"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A read in progress, the reader waiting for a card.
    adapter->setCurrentPosType(2);
    adapter->getCardData();
    EXPECT_FALSE(adapter->isGetCardNo());
    listener->take();
    c.report(*adapter);
    Reports got = reports();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), c.expected);
    c.report(*adapter);  // a second report of the same end changes nothing
    EXPECT_EQ(reports(), Reports{});
  }
}

// A card-data read hands the reader 16 bytes of order data (the encoded order id), a short order
// id padded with zeros.
TEST_F(AudioOvrinTest, CardDataReadsSendSixteenBytesOfOrderData) {
  auto order = ModelRQOrder::shareModelOrder();
  order->transLogo = "000123";
  const std::vector<uint8_t> encoded2015 = {0x32, 0x30, 0x31, 0x35};  // "2015": 32 30 31 35
  const struct {
    int type;
    const char* orderId;
    std::vector<uint8_t> orderData;
  } cases[] = {
      {1, "2015", encoded2015},
      {2, "2015", encoded2015},
      {3, "", {}},
      {2, "20261213000042123", {0x32, 0x30, 0x32, 0x36, 0x31, 0x32, 0x31, 0x33, 0x30, 0x30, 0x30, 0x30, 0x34,
                                0x32, 0x31, 0x32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.orderId);
    order->setOrderId(std::string(c.orderId));
    adapter->setCurrentPosType(c.type);
    adapter->getCardData();
    platform::Clock::advance(platform::seconds(2));
    adapter->stopSwipe();
    const auto sent = reader->receivedCommands();
    ASSERT_FALSE(sent.empty());
    const auto& packet = sent.back();
    // Type 1 (02 03): control mode, random; types 2 and 3 (02 93): five mode bytes, random, cash.
    size_t p = c.type == 1 ? 7 : 11;
    ASSERT_GT(packet.size(), p);
    p += 1 + packet[p];
    if (c.type != 1) p += 1 + packet[p];
    ASSERT_LT(p, packet.size());
    EXPECT_EQ(packet[p], 16);
    auto expected = c.orderData;
    expected.resize(16, 0);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + static_cast<std::ptrdiff_t>(p) + 1, packet.end()), expected);
  }
  order->setOrderId(std::nullopt);
}

// A print job the reader cannot take shows its alert once, whether the controller refused the
// job itself (a line over 200 bytes) or reported it as well (over 1500 bytes of text: -4).
TEST_F(AudioOvrinTest, ARefusedPrintJobAlertsOnce) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {{"a line of 250 bytes", {std::string(250, 'x')}},
               {"1900 bytes of text", std::vector<std::string>(10, std::string(190, 'x'))}};
  const auto& alerts = platform::UiState::get().alerts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    adapter->print(c.lines, 2);
    platform::Clock::runUntilIdle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->message(), "打印机出错，无法打印");
    EXPECT_EQ(reports(), Reports{});
    while (!alerts.empty()) alerts.back()->dismissWithClickedButtonIndex(0, false);
  }
}

// A card-number read on the keypad readers: the reader first answers that it waits for the card,
// which prompts for it and keeps the read going until the card number (or the reader's own
// time-out) comes.
TEST_F(AudioOvrinTest, AKeypadReaderSendsTheCardNumberAfterItsWaitingAnswer) {
  const struct {
    int type;
    bool swipe;
    const char* end;
  } cases[] = {{2, true, "cardNo 2 6222600110012345"},
               {3, true, "cardNo 3 6222600110012345"},
               {2, false, "state 2 2 超时，请重试"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + (c.swipe ? " swiped" : " no card"));
    sim::OvrinReaderIdentity id;
    id.name = "ovrin" + std::to_string(c.type);
    id.type = c.type;
    id.linkMacKey = std::vector<uint8_t>(8, 1);
    sim::TestCard card;
    card.id = "good";
    card.pan = "6222600110012345";
    card.expiry = "3012";
    reader.reset();
    reader = std::make_unique<sim::SimOvrinAudioReader>(id, std::vector<sim::TestCard>{card});
    reader->plug();
    platform::Clock::advance(platform::seconds(1));
    listener->take();
    adapter->setCurrentPosType(c.type);
    adapter->getCardNo();
    for (int i = 0; i < 30; ++i) platform::Clock::advance(platform::millis(100));
    EXPECT_EQ(reports(), Reports{"state " + std::to_string(c.type) + " 1 请刷卡"});
    if (c.swipe) reader->swipe("good", {});
    for (int i = 0; i < 350; ++i) platform::Clock::advance(platform::millis(100));
    EXPECT_EQ(reports(), Reports{c.end});
  }
}

// The reader pulled out of the jack while a card read waits for it (for the card or, on types 2
// and 3, for the PIN: the command is in flight either way): the adapter says nothing of the
// controller's "耳机未插入", since the reader manager hears the jack and cancels the read itself
// ("已取消"). A request sent with no headset at all ends at once with the controller's words.
TEST_F(AudioOvrinTest, PullingTheReaderOutLeavesTheReadToTheManager) {
  for (int type : {1, 2, 3}) {
    SCOPED_TRACE("type " + std::to_string(type));
    sim::OvrinReaderIdentity id;
    id.name = "ovrin" + std::to_string(type);
    id.type = type;
    id.linkMacKey = std::vector<uint8_t>(8, 1);
    reader.reset();
    reader = std::make_unique<sim::SimOvrinAudioReader>(id, std::vector<sim::TestCard>{});
    reader->plug();
    platform::Clock::advance(platform::seconds(1));
    adapter->setCurrentPosType(type);
    adapter->getCardData();
    platform::Clock::advance(platform::seconds(2));
    ASSERT_TRUE(ovrin::vcom::getInstance().isBusy());
    ASSERT_TRUE(reader->isWaitingForCard());
    listener->take();
    reader->unplug();
    EXPECT_EQ(reports(), Reports{});
    EXPECT_FALSE(ovrin::vcom::getInstance().isBusy());
    // Nothing comes later either, not at the command's own time-out.
    platform::Clock::advance(platform::seconds(61));
    EXPECT_EQ(reports(), Reports{});
    // With no headset the next request ends at once.
    adapter->getCardData();
    EXPECT_EQ(reports(), Reports{"state " + std::to_string(type) + " 2 耳机未插入"});
  }
}

}  // namespace
}  // namespace lumo
