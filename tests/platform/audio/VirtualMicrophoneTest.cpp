// Sound played into the built-in microphone reaches what records from it; touch tones made here
// are heard back as their digits through the whole recording path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/Dtmf.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/audio/VirtualMicrophone.h"
#include "platform/core/Clock.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

// Records at 8000 Hz from the microphone and listens for digits.
struct ToneListener {
  std::string digits;
  // The callback captures this, so a ToneListener must stay at the address where it was built.
  Dtmf::Receiver receiver{[this](char d) { digits += d; }};
  // Declared last and so destroyed first, before the receiver and digits that its callback uses.
  std::unique_ptr<AudioQueue> queue;

  static void onInput(void* self, AudioQueue* q, AudioQueueBuffer* b, uint32_t packets) {
    static_cast<ToneListener*>(self)->receiver.listen(static_cast<const int16_t*>(b->audioData), packets);
    // Handing the buffer back keeps the three in rotation; an input queue without a buffer loses
    // what it hears.
    q->enqueueBuffer(b);
  }
  // A failed ASSERT leaves only this function, and the calling test goes on.
  void start() {
    AudioStreamFormat f;
    f.sampleRate = Dtmf::kRate;
    queue = AudioQueue::newInput(f, &ToneListener::onInput, this);
    ASSERT_TRUE(queue);
    for (int i = 0; i < 3; ++i) {
      AudioQueueBuffer* b = nullptr;
      ASSERT_EQ(queue->allocateBuffer(2 * 800, &b), kAudioOK);  // 100 ms each
      queue->enqueueBuffer(b);
    }
    ASSERT_EQ(queue->start(), kAudioOK);
  }
};

using VirtualMicrophoneTest = lumo::testing::LumoTest;

TEST_F(VirtualMicrophoneTest, TonesPlayedToTheMicrophoneAreHeardAsTheirDigits) {
  const std::string code = "283871862809730969#";
  auto tones = Dtmf::tones(code);
  ASSERT_TRUE(tones);
  ToneListener listener;
  ASSERT_TRUE(listener.receiver.usable());
  listener.start();
  auto& mic = VirtualMicrophone::builtIn();
  ASSERT_TRUE(mic.play(*tones, Dtmf::kRate));
  // The length of the tones in milliseconds plus 500, room for five more 100 ms buffers, so the
  // one holding the end of the last tone is filled and delivered.
  Clock::advance(millis(static_cast<int64_t>(tones->size() * 1000 / 8000) + 500));
  EXPECT_EQ(mic.pending(), 0u);
  EXPECT_EQ(listener.digits, code);
}

TEST_F(VirtualMicrophoneTest, APluggedHeadsetMicrophoneReplacesTheBuiltInOne) {
  struct Silent : JackPeer {
    // Pure silence, so any digit heard while the headset is plugged in would have come from the
    // built-in microphone.
    void process(const int16_t*, int16_t* out, size_t n) override { std::fill(out, out + n, int16_t{0}); }
  } silent;
  VirtualHeadsetJack jack;
  jack.connect(&silent);
  jack.setPlugged(true);
  ToneListener listener;
  listener.start();
  auto tones = Dtmf::tones("123#");
  ASSERT_TRUE(tones);
  // The sound is accepted although the route leads elsewhere, and it waits until the built-in
  // microphone is recorded again.
  ASSERT_TRUE(VirtualMicrophone::builtIn().play(*tones, Dtmf::kRate));
  Clock::advance(seconds(1));
  EXPECT_EQ(listener.digits, "");
  EXPECT_GT(VirtualMicrophone::builtIn().pending(), 0u);  // still sounding for nobody

  // Unplugged, the built-in microphone hears the sound that was waiting.
  jack.setPlugged(false);
  Clock::advance(seconds(1));
  EXPECT_EQ(listener.digits, "123#");
}

TEST_F(VirtualMicrophoneTest, SilenceDropsWhatWasWaitingButNotWhatComesAfter) {
  auto& mic = VirtualMicrophone::builtIn();
  auto first = Dtmf::tones("11#"), second = Dtmf::tones("27#");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(mic.play(*first, Dtmf::kRate));
  mic.silence();
  EXPECT_EQ(mic.pending(), 0u);
  ASSERT_TRUE(mic.play(*second, Dtmf::kRate));
  // Listening starts after both sounds were played, so if silence had left the first one, its
  // digits would be heard before 27#.
  ToneListener listener;
  listener.start();
  Clock::advance(seconds(2));
  EXPECT_EQ(listener.digits, "27#");

  // Sound longer than the ring holds is refused whole; rates outside 8000..44100 too.
  EXPECT_FALSE(mic.play(std::vector<int16_t>(VirtualMicrophone::kSoundRing + 1, 1), 44100));
  EXPECT_FALSE(mic.play({1, 2, 3}, 4000));
  // A refused sound leaves nothing behind, not even a part of it.
  EXPECT_EQ(mic.pending(), 0u);
}

TEST_F(VirtualMicrophoneTest, OnlyTouchToneCharactersBecomeTones) {
  // One bad character, even a space, refuses the whole string, as does an empty one.
  for (const char* bad : {"", "12x", "1 2"}) {
    std::string error;
    EXPECT_FALSE(Dtmf::tones(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  auto all = Dtmf::tones("0123456789*#ABCD");
  ASSERT_TRUE(all);
  std::string heard;
  Dtmf::Receiver r([&heard](char d) { heard += d; });
  // Fed directly, without queue or clock. Nothing follows the tones, so the final D must be
  // recognised within the samples that Dtmf::tones returns.
  r.listen(all->data(), all->size());
  EXPECT_EQ(heard, "0123456789*#ABCD");
}

}  // namespace
}  // namespace lumo::platform
