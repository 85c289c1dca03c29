/*
 * Tests the receiving half of the modem and the player that joins it to the command generator.
 * Samples reach the decoders straight from a block, from a scripted microphone, or through a
 * simulated headset jack with a reader that answers commands. Decoded packets are then taken out
 * with getSignalResult(), while notifications count signal starts and ends. Most tests run on a
 * virtual clock or by hand-driven render cycles; the last one uses a real render thread and also
 * checks its time and allocations. Rates, decode method and generator are set before the player
 * starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

// The sanitizers' runtime calls hooks on every allocation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
// Switches on the allocation count in the real-time test. In builds without it the counter stays
// at 0, so the final check on it says nothing there.
#define LUMO_ALLOCATION_HOOKS 1
#endif

#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnit.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "readers/rivar/modem/AE1_AudioController.h"
#include "readers/rivar/modem/AE1_AudioPlayerAndRecorder.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "sim/readers/ReplyLineCode.h"
#include "sim/readers/SimAudioReader.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Clock;

// A reply line with silence before and after.
std::vector<int16_t> paddedReply(const std::vector<uint8_t>& bytes, double rate) {
  sim::ReplyLineOptions o;
  o.dataRate = rate;
  o.amplitude = 9000;
  o.leadingSilence = 200;
  o.trailingSilence = 1000;
  return sim::encodeReplyLine(bytes, o);
}

// A reader that answers every command with its bytes inverted.
std::optional<std::vector<uint8_t>> invertingReader(const std::vector<uint8_t>& command) {
  std::vector<uint8_t> answer = command;
  for (auto& b : answer) b ^= 0xFF;
  return answer;
}

// Hands the whole line to the decoder as one mono block. The samples are taken by value because
// the buffer list needs a writable pointer; the byte size is two per sample.
void decode(AE1_DecoderController& d, std::vector<int16_t> samples) {
  platform::AudioBufferList list;
  list.count = 1;
  list.buffers[0] = platform::AudioBuffer{1, static_cast<uint32_t>(samples.size() * 2), samples.data()};
  d.decodeSignal(&list, static_cast<int>(samples.size()));
}

class PlayerTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    // The base set-up runs before the observers are added. Tests that care about one stretch only
    // set the counters back to 0 themselves.
    LumoTest::SetUp();
    auto& nc = platform::NotificationCenter::defaultCenter();
    nc.addObserver(this, kAE1SignalStartNotification, [this](const auto&) { ++starts; });
    nc.addObserver(this, kAE1SignalEndNotification, [this](const auto&) { ++ends; });
  }
  int starts = 0;
  int ends = 0;
};

TEST_F(PlayerTest, DriverKeepsTheNewestThreePacketsOldestFirst) {
  AE1_DecoderController d;
  d.SetDataRate(4000);
  d.setDecodeMethod_EndDetectBySlience();
  // Four packets go in without a read, one more than is kept, so packet 1 is lost and 2, 3 and 4
  // remain.
  for (uint8_t k = 1; k <= 4; ++k) decode(d, paddedReply({k, k, k}, 4000));
  EXPECT_EQ(ends, 4);
  EXPECT_EQ(starts, 4);
  // The fourth packet replaced the oldest; reads return the remaining ones oldest first.
  EXPECT_EQ(d.getSignalResult(), (std::vector<uint8_t>{2, 2, 2}));
  EXPECT_EQ(d.getSignalResult(), (std::vector<uint8_t>{3, 3, 3}));
  // Arrives while packet 4 is still unread, so the order must also hold when reads and writes are
  // mixed. Each read removes its packet, and the last one finds none left.
  decode(d, paddedReply({5, 5, 5}, 4000));
  EXPECT_EQ(d.getSignalResult(), (std::vector<uint8_t>{4, 4, 4}));
  EXPECT_EQ(d.getSignalResult(), (std::vector<uint8_t>{5, 5, 5}));
  EXPECT_TRUE(d.getSignalResult().empty());
  EXPECT_EQ(d.getAudioDecoderVersion(), "133");
}

// The full-duplex path on the virtual clock: the phone's command reaches the simulated reader
// through the jack, the reader's answer comes back and is announced by the signal notifications.
TEST_F(PlayerTest, CommandAndReplyThroughTheJackOnTheVirtualClock) {
  const struct {
    double outRate;
    int code;
    double replyRate;
  } cases[] = {{4000, 4, 4000}, {3000, 3, 7350}, {3000, 3, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replyRate);
    sim::SimAudioReader::Config config;
    config.command.bitRate = c.outRate;
    // The simulated reader has to expect the same prefix tone that the generator is told to send
    // further down: 1000 Hz for 0.2 seconds.
    if (c.code == 4) {
      config.command.prefixToneHz = 1000;
      config.command.prefixToneSeconds = 0.2;
    }
    config.reply.dataRate = c.replyRate;
    sim::SimAudioReader reader(config);
    reader.setHandler(invertingReader);
    platform::VirtualHeadsetJack jack(3);
    jack.connect(&reader);
    jack.setToPhone({0.3, 30, 800});
    jack.setDrift(0.015);
    jack.setPlugged(true);

    AE1_CommandGenerator generator;
    generator.setAudioCallbackCode(c.code);
    generator.setCmdOutputFrequency(c.outRate);
    AE1_AudioPlayerAndRecorder player;
    player.SetCommandGenerator(&generator);
    // The 2000 case uses one rate. The others set 7350 and 4000 together, so the same player
    // settings must understand a reply at either rate.
    if (c.replyRate == 2000)
      player.SetDataRate(2000);
    else
      player.SetDataRate_dataRate2(7350, 4000);
    player.setDecodeMethod_EndDetectBySlience();
    player.startPlayerAndRecorder();
    ASSERT_NE(player.audioUnit(), nullptr);
    // Lets the line run quietly before the command, so that the reader has settled on its idle
    // level.
    Clock::advance(platform::millis(100));

    const std::vector<uint8_t> command = {0x00, 0x00, 0x01, 0x15, 0x02, 0x00, 0xA5, 0x5A, 0x33};
    // Nine bytes at 3000 bit/s take 14.7 * 72 = 1058.4 frames, cut to 1058, so 2116 samples.
    const int length = 2 * static_cast<int>(44100.0 / c.outRate * 8 * command.size());
    // Clears what the start-up may have announced, so that the count below belongs to the reply.
    ends = 0;
    if (c.code == 4)
      generator.GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength(1000, 0.2, command,
                                                                                        length);
    else
      generator.GenerateTone_Command_wavLength(command, length);
    // Long enough for the 0.2 second tone, the command and the reply together, even at the slowest
    // rate used.
    Clock::advance(platform::millis(600));
    ASSERT_EQ(reader.receivedCommands(), std::vector<std::vector<uint8_t>>{command});
    EXPECT_GE(ends, 1);
    EXPECT_EQ(player.getSignalResult(), invertingReader(command));
    // The reported rate is that of the reply that was decoded, which shows which of the two
    // configured rates matched.
    EXPECT_EQ(player.getSignalFrequency(), c.replyRate == 2000 ? 2000 : (c.replyRate == 7350 ? 7350 : 4000));
    player.stopPlayerAndRecorderAndReset();
    EXPECT_EQ(player.audioUnit(), nullptr);
    jack.setPlugged(false);
  }
}

TEST_F(PlayerTest, SecondDriverRunsOnlyWithItsOwnRate) {
  AE1_AudioPlayerAndRecorder player;
  player.SetDataRate(7350);
  // Setting a single rate leaves the second decoder at -1, meaning no rate, and it must then stay
  // out of the decoding.
  EXPECT_EQ(player.decoderController2()->inputDataRate(), -1.0);
  player.setDecodeMethod_EndDetectBySlience();
  // In manual drive the test calls renderCycle() itself, so the number of blocks is fixed.
  platform::AudioHardware::shared().setDrive(platform::AudioHardware::Drive::Manual);
  struct Mic : platform::AudioEndpoint {
    std::vector<int16_t> signal;
    size_t pos = 0;
    void capture(int16_t* m, uint32_t n) override {
      // Plays the signal once and then gives silence for as long as it is asked, which also
      // supplies the quiet end the decoder waits for.
      for (uint32_t i = 0; i < n; ++i) m[i] = pos < signal.size() ? signal[pos++] : 0;
    }
    void playback(const uint8_t*, uint32_t) override {}
  } mic;
  mic.signal =
      paddedReply({9, 8, 7}, 4000);  // a 4000 bit/s answer: only a second driver at 4000 would hear it
  platform::AudioHardware::shared().setEndpoint(&mic);
  player.startPlayerAndRecorder();
  // Twenty cycles play the answer past a decoder at 7350, which must not make a packet out of a
  // 4000 bit/s line.
  for (int i = 0; i < 20; ++i) player.audioUnit()->renderCycle();
  EXPECT_TRUE(player.getSignalResult().empty());
  EXPECT_EQ(player.decoderController2()->unreadPackets(), 0);

  // A driver at 4000 set in place of the second one hears the same answer.
  auto driver = std::make_unique<AE1_DecoderController>();
  driver->SetDataRate(4000);
  driver->setDecodeMethod_EndDetectBySlience();
  // The driver is fully configured before ownership passes to the player, which is already
  // running.
  player.setDecoderController2(std::move(driver));
  // Rewinds the microphone so that the new driver hears the same answer from its beginning.
  mic.pos = 0;
  ends = 0;
  for (int i = 0; i < 20; ++i) player.audioUnit()->renderCycle();
  Clock::advance(platform::millis(10));
  EXPECT_EQ(player.getSignalResult(), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(player.getSignalFrequency(), 4000);
  EXPECT_EQ(ends, 1);
  // The hardware object is shared and the microphone is a local, so it has to be detached before
  // it goes out of scope.
  platform::AudioHardware::shared().setEndpoint(nullptr);
}

TEST_F(PlayerTest, RenderAfterDisposeTouchesNothing) {
  // Disposed by the stop, or by setting no unit in place of the running one.
  for (bool bySetter : {false, true}) {
    SCOPED_TRACE(bySetter);
    AE1_AudioPlayerAndRecorder player;
    AE1_CommandGenerator generator;
    generator.setAudioCallbackCode(3);
    player.SetCommandGenerator(&generator);
    player.startPlayerAndRecorder();
    ASSERT_NE(player.audioUnit(), nullptr);
    if (bySetter)
      player.setAudioUnit(nullptr);
    else
      player.stopPlayerAndRecorderAndReset();
    EXPECT_EQ(player.audioUnit(), nullptr);
    std::vector<uint8_t> out(64, 0xAB);
    platform::AudioBufferList list;
    list.count = 1;
    list.buffers[0] = platform::AudioBuffer{2, 64, out.data()};
    // Calls the callback directly, as a late render cycle would after the unit is gone. It must
    // report success (0) and leave the 16 frames of 4 bytes as they were.
    EXPECT_EQ(AE1_AudioPlayerAndRecorder::playAndRecordCallback(&player, {}, 0, 16, &list), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xAB));
  }
}

TEST_F(PlayerTest, SetupFailuresLeaveThePlayerStoppedAndRecover) {
  using Faults = platform::AudioHardware::Faults;
  // Pointers to members let one loop switch on a different failure in each pass, covering set-up
  // from creating the unit to starting it.
  const std::pair<const char*, bool Faults::*> cases[] = {
      {"create", &Faults::createUnit},    {"input", &Faults::enableInput},     {"format", &Faults::setFormat},
      {"callback", &Faults::setCallback}, {"initialize", &Faults::initialize}, {"start", &Faults::start}};
  auto& session = platform::AudioSession::shared();
  for (const auto& [name, fault] : cases) {
    SCOPED_TRACE(name);
    AE1_AudioController controller;  // marks the session initialised
    // The session must be marked as initialised beforehand, otherwise the check that a failure
    // clears the mark would prove nothing.
    controller.setupAudioSession();
    ASSERT_TRUE(AE1_AudioController::magRecorderHasAudioSessionInitialized());
    const size_t played = session.playedMediaFiles().size();
    // Clears the previous pass's failure, so that exactly one is active.
    platform::AudioHardware::shared().faults() = {};
    platform::AudioHardware::shared().faults().*fault = true;
    AE1_AudioPlayerAndRecorder player;
    player.startPlayerAndRecorder();
    EXPECT_EQ(player.audioUnit(), nullptr);
    EXPECT_EQ(session.playedMediaFiles().size(), played + 1);  // the recovery clip
    EXPECT_FALSE(AE1_AudioController::magRecorderHasAudioSessionInitialized());
    EXPECT_TRUE(session.isActive());  // deactivated, then activated again
  }
}

// The same on the real clock, where the unit renders on a real-time thread of its own: the reader
// decodes the command off that thread, and every render cycle stays inside its block without
// allocating (counted where the sanitizer's allocation hooks exist) while the jack records.
class RealTimePlayerTest : public PlayerTest {
 protected:
  platform::EnvironmentOptions options() const override {
    platform::EnvironmentOptions o;
    o.virtualClock = false;
    return o;
  }
};

// Global because the allocation hook is a plain function pointer and cannot capture anything, and
// atomic because the hook runs on whichever thread allocates.
std::atomic<int> renderThreadAllocations{0};

TEST_F(RealTimePlayerTest, CommandAndReplyThroughTheJackOnTheRenderThread) {
#ifdef LUMO_ALLOCATION_HOOKS
  // A static local installs the hooks once per process, even if the test is repeated, so an
  // allocation is not counted twice. The call returns 0 when it fails.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(
                                 [](const volatile void*, size_t) {
                                   if (platform::RemoteIOUnit::onRealTimeThread()) ++renderThreadAllocations;
                                 },
                                 [](const volatile void*) {}) != 0;
  ASSERT_TRUE(hooked);
#endif
  sim::SimAudioReader::Config config;
  config.command.bitRate = 3000;
  config.reply.dataRate = 7350;
  sim::SimAudioReader reader(config);
  reader.setHandler(invertingReader);
  platform::VirtualHeadsetJack jack(3);
  jack.connect(&reader);
  jack.setRecording(true);
  jack.setPlugged(true);
  AE1_CommandGenerator generator;
  generator.setAudioCallbackCode(3);
  generator.setCmdOutputFrequency(3000);
  AE1_AudioPlayerAndRecorder player;
  player.SetCommandGenerator(&generator);
  player.SetDataRate_dataRate2(7350, 4000);
  player.setDecodeMethod_EndDetectBySlience();
  player.startPlayerAndRecorder();
  ASSERT_NE(player.audioUnit(), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reader learns the quiet line
  // Reset after the start, so allocations made while setting up the unit and its thread do not
  // count.
  renderThreadAllocations = 0;

  const std::vector<uint8_t> command = {0x00, 0x00, 0x01, 0x15, 0x02, 0x00, 0xA5, 0x5A, 0x33};
  generator.GenerateTone_Command_wavLength(command,
                                           2 * static_cast<int>(44100.0 / 3000 * 8 * command.size()));
  std::vector<uint8_t> answer;
  // Polls for at most 500 * 10 ms = 5 seconds. The loop ends at the first packet, because reading
  // removes it and another read would overwrite the answer.
  for (int i = 0; i < 500 && answer.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    answer = player.getSignalResult();
  }
  // Taken before the stop, because stopping discards the unit and audioUnit() is null afterwards.
  const auto timing = player.audioUnit()->cycleTiming();
  player.stopPlayerAndRecorderAndReset();
  jack.setPlugged(false);

  EXPECT_EQ(reader.receivedCommands(), std::vector<std::vector<uint8_t>>{command});
  EXPECT_EQ(answer, invertingReader(command));
  // The time one block of audio lasts, in nanoseconds: 441 frames at 44100 Hz, for example, would
  // give 10 ms. A cycle that took longer could not keep up with the sound.
  const auto budget = std::chrono::nanoseconds(static_cast<int64_t>(
      platform::AudioHardware::shared().framesPerBlock() * 1e9 / platform::kAudioSampleRate));
  // Makes sure that enough cycles ran for the worst time to mean something.
  EXPECT_GT(timing.cycles, 5u);
  EXPECT_LT(timing.worstCpu, budget);
  EXPECT_EQ(renderThreadAllocations, 0);
  EXPECT_FALSE(jack.recordedInput().empty());
  EXPECT_EQ(jack.recordingOverruns(), 0u);
}

}  // namespace
}  // namespace lumo::rivar
