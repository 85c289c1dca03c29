/*
 * Exercises the audio layer from its queues up to WAV files. The unit tests build a RemoteIOUnit
 * through makeUnit, whose render callback and post-render handler count into one Counter; time
 * moves by Clock::advance, except in the test that switches to the real clock and waits for a
 * render thread. The jack tests either pass blocks to a VirtualHeadsetJack directly or plug it in
 * and look at the shared session and hardware. The WAV tests build files chunk by chunk with
 * riffWave and fmtChunk, and readAll collects what a WavReader delivers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnit.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/audio/SpscQueue.h"
#include "platform/audio/WavFile.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class AudioPlatformTest : public lumo::testing::LumoTest {};

TEST_F(AudioPlatformTest, LatestQueueKeepsTheNewestItemsOldestFirst) {
  SpscLatestQueue<int, 3> q;
  for (int i = 1; i <= 5; ++i) {
    // The item is written in place in the slot and is handed over by commitPush. With room for 3,
    // pushes 4 and 5 displace 1 and 2, which gives the two overwritten items and leaves 3, 4, 5.
    int* slot = q.beginPush();
    ASSERT_NE(slot, nullptr);
    *slot = i;
    q.commitPush();
  }
  EXPECT_EQ(q.overwritten(), 2u);
  std::vector<int> got;
  while (q.pop([&](const int& v) { got.push_back(v); })) {
  }
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5}));
}

// One producer, one consumer, items far larger than a word: every item read is whole and items
// come out in order.
TEST_F(AudioPlatformTest, LatestQueueUnderConcurrency) {
  struct Item {
    uint32_t seq;
    // With seq this makes 1028 bytes, so a read that overlapped a write would show copies that
    // differ from seq.
    uint32_t copies[256];
  };
  SpscLatestQueue<Item, 3> q;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (uint32_t s = 1; s <= 200000; ++s) {
      // A null slot skips this sequence number. That is no error here, because the reader accepts
      // gaps.
      if (Item* it = q.beginPush()) {
        it->seq = s;
        for (auto& c : it->copies) c = s;
        q.commitPush();
      }
    }
    done.store(true);
  });
  uint32_t last = 0;
  int torn = 0, disorder = 0;
  const auto read = [&](const Item& it) {
    for (auto c : it.copies) torn += c != it.seq;
    // Equality counts as disorder too, so an item delivered twice is caught. Gaps pass, since the
    // queue may overwrite items; numbering starts at 1 so that the first item is above the initial
    // last of 0.
    disorder += it.seq <= last;
    last = it.seq;
  };
  while (!done.load()) q.pop(read);
  // The producer sets done after its last commit, so this second loop picks up whatever was still
  // queued when the first one ended.
  while (q.pop(read)) {
  }
  producer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(disorder, 0);
}

// Unlike the latest queue, the ring keeps the old items and turns the new one away: 3 is refused
// and 1 is still the first out.
TEST_F(AudioPlatformTest, RingRefusesWhenFull) {
  SpscRing<int, 2> r;
  EXPECT_TRUE(r.push(1));
  EXPECT_TRUE(r.push(2));
  EXPECT_FALSE(r.push(3));
  int v = 0;
  EXPECT_TRUE(r.pop(&v));
  EXPECT_EQ(v, 1);
}

// ---- The unit on the virtual clock.
struct Counter {
  static AudioStatus render(void* ref, const AudioTimeStamp&, uint32_t, uint32_t frames,
                            AudioBufferList* io) {
    // ref is the Counter that makeUnit registered along with this callback.
    auto* self = static_cast<Counter*>(ref);
    self->frames += frames;
    // Asked for in every cycle, so the post-render handler runs once per block and after ends up
    // counting blocks.
    self->unit->requestPostRender();
    std::memset(io->buffers[0].data, 0x11, io->buffers[0].byteSize);
    return 0;
  }
  // Set by makeUnit before any test starts the unit; render uses it without a null check.
  RemoteIOUnit* unit = nullptr;
  uint64_t frames = 0;
  int after = 0;
};

// The unit keeps the address of counter in its callback and its handler, so the counter must
// outlive the unit. The tests declare it first, which destroys it last. The checks are EXPECT
// because gtest's ASSERT macros only work in functions returning void.
std::unique_ptr<RemoteIOUnit> makeUnit(Counter& counter) {
  auto unit = RemoteIOUnit::create();
  EXPECT_EQ(unit->enableInput(true), 0);
  EXPECT_EQ(unit->setOutputFormat(RemoteIOUnit::stereoBigEndianOutput()), 0);
  EXPECT_EQ(unit->setInputFormat(RemoteIOUnit::monoInput()), 0);
  EXPECT_EQ(unit->setRenderCallback(&Counter::render, &counter), 0);
  unit->setPostRenderHandler([&counter] { ++counter.after; });
  counter.unit = unit.get();
  EXPECT_EQ(unit->initialize(), 0);
  return unit;
}

TEST_F(AudioPlatformTest, UnitRendersFixedBlocksAsVirtualTimePasses) {
  AudioHardware::shared().setFramesPerBlock(441);  // 10 ms
  Counter counter;
  auto unit = makeUnit(counter);
  ASSERT_EQ(unit->start(), 0);
  Clock::advance(millis(1000));
  // 1000 ms in blocks of 10 ms is 100 cycles, and 100 * 441 = 44100 frames.
  EXPECT_EQ(counter.frames, 44100u);
  EXPECT_EQ(counter.after, 100);
  ASSERT_EQ(unit->stop(), 0);
  // Time goes on after the stop, but the frame count must stay where it was.
  Clock::advance(millis(1000));
  EXPECT_EQ(counter.frames, 44100u);
}

TEST_F(AudioPlatformTest, UnitRefusesOtherFormatsAndStartsOnlyWhenInitialised) {
  auto unit = RemoteIOUnit::create();
  AudioStreamFormat wrong = RemoteIOUnit::stereoBigEndianOutput();
  // Only the byte order differs from the accepted format, so the refusal can have no other cause.
  wrong.bigEndian = false;
  EXPECT_NE(unit->setOutputFormat(wrong), 0);
  // initialize has not been called on this unit.
  EXPECT_NE(unit->start(), 0);
  AudioHardware::shared().faults().createUnit = true;
  AudioStatus status = 0;
  EXPECT_EQ(RemoteIOUnit::create(&status), nullptr);
  EXPECT_NE(status, 0);
}

TEST_F(AudioPlatformTest, UnitRendersOnItsOwnThreadWithTheRealClock) {
  Clock::useReal();
  AudioHardware::shared().setFramesPerBlock(256);
  Counter counter;
  auto unit = makeUnit(counter);
  ASSERT_EQ(unit->start(), 0);
  // The deadline turns a render thread that never runs into a failed check instead of an endless
  // wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (unit->cyclesRendered() < 5 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  unit->stop();
  EXPECT_GE(unit->cyclesRendered(), 5u);
}

// ---- The jack.
struct Echo : JackPeer {
  std::vector<int16_t> heard;
  int16_t level = 0;
  void process(const int16_t* in, int16_t* out, size_t n) override {
    heard.insert(heard.end(), in, in + n);
    for (size_t i = 0; i < n; ++i) out[i] = level;
  }
};

TEST_F(AudioPlatformTest, JackAppliesGainOffsetNoiseAndDrift) {
  const struct {
    double gain, snr, dc, drift;
  } cases[] = {{0.5, INFINITY, 0, 0}, {1.0, 20, 1000, 0.02}, {0.3, 10, -500, -0.02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snr);
    Echo echo;
    echo.level = 10000;
    VirtualHeadsetJack jack(5);
    jack.connect(&echo);
    // A positive drift gives the peer more samples than the phone played: at 0.02, the 200 * 512 =
    // 102400 samples become about 104448.
    jack.setDrift(c.drift);
    jack.setToPhone({c.gain, c.snr, c.dc});
    std::vector<uint8_t> out(512 * 4, 0);
    for (int i = 0; i < 512; ++i) {  // the phone plays a constant 20000 on the first channel
      // Output frames are four bytes, two channels of big-endian 16-bit samples: 20000 is 0x4E20,
      // so 0x4E comes first. The second channel stays zero.
      out[4 * i] = static_cast<uint8_t>(20000 >> 8);
      out[4 * i + 1] = static_cast<uint8_t>(20000 & 0xFF);
    }
    std::vector<int16_t> mic(512);
    double sum = 0, sq = 0;
    size_t n = 0;
    for (int block = 0; block < 200; ++block) {
      jack.capture(mic.data(), 512);
      jack.playback(out.data(), 512);
      // The first capture happens before any playback has been passed to the jack, so the
      // statistics start at the third block.
      if (block < 2) continue;
      for (int16_t s : mic) sum += s, sq += double(s) * s, ++n;
    }
    const double mean = sum / n;
    // Subtracting the squared mean removes the constant level and the offset from the spread.
    const double sigma = std::sqrt(sq / n - mean * mean);
    EXPECT_NEAR(mean, 10000 * c.gain + c.dc, 30);
    // The noise is measured against full scale times the gain, not against the level of 10000. For
    // gain 1 and 20 dB that is 32767 / 10 = 3276.7; for gain 0.3 and 10 dB about 3109.
    const double expectedSigma = std::isfinite(c.snr) ? c.gain * 32767 / std::pow(10, c.snr / 20) : 0;
    // The added 1 leaves some tolerance when the expected spread is 0.
    EXPECT_NEAR(sigma, expectedSigma, expectedSigma * 0.05 + 1);
    // The reader hears one sample per 1 / (1 + drift) of the phone's.
    EXPECT_NEAR(double(echo.heard.size()) / (200 * 512), 1 + c.drift, 0.001);
    // Gain, noise and offset act only towards the phone. The other way the constant arrives
    // unchanged, and drift cannot alter a constant signal.
    EXPECT_EQ(echo.heard[1000], 20000);
  }
}

TEST_F(AudioPlatformTest, PluggingMovesTheRouteAndTheEndpoint) {
  auto& session = AudioSession::shared();
  session.initialize(nullptr, nullptr);
  int changes = 0;
  session.addPropertyListener(
      AudioSessionProperty::AudioRouteChange, [](void* c, AudioSessionProperty) { ++*static_cast<int*>(c); },
      &changes);
  VirtualHeadsetJack jack;
  std::string route;
  // Headphones without a microphone change the route but do not make the jack the hardware's
  // endpoint. Each step is one route change, hence 3 in the end.
  const struct {
    bool plugged;
    JackAccessory accessory;
    const char* route;
    bool endpoint;
  } steps[] = {{true, JackAccessory::HeadsetWithMicrophone, "HeadsetInOut", true},
               {false, JackAccessory::HeadsetWithMicrophone, "ReceiverAndMicrophone", false},
               {true, JackAccessory::HeadphoneOnly, "Headphone", false}};
  for (const auto& s : steps) {
    jack.setPlugged(s.plugged, s.accessory);
    session.getRouteName(&route);
    EXPECT_EQ(route, s.route);
    EXPECT_EQ(AudioHardware::shared().endpoint() == &jack, s.endpoint);
  }
  EXPECT_EQ(changes, 3);
}

TEST_F(AudioPlatformTest, WavRoundTripAndErrors) {
  WavData data;
  data.channels = 2;
  // Channels are interleaved: the frames are (1, -1), (32767, -32768) and (0, 5), so channel 1 is
  // -1, -32768, 5. A channel index past the last gives an empty vector.
  data.samples = {1, -1, 32767, -32768, 0, 5};
  const std::string path = Paths::join(Paths::tmp(), "round.wav");
  std::string error;
  ASSERT_TRUE(writeWav(path, data, &error)) << error;
  const auto back = readWav(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->samples, data.samples);
  EXPECT_EQ(back->channel(1), (std::vector<int16_t>{-1, -32768, 5}));
  EXPECT_TRUE(back->channel(2).empty());
  EXPECT_FALSE(readWav(Paths::join(Paths::tmp(), "missing.wav"), &error));
  EXPECT_FALSE(error.empty());
}

// A RIFF WAVE file of the chunks given (id and body), the RIFF size as a writer would give it.
std::string riffWave(const std::vector<std::pair<std::string, std::string>>& chunks) {
  const auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
  };
  std::string body = "WAVE";
  for (const auto& [id, data] : chunks) {
    body += id + le(static_cast<uint32_t>(data.size()), 4) + data;
    // The pad byte keeps chunks at even offsets. It is not in the chunk's own size but does count
    // in the RIFF size: "abc" states 3 and takes 8 + 3 + 1 bytes.
    if (data.size() % 2) body += '\0';
  }
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

// Gives the 16-byte format body at a fixed rate of 8000. For mono 16-bit the byte rate is 16000
// and the frame size 2.
std::string fmtChunk(int format, int channels, int bits) {
  std::string f;
  const auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  le(static_cast<uint32_t>(format), 2);
  le(static_cast<uint32_t>(channels), 2);
  le(8000, 4);
  le(static_cast<uint32_t>(8000 * channels * bits / 8), 4);
  le(static_cast<uint32_t>(channels * bits / 8), 2);
  le(static_cast<uint32_t>(bits), 2);
  return f;
}

// piece and the result of read count frames, not samples, hence the factor of channels. A read of
// 0 frames ends the loop, and a short last read adds only what it filled.
std::vector<int16_t> readAll(WavReader& reader, size_t piece) {
  std::vector<int16_t> all, buf(piece * static_cast<size_t>(reader.channels()));
  while (const size_t n = reader.read(buf.data(), piece))
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n * reader.channels()));
  return all;
}

TEST_F(AudioPlatformTest, WavReaderReadsPieceByPieceWhateverTheLayout) {
  const std::string path = Paths::join(Paths::tmp(), "pieces.wav");
  std::string error;
  WavData data;
  data.channels = 2;
  data.sampleRate = 22050;
  for (int i = 0; i < 1001; ++i) data.samples.push_back(static_cast<int16_t>(i * 37 - 16000));
  // Makes 1002 samples, that is 501 whole stereo frames. Neither 100 nor 7 divides 501, so both
  // passes end on a partial piece.
  data.samples.push_back(0);
  ASSERT_TRUE(writeWav(path, data, &error)) << error;
  auto reader = WavReader::open(path, &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->sampleRate(), 22050);
  EXPECT_EQ(reader->channels(), 2);
  EXPECT_EQ(readAll(*reader, 100), data.samples);
  ASSERT_TRUE(reader->rewind());
  EXPECT_EQ(readAll(*reader, 7), data.samples);

  const auto write = [&](const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before open reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return WavReader::open(path, &error);
  };
  // The length is given because the bytes include zeros, at which a plain C string would end.
  const std::string samples("\x01\x00\xff\xff\x00\x80\xff\x7f", 8);  // 1, -1, -32768, 32767
  // An odd-sized chunk before the data; a data chunk claiming more than the file holds ends with
  // the file (a recording cut short); half a frame at the end is left out.
  std::string cut = riffWave({{"fmt ", fmtChunk(1, 1, 16)}, {"LIST", "abc"}, {"data", samples + "\x05"}});
  cut.pop_back();  // the pad byte: the file ends inside the data
  // With the pad gone, the last 9 bytes are the data and the 4 before them its size field, which
  // now claims 4294967295 bytes.
  cut.replace(cut.size() - 9 - 4, 4, std::string("\xff\xff\xff\xff", 4));
  reader = write(cut);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(readAll(*reader, 3), (std::vector<int16_t>{1, -1, -32768, 32767}));

  // Other formats go to the sound-file library: 8-bit unsigned samples come out as 16-bit.
  reader = write(riffWave({{"fmt ", fmtChunk(1, 1, 8)}, {"data", std::string("\x80\xff\x00", 3)}}));
  ASSERT_TRUE(reader) << error;
  // Silence is 0x80 in unsigned 8-bit: 0xFF becomes 127 * 256 = 32512 and 0 becomes -128 * 256 =
  // -32768. The pad byte after the three samples must not appear as a fourth.
  EXPECT_EQ(readAll(*reader, 2), (std::vector<int16_t>{0, 32512, -32768}));

  // Cleared so that a message found below comes from the failed open.
  error.clear();
  EXPECT_FALSE(write("not a recording"));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WavReader::open(Paths::join(Paths::tmp(), "missing.wav"), &error));
}

}  // namespace
}  // namespace lumo::platform
