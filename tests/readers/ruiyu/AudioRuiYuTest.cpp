// The RuiYu reader adapter: what the reader manager receives for each library report, and the
// requests the library refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/records/ModelRQOrder.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/sys/UsageStatistics.h"
#include "readers/ruiyu/AudioIO.h"
#include "readers/ruiyu/adapter/AudioRuiYu.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"

namespace lumo {
namespace {

using Reports = std::vector<std::string>;

class AudioRuiYuTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    adapter = AudioRuiYu::sharedAudioPosInstance();
    adapter->setListener(listener);
    auto order = ModelRQOrder::shareModelOrder();
    order->setOrderId("20261213000000000001");
    order->transLogo = "004711";
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    LumoTest::TearDown();
  }
  Reports reports() {
    platform::Clock::runUntilIdle();
    return listener->take();
  }
  // The library idle with a reader booted (as after a boot report).
  void readerReady() {
    adapter->posInstance().bootCallback(
        0, reinterpret_cast<const uint8_t*>("\x12\x34\x56\x78\x9A\xBC\xDE\xF0"), 80, "0210", "0102");
    listener->take();
  }

  std::shared_ptr<testing::RecordingListener> listener = std::make_shared<testing::RecordingListener>();
  std::shared_ptr<AudioRuiYu> adapter;
};

TEST_F(AudioRuiYuTest, ReportsOfTheLibrary) {
  const struct {
    const char* name;
    std::function<void(AudioRuiYu&)> report;
    Reports expected;
  } cases[] = {
      {"boot",
       [](AudioRuiYu& a) { a.onDetectedComplete(0, "123456789ABCDEF0", "80"); },
       {"ksn 5 123456789ABCDEF0"}},
      {"boot failed", [](AudioRuiYu& a) { a.onDetectedComplete(255, "", "00"); }, {"ksn 0 设备号获取失败"}},
      {"busy", [](AudioRuiYu& a) { a.onStatusChange(3); }, {"state 5 1 请刷卡"}},
      {"idle", [](AudioRuiYu& a) { a.onStatusChange(2); }, {}},
      {"time-out", [](AudioRuiYu& a) { a.onTimeout(); }, {"state 5 2 超时，请重试"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.report(*adapter);
    EXPECT_EQ(reports(), c.expected);
  }
}

TEST_F(AudioRuiYuTest, CardDataAndCardNumberReads) {
  readerReady();
  const uint8_t expiry[2] = {0x30, 0x12}, r4[4] = {1, 2, 3, 4};
  uint8_t masked[20] = {};
  const std::string maskedText = "622260*********5678";
  std::copy(maskedText.begin(), maskedText.end(), masked);
  const std::vector<uint8_t> tracks(24, 0x5A);
  const std::string record = ruiyu::SwiperCtrl::encryptedTrackRecord(37, 0, expiry, masked, r4, r4, r4,
                                                                     tracks.data(), 24, "123456789ABCDEF0");
  const struct {
    int status;
    std::string expected;
  } reads[] = {{0, "cardData 5 FF" + record},
               {1, "cardData 0 取消刷卡成功！"},
               {20, "cardData 0 刷卡失败，请重试！"},
               {254, "cardData 0 刷卡失败，请重试！"}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.status);
    const size_t events = platform::UsageStatistics::shared().events().size();
    adapter->getCardData();
    EXPECT_EQ(platform::UsageStatistics::shared().events().size(), events + 1);
    EXPECT_EQ(reports(), Reports{"state 5 1 请刷卡"});
    adapter->posInstance().desMsrCallback(static_cast<uint8_t>(r.status), 37, 0, expiry, masked, r4, r4, r4,
                                          tracks.data(), 24);
    EXPECT_EQ(reports(), Reports{r.expected});
    EXPECT_FALSE(listener->lastPassword);
  }

  const struct {
    int status;
    std::string pan;
    std::string expected;
  } numbers[] = {{0, "6222600110012345678", "cardNo 5 6222600110012345678"},
                 {0, "622260011", "cardNo 5 622260011"},
                 {0, "62226001", "cardNo 0 卡号数据错误，请重试"},
                 {1, "", "cardNo 0 取消刷卡成功！"},
                 {20, "", "cardNo 0 卡号获取失败，请重试"}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.pan);
    adapter->getCardNo();
    EXPECT_EQ(reports(), Reports{"state 5 1 请刷卡"});
    adapter->posInstance().getPanCallback(static_cast<uint8_t>(n.status),
                                          reinterpret_cast<const uint8_t*>(n.pan.data()),
                                          static_cast<uint8_t>(n.pan.size()));
    EXPECT_EQ(reports(), Reports{n.expected});
  }

  // Timed out: card data the reader sends after it is not taken for a new read.
  adapter->getCardData();
  EXPECT_EQ(reports(), Reports{"state 5 1 请刷卡"});
  adapter->onTimeout();
  EXPECT_EQ(reports(), Reports{"state 5 2 超时，请重试"});
  adapter->onGetTrackInfoComplete(0, "", "00000A");
  EXPECT_TRUE(reports().empty());
}

// A library that is not idle refuses: a payment read says so, a card-number read is answered by
// nothing. The statistics event is logged all the same.
TEST_F(AudioRuiYuTest, BusyLibraryRefusesReads) {
  const size_t events = platform::UsageStatistics::shared().events().size();
  adapter->getCardData();  // no reader booted: state 0
  EXPECT_EQ(reports(), Reports{"cardData 0 设备启动失败"});
  EXPECT_EQ(platform::UsageStatistics::shared().events().size(), events + 1);
  // The event is "ruiyu", labelled with the statistics channel: "60_" and the display name.
  EXPECT_EQ(platform::UsageStatistics::shared().events().back(), "ruiyu");
  EXPECT_EQ(platform::UsageStatistics::shared().eventLabels().back(),
            "60_" + platform::Bundle::displayName());
  EXPECT_EQ(platform::UsageStatistics::shared().eventLabels().size(), events + 1);
  adapter->getCardNo();
  EXPECT_TRUE(reports().empty());

  readerReady();
  adapter->getCardData();
  listener->take();
  adapter->getCardData();  // the first read goes on
  EXPECT_EQ(reports(), Reports{"cardData 0 设备启动失败"});
  adapter->getCardNo();  // refused in silence; the first read still goes on
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(adapter->posInstance().getSwiperState(), ruiyu::SwiperCtrl::kStateBusy);

  // Detached during the read: it is stopped, and what the library says later goes nowhere.
  adapter->setListener(nullptr);
  adapter->onGetTrackInfoComplete(0, "", "00000A");
  EXPECT_TRUE(reports().empty());
}

// Pulled out mid-read: the adapter reports nothing (the reader manager ends its caller's read on
// the jack's own event), the library has dropped the read and its timer, so nothing comes later.
TEST_F(AudioRuiYuTest, UnpluggedReportsNothing) {
  readerReady();
  for (bool cardNumber : {false, true}) {
    SCOPED_TRACE(cardNumber ? "card number" : "card data");
    if (cardNumber)
      adapter->getCardNo();
    else
      adapter->getCardData();
    EXPECT_EQ(reports(), Reports{"state 5 1 请刷卡"});
    adapter->posInstance().poseeyUnpluggedCallback();
    EXPECT_TRUE(reports().empty());
    platform::Clock::advance(platform::seconds(40));
    EXPECT_TRUE(reports().empty());
    readerReady();
  }
}

// Detached (the reader manager goes on to another reader type, which it asks at once), the
// library lets go of the jack in silence: no cancel frame, no boot request resent, no adaption
// try, no recording; nothing is reported later either.
TEST_F(AudioRuiYuTest, DetachedLetsGoOfTheLineInSilence) {
  auto& ctrl = ruiyu::PoseeyCtrl::getPoseeyCtrl();
  auto& io = ruiyu::AudioIO::getAudioIO();
  ctrl.setPoseeyFlag(true);  // something in the jack, as the library saw it plugged in
  for (bool booted : {false, true}) {
    SCOPED_TRACE(booted ? "after a boot" : "during the boot exchange");
    adapter->setListener(listener);
    if (booted) {
      readerReady();
    } else {
      adapter->getKsn();
      platform::Clock::advance(platform::millis(200));
      EXPECT_TRUE(io.isListening());
    }
    const uint32_t played = io.playCount();
    adapter->setListener(nullptr);
    EXPECT_FALSE(io.isListening());
    EXPECT_FALSE(io.isResending());
    platform::Clock::advance(platform::seconds(20));
    EXPECT_EQ(io.playCount(), played);
    EXPECT_FALSE(io.isListening());
    EXPECT_TRUE(reports().empty());
  }
  ctrl.setPoseeyFlag(false);
}

// The player's end of playback stops without the immediate flag and lets what is queued play on
// whole: a short command (two buffers, the third one left empty) reaches the jack without a dip.
class RuiYuPlayer : public testing::LumoTest {};

TEST_F(RuiYuPlayer, AShortBufferPlaysWholeAndStopsByItself) {
  struct Ear : platform::JackPeer {
    std::vector<int16_t> heard;
    void process(const int16_t* in, int16_t* out, size_t n) override {
      heard.insert(heard.end(), in, in + n);
      std::fill(out, out + n, int16_t{0});
    }
  } ear;
  platform::VirtualHeadsetJack jack;
  jack.connect(&ear);
  jack.setPlugged(true);
  std::vector<int16_t> signal(1000, 20000);  // 512 + 488 samples
  ruiyu::AQPCMDataPlayer player(16000, 1, nullptr, 0, nullptr, nullptr);
  ASSERT_TRUE(player.Initialise());
  player.feedAudioData(signal.data(), static_cast<uint32_t>(signal.size()));
  player.Start();
  platform::Clock::advance(platform::millis(200));
  EXPECT_EQ(player.position(), 1000u);
  const auto loud = [](int16_t v) { return v > 5000; };
  const auto first = std::find_if(ear.heard.begin(), ear.heard.end(), loud);
  const auto last = std::find_if(ear.heard.rbegin(), ear.heard.rend(), loud).base();
  ASSERT_LT(first, last);
  EXPECT_TRUE(std::all_of(first, last, loud));  // no zeroed samples inside the signal
  EXPECT_NEAR(double(last - first), 1000 * 44100.0 / 16000, 20);

  // A buffer of no samples queues nothing and the jack stays silent.
  ear.heard.clear();
  player.feedAudioData(signal.data(), 0);
  player.Start();
  platform::Clock::advance(platform::millis(200));
  EXPECT_EQ(player.position(), 0u);
  EXPECT_TRUE(std::none_of(ear.heard.begin(), ear.heard.end(), loud));
}

// Listening hands each recorded block of 0.2 s (8821 samples at 44100 Hz) to the delegate; a
// stopListen before any listening does nothing.
TEST_F(RuiYuPlayer, ListeningHandsOverBlocksOfAFifthOfASecond) {
  struct Blocks : ruiyu::AudioReadDelegate {
    std::vector<uint32_t> sizes;
    void readComplete(const int16_t*, uint32_t len) override { sizes.push_back(len); }
  } blocks;
  platform::VirtualHeadsetJack jack;
  jack.setPlugged(true);
  auto& io = ruiyu::AudioIO::getAudioIO();
  io.stopListen();
  EXPECT_FALSE(io.isListening());
  io.setReadCompleteDelegate(&blocks);
  io.startListen();
  platform::Clock::advance(platform::millis(1000));
  io.stopListen();
  io.setReadCompleteDelegate(nullptr);
  EXPECT_EQ(blocks.sizes, std::vector<uint32_t>(4, 8821u));
}

// The resend mode: a command plays at once and again every second until stopResend, which also
// silences the jack at once; a single send meanwhile and a restart leave the repetition running,
// its next tick playing the buffer stored last.
TEST_F(RuiYuPlayer, ResendRepeatsTheLastBufferEverySecondUntilStopped) {
  struct Ear : platform::JackPeer {
    std::vector<int16_t> heard;
    void process(const int16_t* in, int16_t* out, size_t n) override {
      heard.insert(heard.end(), in, in + n);
      std::fill(out, out + n, int16_t{0});
    }
    // The loudest level heard since the last call.
    int16_t peak() {
      int16_t p = 0;
      for (int16_t v : heard) p = std::max(p, v);
      heard.clear();
      return p;
    }
  } ear;
  platform::VirtualHeadsetJack jack;
  jack.connect(&ear);
  jack.setPlugged(true);
  auto& io = ruiyu::AudioIO::getAudioIO();
  std::vector<int16_t> first(8000, 20000), second(8000, 10000);  // 0.5 s each
  io.send(first.data(), 8000, true);
  // Ticks at 1, 2, 3 and 4 s. What the jack still carries after an action is let through (50 ms)
  // before listening.
  const struct {
    const char* step;
    std::function<void()> action;
    int millis;  // virtual time listened to after the action
    uint32_t plays;
    bool resending;
    int16_t peak;  // about; 0: silence
  } steps[] = {
      {"repeat: at once", [] {}, 200, 1, true, 20000},
      {"one second later", [] {}, 1000, 2, true, 20000},
      {"a single send while repeating", [&] { io.send(second.data(), 8000, false); }, 200, 3, true, 10000},
      {"the next tick plays the new buffer", [] {}, 800, 4, true, 10000},
      {"restart silences the tick sounding",
       [&] {
         platform::Clock::advance(platform::millis(700));  // 0.1 s into the tick at 3 s
         io.restart();
       },
       100, 5, true, 0},
      {"but the timer runs on", [] {}, 900, 6, true, 10000},
      {"stopResend silences it and ends the timer", [&] { io.stopResend(); },  // 0.2 s into the tick at 4 s
       3000, 6, false, 0},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.step);
    st.action();
    platform::Clock::advance(platform::millis(50));
    ear.peak();
    platform::Clock::advance(platform::millis(st.millis));
    EXPECT_EQ(io.playCount(), st.plays);
    EXPECT_EQ(io.isResending(), st.resending);
    EXPECT_NEAR(ear.peak(), st.peak, 1000);
  }
  io.close();
}

// The recorder follows the input: gone, the session plays media; back, it plays and records.
// A route-change listener the session refused does not cost the input-availability one.
TEST_F(RuiYuPlayer, RecorderFollowsTheInputEvenWithoutItsRouteListener) {
  auto& session = platform::AudioSession::shared();
  session.faults().addRouteChangeListener = true;
  session.setInputAvailable(true);
  ruiyu::AQPCMRecorder recorder(44100, &platform::RunLoop::current(), nullptr);
  session.faults().addRouteChangeListener = false;
  const struct {
    bool input;
    platform::AudioSessionCategory category;
  } steps[] = {{false, platform::AudioSessionCategory::MediaPlayback},
               {true, platform::AudioSessionCategory::PlayAndRecord}};
  for (const auto& st : steps) {
    SCOPED_TRACE(st.input ? "input back" : "input gone");
    session.setInputAvailable(st.input);
    platform::Clock::advance(platform::millis(10));
    EXPECT_EQ(session.category(), st.category);
  }
}

}  // namespace
}  // namespace lumo
