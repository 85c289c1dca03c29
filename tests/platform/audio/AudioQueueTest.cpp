#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

// The far end of the jack plays back what it hears.
struct Loopback : JackPeer {
  size_t heardLoud = 0;
  void process(const int16_t* in, int16_t* out, size_t n) override {
    for (size_t i = 0; i < n; ++i) {
      out[i] = in[i];
      heardLoud += std::abs(in[i]) > 10000;
    }
  }
};

struct Recorder {
  std::vector<int16_t> samples;
  std::vector<AudioQueueLevelMeterState> levels;
  int running = 0, stopped = 0, played = 0;
  static void onInput(void* self, AudioQueue* q, AudioQueueBuffer* b, uint32_t packets) {
    auto* r = static_cast<Recorder*>(self);
    const auto* s = static_cast<const int16_t*>(b->audioData);
    r->samples.insert(r->samples.end(), s, s + packets);
    AudioQueueLevelMeterState level;
    if (q->levelMeter(&level) == kAudioOK) r->levels.push_back(level);
    q->enqueueBuffer(b);
  }
  static void onOutput(void* self, AudioQueue*, AudioQueueBuffer*) { ++static_cast<Recorder*>(self)->played; }
  static void onRunning(void* self, AudioQueue* q, AudioQueueProperty) {
    auto* r = static_cast<Recorder*>(self);
    ++(q->isRunning() ? r->running : r->stopped);
  }
};

AudioStreamFormat mono(double rate) {
  AudioStreamFormat f;
  f.sampleRate = rate;
  return f;
}

class AudioQueueTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    jack_ = std::make_unique<VirtualHeadsetJack>();
    jack_->connect(&loop_);
    jack_->setPlugged(true);
  }
  void TearDown() override {
    jack_.reset();
    LumoTest::TearDown();
  }
  Loopback loop_;
  std::unique_ptr<VirtualHeadsetJack> jack_;
};

TEST_F(AudioQueueTest, FormatsOutsideTheRangeAreRefused) {
  const struct {
    double rate;
    uint32_t channels;
    bool ok;
  } cases[] = {{7999, 1, false}, {8000, 1, true},   {16000, 1, true},
               {44100, 1, true}, {44101, 1, false}, {16000, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    AudioStreamFormat f = mono(c.rate);
    f.channels = c.channels;
    AudioStatus st = 0;
    auto q = AudioQueue::newOutput(f, &Recorder::onOutput, nullptr, &st);
    EXPECT_EQ(q != nullptr, c.ok);
    EXPECT_EQ(st == kAudioOK, c.ok);
  }
  AudioQueue::faults().create = true;
  EXPECT_EQ(AudioQueue::newInput(mono(44100), &Recorder::onInput, nullptr), nullptr);
}

// A 1000 Hz square wave played at 16000 Hz comes back through the jack at 44100 Hz with its
// frequency kept: one sign change about every 22 recorded samples.
TEST_F(AudioQueueTest, PlaysAndRecordsThroughTheJackAtTheirOwnRates) {
  Recorder rec;
  auto in = AudioQueue::newInput(mono(44100), &Recorder::onInput, &rec);
  ASSERT_TRUE(in);
  in->setLevelMetering(true);
  for (int i = 0; i < 3; ++i) {
    AudioQueueBuffer* b = nullptr;
    ASSERT_EQ(in->allocateBuffer(17642, &b), kAudioOK);
    ASSERT_EQ(in->enqueueBuffer(b), kAudioOK);
    EXPECT_NE(in->enqueueBuffer(b), kAudioOK);  // already queued
  }
  ASSERT_EQ(in->start(), kAudioOK);

  auto out = AudioQueue::newOutput(mono(16000), &Recorder::onOutput, &rec);
  out->addIsRunningListener(&Recorder::onRunning, &rec);
  std::vector<int16_t> tone(16000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 16) < 8 ? 20000 : -20000;
  AudioQueueBuffer* b = nullptr;
  ASSERT_EQ(out->allocateBuffer(static_cast<uint32_t>(tone.size() * 2), &b), kAudioOK);
  std::copy(tone.begin(), tone.end(), static_cast<int16_t*>(b->audioData));
  b->audioDataByteSize = static_cast<uint32_t>(tone.size() * 2);
  out->enqueueBuffer(b);
  ASSERT_EQ(out->start(), kAudioOK);
  ASSERT_EQ(out->stop(false), kAudioOK);  // drains: the whole second plays
  EXPECT_TRUE(out->isRunning());

  Clock::advance(seconds(1.5));
  EXPECT_FALSE(out->isRunning());
  EXPECT_EQ(rec.played, 1);
  EXPECT_EQ(rec.running, 1);
  EXPECT_EQ(rec.stopped, 1);
  EXPECT_EQ(out->samplesDone(), 16000u);
  EXPECT_NEAR(double(loop_.heardLoud), 44100, 4000);  // the edges are interpolated

  // Seven full buffers of 8821 samples in 1.5 s.
  ASSERT_GE(rec.samples.size(), 7u * 8821);
  EXPECT_EQ(rec.samples.size() % 8821, 0u);
  size_t changes = 0, loud = 0;
  int sign = 0;
  for (int16_t s : rec.samples) {
    if (std::abs(s) < 5000) continue;
    ++loud;
    const int now = s < 0 ? -1 : 1;
    changes += sign != 0 && now != sign;
    sign = now;
  }
  EXPECT_NEAR(double(loud), 44100, 4000);
  EXPECT_NEAR(double(changes), 2000, 60);
  ASSERT_FALSE(rec.levels.empty());
  EXPECT_GT(rec.levels.front().peakPower, -5.0f);
  EXPECT_LT(rec.levels.back().averagePower, -100.0f);  // the last block heard silence
}

TEST_F(AudioQueueTest, ImmediateStopDropsWhatIsQueuedAndInputPausesWithoutBuffers) {
  Recorder rec;
  auto out = AudioQueue::newOutput(mono(8000), &Recorder::onOutput, &rec);
  out->addIsRunningListener(&Recorder::onRunning, &rec);
  AudioQueueBuffer* b = nullptr;
  out->allocateBuffer(16000, &b);
  b->audioDataByteSize = 16000;
  out->enqueueBuffer(b);
  out->start();
  Clock::advance(millis(100));
  ASSERT_EQ(out->stop(true), kAudioOK);
  EXPECT_FALSE(out->isRunning());
  EXPECT_EQ(rec.stopped, 1);
  Clock::advance(seconds(2));
  EXPECT_EQ(rec.played, 0);  // never handed back
  EXPECT_LT(out->samplesDone(), 8000u);

  // An input queue with no buffer loses what it hears; one buffer is filled once.
  Recorder heard;
  auto in = AudioQueue::newInput(mono(8000), &Recorder::onInput, &heard);
  in->start();
  Clock::advance(millis(500));
  EXPECT_TRUE(heard.samples.empty());
}

// With the real clock the queues run on threads of their own: callbacks arrive off the calling
// thread, and a queue is disposed of from the calling thread while they run.
TEST_F(AudioQueueTest, RunsOnItsOwnThreadWithTheRealClock) {
  Clock::useReal();
  struct Seen {
    std::atomic<int> buffers{0};
    std::atomic<bool> offThread{false};
    std::thread::id caller = std::this_thread::get_id();
    static void onInput(void* self, AudioQueue* q, AudioQueueBuffer* b, uint32_t) {
      auto* s = static_cast<Seen*>(self);
      s->offThread = s->offThread || std::this_thread::get_id() != s->caller;
      ++s->buffers;
      q->enqueueBuffer(b);
    }
  } seen;
  auto in = AudioQueue::newInput(mono(44100), &Seen::onInput, &seen);
  for (int i = 0; i < 3; ++i) {
    AudioQueueBuffer* b = nullptr;
    ASSERT_EQ(in->allocateBuffer(2 * 441, &b), kAudioOK);  // 10 ms each
    in->enqueueBuffer(b);
  }
  ASSERT_EQ(in->start(), kAudioOK);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seen.buffers < 5 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(in->stop(true), kAudioOK);
  in.reset();  // waits for a callback in progress: none can reach `seen` afterwards
  EXPECT_GE(seen.buffers, 5);
  EXPECT_TRUE(seen.offThread);
}

// On the real clock the render thread or the queues' own thread may be held up (a busy machine):
// the render thread then renders the blocks it owes one after another, or goes on while the
// queues' thread sleeps. What an output queue has enqueued must still play without a hole.
TEST_F(AudioQueueTest, EnqueuedOutputPlaysWithoutHolesWhenAThreadIsHeldUp) {
  Clock::useReal();
  // Hears a square wave. Holding the render thread: the first time it hears it, it sleeps 60 ms
  // (five blocks, which the thread then catches up on).
  struct Listener : JackPeer {
    bool holdRenderThread = false;
    bool held = false;
    bool heard = false;
    long quietSince = 0;
    std::atomic<int> holes{0};
    std::atomic<long> loud{0};
    void process(const int16_t* in, int16_t* out, size_t n) override {
      for (size_t i = 0; i < n; ++i) {
        out[i] = 0;
        if (std::abs(in[i]) < 1000) {
          quietSince += heard;
          continue;
        }
        if (quietSince > 0) ++holes;
        quietSince = 0;
        heard = true;
        ++loud;
      }
      if (heard && holdRenderThread && !held) {
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      }
    }
  };
  // Holding the queues' thread: the first buffer handed back there makes it sleep 60 ms.
  struct Feeder {
    std::vector<int16_t> wave;
    size_t position = 0;
    bool holdQueueThread = false;
    bool held = false;
    std::thread::id caller = std::this_thread::get_id();
    static void onOutput(void* self, AudioQueue* q, AudioQueueBuffer* b) {
      auto* f = static_cast<Feeder*>(self);
      if (f->holdQueueThread && !f->held && std::this_thread::get_id() != f->caller) {
        f->held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      }
      const size_t n = std::min<size_t>(b->audioDataBytesCapacity / 2, f->wave.size() - f->position);
      if (n == 0) return;
      std::memcpy(b->audioData, f->wave.data() + f->position, n * 2);
      f->position += n;
      b->audioDataByteSize = static_cast<uint32_t>(n * 2);
      q->enqueueBuffer(b);
    }
  };
  for (const bool renderThread : {true, false}) {
    SCOPED_TRACE(renderThread ? "render thread held up" : "queue thread held up");
    Listener listener;
    listener.holdRenderThread = renderThread;
    jack_->connect(&listener);
    jack_->setPlugged(true);
    Feeder feeder;
    feeder.holdQueueThread = !renderThread;
    for (int i = 0; i < 44100 / 2; ++i) feeder.wave.push_back((i / 4) % 2 ? 20000 : -20000);  // 0.5 s
    auto out = AudioQueue::newOutput(mono(44100), &Feeder::onOutput, &feeder);
    for (int i = 0; i < 4; ++i) {  // 0.4 s enqueued ahead
      AudioQueueBuffer* b = nullptr;
      ASSERT_EQ(out->allocateBuffer(2 * 4410, &b), kAudioOK);
      Feeder::onOutput(&feeder, out.get(), b);
    }
    ASSERT_EQ(out->start(), kAudioOK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listener.loud < static_cast<long>(feeder.wave.size()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(out->stop(true), kAudioOK);
    out.reset();
    jack_->setPlugged(false);  // no render cycle uses the listener any more
    EXPECT_TRUE(listener.held || feeder.held);
    EXPECT_EQ(listener.loud, static_cast<long>(feeder.wave.size()));
    EXPECT_EQ(listener.holes, 0);
  }
}

}  // namespace
}  // namespace lumo::platform
