#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "readers/ruiyu/PoseeyCalibration.h"
#include "readers/ruiyu/PoseeyModem.h"
#include "sim/readers/ruiyu/RuiYuLineCode.h"
#include "sim/readers/ruiyu/SimRuiYuReader.h"

namespace lumo::ruiyu {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes withLrc(Bytes frame) {
  uint8_t x = 0;
  for (uint8_t b : frame) x ^= b;
  frame.push_back(x);
  return frame;
}

// The line as the phone hears it: the reader's clock drift, a DC offset, gain and noise.
std::vector<int16_t> line(const std::vector<int16_t>& in, double drift, double dc, double gain, double snrDb,
                          uint64_t seed = 3) {
  platform::NoiseSource noise(seed);
  const double sigma = std::isfinite(snrDb) ? gain * 32767 / std::pow(10, snrDb / 20) : 0;
  std::vector<int16_t> out;
  for (double t = 0; t + 1 < static_cast<double>(in.size()); t += 1.0 + drift) {
    const auto k = static_cast<size_t>(t);
    const double v = in[k] + (t - static_cast<double>(k)) * (in[k + 1] - in[k]);
    out.push_back(
        static_cast<int16_t>(std::clamp(v * gain + dc + sigma * noise.gaussian(), -32768.0, 32767.0)));
  }
  return out;
}

std::vector<int16_t> silence(size_t n) {
  return std::vector<int16_t>(n, 0);
}

std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct DecodeRun {
  std::vector<int> results;
  std::vector<Bytes> frames;
};

// Feeds the samples in recorder-sized blocks.
DecodeRun decodeAll(AudDecodeState& st, const std::vector<int16_t>& samples, uint32_t block = 8821) {
  DecodeRun run;
  for (size_t at = 0; at < samples.size(); at += block) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(block, samples.size() - at));
    uint8_t out[kMaxReplyFrame];
    uint32_t len = 0;
    const int r = auddecode_decode(&st, &samples[at], n, out, &len);
    if (r != 0) run.results.push_back(r);
    if (r == 1) run.frames.emplace_back(out, out + len);
  }
  return run;
}

TEST(PoseeyModulator, SymbolsAndLengths) {
  // 0x9B, least significant bit first: 1 1 0 1 1 0 0 1 -> A A B A A B B A.
  std::vector<int16_t> out(10240);
  const uint8_t frame[] = {0x9B};
  ASSERT_EQ(audencode_encode_old(frame, 1, out.data()), 16 * (88 + 8));
  std::string symbols;
  const size_t dataAt = 1 + 16 * 48;
  for (int k = 0; k < 8; ++k) {
    const int16_t* s = &out[dataAt + 16 * static_cast<size_t>(k)];
    symbols += (s[4] > 0 && s[8] < 0) ? 'A' : (s[4] < 0 && s[8] > 0 ? 'B' : '?');
  }
  EXPECT_EQ(symbols, "AABAABBA");
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(out[9], -32767);

  const struct {
    size_t n;
    uint16_t count;
  } lengths[] = {{0, 16 * 88}, {9, 16 * (88 + 72)}, {26, 16 * (88 + 208)}, {68, 16 * (88 + 544)}, {69, 0}};
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.n);
    std::vector<int16_t> buf(10240 + 1, 1234);
    Bytes bytes(c.n, 0x55);
    EXPECT_EQ(audencode_encode_old(bytes.data(), c.n, buf.data()), c.count);
    if (c.count > 0) {
      EXPECT_EQ(buf[c.count], 0);  // 1 + count samples written, the tail silent
      EXPECT_EQ(buf[c.count + 1], 1234);
    }
  }
  EXPECT_EQ(kCalibrationToneSamples, 12800u);
}

TEST(PoseeyModulator, FrameCheck) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(do_crc_table(check, 9), 0x31C3);
  Bytes crcFrame = {0x5B, 0x03, 0x06, 0x01, 0x00, 0x55, 0xAA};
  const uint16_t crc = do_crc_table(crcFrame.data(), static_cast<uint32_t>(crcFrame.size()));
  crcFrame.push_back(static_cast<uint8_t>(crc >> 8));
  crcFrame.push_back(static_cast<uint8_t>(crc & 0xFF));
  Bytes badCrc = crcFrame;
  badCrc.back() ^= 0x01;
  badCrc.front() ^= 0x01;  // LRC still right once appended, CRC wrong
  const struct {
    const char* name;
    Bytes frame;
    int result;
  } cases[] = {
      {"plain", withLrc({0x5B, 0x03, 0x02, 0x00, 0x00}), 0},
      {"bad LRC", Bytes{0x5B, 0x03, 0x02, 0x00, 0x00, 0x01}, 1},
      {"55 AA with its CRC", withLrc(crcFrame), 0},
      {"55 AA with a wrong CRC", withLrc(badCrc), 1},
      {"short frame starting 55 AA", withLrc({0x55, 0xAA, 0x00}), 0},
      {"empty", Bytes{}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auddecode_check_lrc(c.frame.data(), static_cast<uint32_t>(c.frame.size())), c.result);
  }
}

TEST(PoseeyDemodulator, DecodesRepliesOverImperfectLines) {
  const Bytes boot = withLrc({0x5B, 0x03, 0x11, 0x00, 0x00, 0x01, 0x02, 0x11, 0x22, 0x33,
                              0x44, 0x55, 0x66, 0x77, 0x88, 0x5A, 0x01, 0x02, 0x03, 0x04});
  const Bytes ones = withLrc({0x5B, 0x05, 0x06, 0x03, 0x00, 0xFE, 0x7F, 0xFF, 0x00});
  const struct {
    const char* name;
    double drift, dc, gain, snr;
  } lines[] = {{"clean", 0, 0, 1, INFINITY},    {"noise 20 dB", 0, 0, 1, 20},
               {"2 % fast", 0.02, 0, 0.5, 30},  {"2 % slow", -0.02, 0, 0.5, 30},
               {"DC offset", 0, 4000, 0.6, 30}, {"quiet line", 0.01, 0, 0.1, 25}};
  for (const auto& l : lines) {
    for (const Bytes* frame : {&boot, &ones}) {
      SCOPED_TRACE(std::string(l.name) + " frame of " + std::to_string(frame->size()));
      AudDecodeState st;
      ASSERT_EQ(auddecode_decode_init(&st, 10240, 44100), 0);
      auto signal = concat({silence(3000), sim::encodeRuiYuReply(*frame), silence(9000)});
      const DecodeRun run = decodeAll(st, line(signal, l.drift, l.dc, l.gain, l.snr));
      ASSERT_EQ(run.frames.size(), 1u);
      EXPECT_EQ(run.frames[0], *frame);
      auddecode_decode_close(&st);
    }
  }
}

// A reply whose LEN runs past the 151 bytes a frame may have is given up at 151 bytes: nothing
// longer is kept, nothing is handed on (its check byte fails), and the next reply is decoded.
TEST(PoseeyDemodulator, AReplyThatNeverEndsIsGivenUpAt151Bytes) {
  const Bytes good = withLrc({0x5B, 0x05, 0x06, 0x03, 0x00, 0xFE, 0x7F, 0xFF, 0x00});
  for (uint8_t len : {uint8_t{0xFF}, uint8_t{148}}) {
    SCOPED_TRACE(len);
    Bytes endless = {0x5B, 0x03, len};
    endless.resize(260, 0x11);  // byte 150 differs from the XOR of the 150 before it
    AudDecodeState st;
    ASSERT_EQ(auddecode_decode_init(&st, 10240, 44100), 0);
    const auto signal = concat({silence(3000), sim::encodeRuiYuReply(endless), silence(9000),
                                sim::encodeRuiYuReply(good), silence(9000)});
    const DecodeRun run = decodeAll(st, signal);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(run.frames[0], good);
    EXPECT_LE(st.frameLen, kMaxReplyFrame);
    auddecode_decode_close(&st);
  }
}

TEST(PoseeyDemodulator, CardReadModeSignalsHighToneAndBadFrames) {
  AudDecodeState st;
  ASSERT_EQ(auddecode_decode_init(&st, 10240, 44100), 0);
  // Outside card-read mode the high tone means nothing.
  EXPECT_TRUE(decodeAll(st, concat({silence(500), sim::ruiYuHighTone(128 * 12)})).results.empty());

  auddecode_mgcardread_mark(&st);
  // Nine blocks of high tone (and a few more) signal once; 18 blocks signal twice.
  EXPECT_EQ(decodeAll(st, concat({silence(1000), sim::ruiYuHighTone(128 * 12), silence(1000)})).results,
            std::vector<int>{2});

  // Three frames with a bad LRC: the third makes it 3.
  Bytes bad = withLrc({0x5B, 0x03, 0x02, 0x03, 0x00});
  bad.back() ^= 0x40;
  std::vector<int16_t> three;
  for (int i = 0; i < 3; ++i) three = concat({three, silence(2000), sim::encodeRuiYuReply(bad)});
  const DecodeRun run = decodeAll(st, concat({three, silence(9000)}), 4000);
  ASSERT_FALSE(run.results.empty());
  EXPECT_EQ(run.results.front(), 3);
  EXPECT_TRUE(run.frames.empty());
  auddecode_mgcardread_unmark(&st);
  EXPECT_TRUE(decodeAll(st, silence(9000)).results.empty());
}

TEST(PoseeyDemodulator, SilenceAndNoiseStayInTheHeadSearch) {
  AudDecodeState st;
  ASSERT_EQ(auddecode_decode_init(&st, 10240, 44100), 0);
  std::vector<int16_t> hiss = line(silence(50000), 0, 0, 1, 40);
  EXPECT_TRUE(decodeAll(st, hiss).results.empty());
  EXPECT_EQ(st.state, 0);
  EXPECT_EQ(st.readCount, 0u);  // the ring starts over when nothing is in progress
  EXPECT_EQ(st.writeCount, 0u);
  // A frame whose LEN claims more than the closing tone leaves: never a frame.
  AudDecodeState st2;
  ASSERT_EQ(auddecode_decode_init(&st2, 10240, 44100), 0);
  const Bytes cut = {0x5B, 0x03, 0x09, 0x00, 0x00};
  EXPECT_TRUE(decodeAll(st2, concat({sim::encodeRuiYuReply(cut), silence(9000)})).frames.empty());
}

// ---- Calibration

struct CaliRun {
  int result = 0;
  uint8_t verdict = 0;
  size_t fedWhenDecided = 0;
};

CaliRun calibrate(const std::vector<int16_t>& samples, uint32_t block = 8821, uint32_t rate = 44100) {
  ComCaliState st;
  EXPECT_EQ(comcali_decode_init(&st, 20480, rate), 0);
  CaliRun run;
  for (size_t at = 0; at < samples.size() && run.result == 0; at += block) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(block, samples.size() - at));
    uint32_t len = 0;
    run.result = comcali_decode(&st, &samples[at], n, &run.verdict, &len);
    run.fedWhenDecided = at + n;
  }
  return run;
}

// A square wave written half-wave by half-wave: a calibration reply with exact lengths.
struct HalfWaves {
  std::vector<int16_t> samples;
  bool positive = true;
  HalfWaves& add(int n, int count = 1) {
    for (int c = 0; c < count; ++c, positive = !positive)
      samples.insert(samples.end(), n, positive ? 20000 : -20000);
    return *this;
  }
  HalfWaves& quiet(int n) {
    samples.insert(samples.end(), n, 0);
    return *this;
  }
  // Two-frequency bits of `n` samples, 9 bits a byte with even parity; `oneAt` (byte, bit) is a 1
  // written with the half-waves `one` instead of n/2 and n/2.
  HalfWaves& bytes(const Bytes& bytes, int n, std::pair<int, int> oneAt = {-1, -1},
                   std::pair<int, int> one = {}) {
    for (size_t j = 0; j < bytes.size(); ++j) {
      int ones = 0;
      for (int k = 0; k < 9; ++k) {
        const int bit = k < 8 ? (bytes[j] >> k) & 1 : ones % 2;
        ones += bit;
        if (bit && oneAt == std::pair<int, int>{static_cast<int>(j), k})
          add(one.first).add(one.second);
        else if (bit)
          add(n / 2, 2);
        else
          add(n);
      }
    }
    return *this;
  }
  // Head cycles, then a tail up to `total` samples.
  HalfWaves& tail(int n, size_t total) {
    add(n, 24);
    while (samples.size() < total) add(n);
    return *this;
  }
};

// Half-wave lengths the reply decoder rules on, played at their sample rates.
TEST(PoseeyCalibration, ReplyHalfWaves) {
  const Bytes reply = {0x5B, 0x01, 0x02, 0x10, 0x20, 0x5B ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20 ^ 0x01};
  const struct {
    const char* name;
    uint32_t rate;
    std::vector<int16_t> signal;
    uint8_t verdict;
  } cases[] = {
      {"16000 Hz", 16000,
       HalfWaves{}.quiet(3000).add(8, 64).bytes(reply, 8).tail(8, 4600).quiet(20000).samples, 0x45},
      // A 1 longer than N + 2 whose first half-wave is not long is read as a 0 at 16000 Hz.
      {"16000 Hz, a 1 of 5 and 6", 16000,
       HalfWaves{}.quiet(3000).add(8, 64).bytes(reply, 8, {3, 4}, {5, 6}).tail(8, 4600).quiet(20000).samples,
       0x55},
      // The head blocks counted in a burst without data count on in the next reply block, whose own
      // head is too short for two head blocks.
      {"head-only burst, then a reply with a short head", 44100,
       HalfWaves{}
           .quiet(6000)
           .add(22, 200)
           .quiet(3000)
           .add(22, 8)
           .bytes(reply, 22)
           .tail(22, 18000)
           .quiet(40000)
           .samples,
       0x45},
      // Two bursts without data, then the reply: the third valid reply block is decoded too.
      {"two head-only bursts, then the reply", 44100,
       HalfWaves{}
           .quiet(6000)
           .add(22, 200)
           .quiet(3000)
           .add(22, 200)
           .quiet(3000)
           .add(22, 64)
           .bytes(reply, 22)
           .tail(22, 25200)
           .quiet(40000)
           .samples,
       0x45},
      {"a reply with a short head alone", 44100,
       HalfWaves{}.quiet(6000).add(22, 8).bytes(reply, 22).tail(22, 10400).quiet(40000).samples, 0x55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CaliRun run = calibrate(c.signal, 1000, c.rate);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.verdict, c.verdict);
  }
}

TEST(PoseeyCalibration, ToneAndVerdicts) {
  std::vector<int16_t> tone(12801, 7);
  EXPECT_EQ(comcali_get_calidata(tone.data()), 12800u);
  EXPECT_EQ(tone[0], 32767);
  EXPECT_EQ(tone[15], 32767);
  EXPECT_EQ(tone[16], -32767);
  EXPECT_EQ(tone[12799], -32767);
  EXPECT_EQ(tone[12800], 7);

  const Bytes xorOne = {0x5B, 0x01, 0x02, 0x10, 0x20, 0x5B ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20 ^ 0x01};
  const Bytes xorZero = {0x5B, 0x01, 0x02, 0x10, 0x20, 0x5B ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20};
  const Bytes wrongKey = {0x5A, 0x01, 0x02, 0x10, 0x20, 0x5A ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20 ^ 0x01};
  const struct {
    const char* name;
    Bytes reply;
    double drift, snr;
    uint8_t verdict;
  } cases[] = {{"xor 1", xorOne, 0, INFINITY, 0x45},
               {"xor 1, 2 % fast, noise", xorOne, 0.02, 25, 0x45},
               {"xor 1, 2 % slow", xorOne, -0.02, 30, 0x45},
               {"xor 0", xorZero, 0, INFINITY, 0x55},
               {"key byte not 5B", wrongKey, 0, INFINITY, 0x55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto signal =
        line(concat({silence(6000), sim::encodeRuiYuCalibrationReply(c.reply), silence(60000)}), c.drift, 0,
             0.7, c.snr);
    const CaliRun run = calibrate(signal);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.verdict, c.verdict);
  }

  // Silence: 0x55 once a second of samples has been examined, not before.
  const CaliRun quiet = calibrate(silence(60000), 4410);
  EXPECT_EQ(quiet.result, 1);
  EXPECT_EQ(quiet.verdict, 0x55);
  EXPECT_GE(quiet.fedWhenDecided, 44100u);
  EXPECT_LE(quiet.fedWhenDecided, 44100u + 4410u);

  const struct {
    Bytes bytes;
    bool valid;
  } checks[] = {{{0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB}, true},
                {{0x01, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0x01}, false},
                {{0x01}, true},
                {{0x5B, 0x5B}, false}};
  for (const auto& c : checks)
    EXPECT_EQ(comcali_check_valid_data(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.valid);
}

}  // namespace
}  // namespace lumo::ruiyu
namespace lumo::ruiyu {
namespace {

// The reader holds its high tone for seconds before the card comes: the decoder keeps up with the
// recording and still finds the reply (a 67-byte card-read reply) right after the tone.
TEST(PoseeyDemodulator, ReplyAfterALongHoldToneInCardReadMode) {
  sim::SimRuiYuReader reader({"r", {1, 2, 3, 4, 5, 6, 7, 8}, Bytes(16, 0x11), Bytes(16, 0x22)}, {});
  sim::TestCard card;
  card.pan = "6222600110012345678";
  card.expiry = "3012";
  card.serviceCode = "101";
  const Bytes reply = *reader.cardReadReply(5, card, Bytes(19, 0x31), {1, 2, 3, 4}, {5, 6, 7, 8});
  ASSERT_EQ(reply.size(), 67u);
  AudDecodeState st;
  ASSERT_EQ(auddecode_decode_init(&st, 10240, 44100), 0);
  auddecode_mgcardread_mark(&st);
  const auto run = decodeAll(st, concat({sim::ruiYuHighTone(44100 * 3), silence(600),
                                         sim::encodeRuiYuReply(reply), silence(20000)}));
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_EQ(run.frames[0], reply);
  EXPECT_EQ(std::count(run.results.begin(), run.results.end(), 2),
            15);  // one per recorded block of hold tone
}

}  // namespace
}  // namespace lumo::ruiyu

namespace lumo::ruiyu {
namespace {

// Square and band-limited (sine-shaped) replies with the reader's clock 1 % off, at 10 dB: every
// reply and every calibration comes through.
TEST(PoseeyDemodulator, HoldsOnNoisySquareAndBandLimitedReplies) {
  std::mt19937_64 rng(5);
  for (bool sine : {false, true}) {
    for (double clock : {-0.01, 0.01}) {
      SCOPED_TRACE(std::string(sine ? "sine" : "square") + (clock > 0 ? ", clock fast" : ", clock slow"));
      sim::RuiYuReplyOptions o;
      o.sampleRate = 44100 / (1 + clock);
      o.sineShaped = sine;
      std::vector<Bytes> sent;
      std::vector<int16_t> signal = silence(3000);
      for (int i = 0; i < 4; ++i) {
        Bytes f(25);
        for (auto& b : f) b = static_cast<uint8_t>(rng());
        f[0] = 0x5B;
        f[2] = 22;
        sent.push_back(withLrc(f));
        signal = concat({signal, sim::encodeRuiYuReply(sent.back(), o), silence(3000)});
      }
      AudDecodeState st;
      ASSERT_EQ(auddecode_decode_init(&st, 10240, 44100), 0);
      EXPECT_EQ(decodeAll(st, platform::NoiseSource::addedAtSnr(signal, 10, 17)).frames, sent);
      auddecode_decode_close(&st);

      const Bytes reply = {0x5B, 0x01, 0x02, 0x10, 0x20, 0x5B ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20 ^ 0x01};
      for (uint64_t seed : {1, 2, 3}) {
        const auto cali = platform::NoiseSource::addedAtSnr(
            concat({silence(6000), sim::encodeRuiYuCalibrationReply(reply, o), silence(40000)}), 10, seed);
        EXPECT_EQ(calibrate(cali).verdict, kCalibrationAnswered) << "seed " << seed;
      }
    }
  }
}

}  // namespace
}  // namespace lumo::ruiyu
