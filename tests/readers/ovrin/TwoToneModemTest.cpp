/*
 * Checks the tone encoder and the receivers against hand-worked values and against each other. The
 * first tests take one stage at a time: sample counts out of the encoder, half-wave lengths turned
 * into bits, bits turned into bytes. The later ones run whole frames: the line helpers distort and
 * pad the samples, receive() feeds them to a decoder block by block, and the frames that come back
 * are compared with those sent. A decoder carries a signal over from one block to the next, so
 * blocks must go in order, each followed by a query for results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/OvrinLink.h"
#include "readers/ovrin/TwoToneModem.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"

namespace lumo::ovrin {
namespace {

using testline::Bytes;

TEST(OvrinToneModulator, SamplesPerBitAndFrameLength) {
  for (bool fourK : {false, true}) {
    for (size_t n : {0u, 1u, 10u, 300u}) {
      SCOPED_TRACE(::testing::Message() << (fourK ? "4000" : "1000") << " bit/s, " << n << " bytes");
      ToneEncoder enc(fourK);
      const Bytes frame(n, 0xA5);
      const auto s = enc.GetPlayData(frame.data(), n);
      // The length is 64 silent samples, then 100 preamble ones, ten bits a byte (start, eight
      // data, stop) and three closing bits. One byte at 1000 bit/s gives 64 + 16 * 113 = 1872
      // samples.
      const size_t perBit = fourK ? 8 : 16;
      ASSERT_EQ(s.size(), 64 + perBit * (100 + 10 * n + 3));
      EXPECT_EQ(std::count(s.begin(), s.begin() + 64, 0), 64);
      // After the lead-in the wave is square at full scale: a zero or an intermediate value here
      // would mean a gap or a ramp between bits.
      for (size_t i = 64; i < s.size(); ++i) ASSERT_EQ(std::abs(s[i]), 32767) << i;
    }
  }
  ToneEncoder enc(false);
  // 400 bytes need 64 + 16 * 4103 = 65712 samples. The 300 bytes above need 49712 and still fit.
  const Bytes big(400, 0);
  EXPECT_TRUE(enc.GetPlayData(big.data(), big.size()).empty());  // past the 64000-sample buffer
  EXPECT_TRUE(enc.GetCmdData("0g").empty());
  // A 0 is two cycles of the double tone: four sign changes in one bit; a 1 two.
  ToneEncoder one(false);
  const uint8_t zero = 0x00;
  const auto s = one.GetPlayData(&zero, 1);
  // The preamble ends at 64 + 1600 = 1664, where the start bit, a 0, begins. The data byte is 0 as
  // well, so the double tone simply continues after it.
  const size_t startBit = 64 + 16 * 100;
  auto changes = [&](size_t from) {
    int c = 0;
    // Starting at from + 1 leaves out the change on the bit's leading edge. A 0 has four
    // half-waves of 4 samples, so 3 changes lie inside; a 1 has two of 8, so 1 does.
    for (size_t i = from + 1; i < from + 16; ++i) c += (s[i] > 0) != (s[i - 1] > 0);
    return c;
  };
  EXPECT_EQ(changes(startBit), 3);       // inside the bit, plus one at its edge
  EXPECT_EQ(changes(startBit - 16), 1);  // the last preamble one
}

// Entries are half-wave lengths in samples, with 8 samples to a bit: a 1 is two half-waves of
// about 4, a 0 four of about 2. A length of 3 fits neither, so its neighbours decide. The second
// half of the test packs bits into bytes.
TEST(OvrinToneDemodulator, HalfWaveRules) {
  const struct {
    const char* name;
    std::vector<uint8_t> halfWaves;
    std::vector<uint8_t> bits;
  } cases[] = {
      // Seeds (4, 4) = one 1; then 2 2 2 2 = one 0; 4 4 = one 1; the gap closes.
      {"plain", {4, 4, 2, 2, 2, 2, 4, 4, 12}, {1, 0, 1}},
      // A 3 between two short ones is short: 2 3 2 1 -> 8 samples -> one 0.
      {"3 between short", {4, 4, 2, 3, 2, 1, 4, 4, 12}, {1, 0, 1}},
      // A 3 between two long ones is long: 4 4 3 5 -> 16 samples -> two 1s.
      {"3 between long", {4, 4, 3, 5, 2, 2, 2, 2, 12}, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodebyte(c.halfWaves), c.bits);
  }
  // At 4000 bit/s the end marker is only the last half-wave's successor, and a closing gap is
  // never read as bits.
  const struct {
    const char* name;
    std::vector<uint8_t> halfWaves;
    std::vector<uint8_t> bits;
  } cases4k[] = {
      {"end marker", {4, 4, 2, 2, 2, 2, 4, 4}, {1, 0, 1}},
      {"closing gap", {4, 4, 2, 2, 2, 2, 4, 4, 55}, {1, 0, 1}},
      {"3 before the marker", {4, 4, 2, 2, 2, 2, 4, 3}, {1, 0, 1}},
  };
  // All three lists must give the same bits: the last 1 counts whether the list simply stops, ends
  // in a long gap of 55, or has its final half-wave shortened to 3.
  for (const auto& c : cases4k) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ovrin_4k_decodebyte(c.halfWaves), c.bits);
  }
  // Bytes: after more than 19 ones in a row (a byte's trailing ones and its stop bit count) the
  // 4000 bit/s receiver starts over.
  const struct {
    const char* name;
    uint8_t first;
    size_t idleOnes;
    std::vector<uint8_t> fourK;
  } restarts[] = {
      {"0x55, stop bit and 25 idle ones", 0x55, 25, {0x6D}},
      {"0xFF's eight trailing ones, stop bit and 11 idle ones", 0xFF, 11, {0x6D}},
      {"0xFF's eight trailing ones, stop bit and 10 idle ones", 0xFF, 10, {0xFF, 0x6D}},
  };
  for (const auto& c : restarts) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bits;
    // Each byte goes out as a 0 start bit, eight data bits lowest first and a 1 stop bit. Idle
    // ones follow the first byte alone, so the second shows whether the receiver started over.
    for (uint8_t byte : {c.first, uint8_t{0x6D}}) {
      bits.push_back(0);
      for (int b = 0; b < 8; ++b) bits.push_back(byte >> b & 1);
      bits.push_back(1);
      if (byte == c.first) bits.insert(bits.end(), c.idleOnes, 1);
    }
    EXPECT_EQ(getrecdata(bits, false, 500), (std::vector<uint8_t>{c.first, 0x6D}));
    // 0xFF with 11 idle ones makes 8 + 1 + 11 = 20 ones and drops the first byte; with 10 it makes
    // 19 and both bytes stay. 0x55 ends in a 0, so its run is 1 + 25 = 26. The 1000 bit/s setting
    // above keeps both bytes in every case.
    EXPECT_EQ(getrecdata(bits, true, 500), c.fourK);
  }
}

// Declared without a body: the decoders name their calls differently, so each needs its own
// specialization, and using another decoder type fails at link time.
template <typename Decoder>
std::vector<Bytes> receive(Decoder& dec, const std::vector<int16_t>& samples, size_t block);

template <>
std::vector<Bytes> receive(F2fDecoder& dec, const std::vector<int16_t>& samples, size_t block) {
  std::vector<Bytes> frames;
  for (size_t at = 0; at < samples.size(); at += block) {
    const size_t n = std::min(block, samples.size() - at);
    EXPECT_EQ(dec.inputsample(&samples[at], n), 1);
    // The result is fetched only on kValid, and at most once per block, so two frames completed
    // within one block would yield one entry here.
    if (dec.getsamples() == F2fDecoder::kValid) frames.push_back(dec.f2f_res());
  }
  return frames;
}

template <>
std::vector<Bytes> receive(Ovrin4kDecoder& dec, const std::vector<int16_t>& samples, size_t block) {
  std::vector<Bytes> frames;
  for (size_t at = 0; at < samples.size(); at += block) {
    const size_t n = std::min(block, samples.size() - at);
    EXPECT_EQ(dec.ovrin_4k_inputsample(&samples[at], n), 1);
    dec.ovrin_4k_getsamples();
    // One block can complete several frames, so the queue is drained until -1. A 2 announces a
    // frame, which must be copied before the next call moves on; other values are passed over.
    for (int r; (r = dec.ovrin_4k_GetFskData()) != -1;) {
      if (r == 2) frames.push_back(dec.ovrin_4k_f2f_res());
    }
  }
  return frames;
}

// One simulated line: drift is a fraction of the clock (0.02 is 2 %), dc an offset in sample
// units, gain a factor and snr a ratio in dB, where INFINITY means no noise. Gain 0.6 brings full
// scale down to about 19660, which leaves room in int16_t for the 3000 offset.
struct LineCase {
  const char* name;
  double drift, dc, gain, snr;
};
const LineCase kLines[] = {{"clean", 0, 0, 1, INFINITY},   {"noise 20 dB", 0, 0, 1, 20},
                           {"2 % fast", 0.02, 0, 0.5, 30}, {"2 % slow", -0.02, 0, 0.5, 30},
                           {"DC offset", 0, 3000, 0.6, 30}, {"quiet", 0, 0, 0.1, 30}};

template <typename Decoder>
void roundTrip(bool fourK, double ratio, size_t block) {
  // The fixed seed makes the payloads the same on every run, so a failing line and length can be
  // repeated.
  std::mt19937 rng(11);
  for (const auto& l : kLines) {
    for (size_t n : {6u, 40u, 300u}) {
      SCOPED_TRACE(::testing::Message() << l.name << ", " << n << " bytes");
      const Bytes frame = testline::replyFrame(testline::randomBytes(rng, n));
      ToneEncoder enc(fourK);
      const auto sent = enc.GetPlayData(frame.data(), frame.size());
      const auto heard = testline::padded(testline::line(sent, ratio, l.drift, l.dc, l.gain, l.snr), 500, 2000);
      Decoder dec;
      const auto frames = receive(dec, heard, block);
      ASSERT_EQ(frames.size(), 1u);
      // Only the first frame.size() bytes are compared, so bytes after the frame would go
      // unnoticed here.
      EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + static_cast<long>(frame.size())), frame);
    }
  }
}

TEST(OvrinToneDemodulator, RoundTrips1000BitsPerSecond) {
  // The encoder writes 16 samples a bit at this speed while the receiver works with 8, hence the
  // ratio 0.5. At 4000 bit/s both use 8 and the ratio is 1.
  roundTrip<F2fDecoder>(false, 0.5, 1601);
}

TEST(OvrinToneDemodulator, RoundTrips4000BitsPerSecond) {
  roundTrip<Ovrin4kDecoder>(true, 1.0, 6401);
}

TEST(OvrinToneDemodulator, TwoQueuedFramesComeOldestFirstAndShortSignalsVanish) {
  ToneEncoder enc(true);
  const Bytes a = testline::replyFrame({1, 2, 3, 4, 5, 6, 7});
  const Bytes b = testline::replyFrame({9, 8, 7, 6, 5, 4, 3});
  auto sa = enc.GetPlayData(a.data(), a.size());
  auto sb = enc.GetPlayData(b.data(), b.size());
  std::vector<int16_t> both = testline::padded(sa, 0, 400);
  both.insert(both.end(), sb.begin(), sb.end());
  both.insert(both.end(), 400, 0);
  Ovrin4kDecoder dec;
  // Both replies must fit in one block: the point is that a single input call leaves two frames
  // waiting.
  ASSERT_LE(both.size(), Ovrin4kDecoder::kMaxBlock);
  ASSERT_EQ(dec.ovrin_4k_inputsample(both.data(), both.size()), 1);
  dec.ovrin_4k_getsamples();
  ASSERT_EQ(dec.ovrin_4k_GetFskData(), 2);
  EXPECT_EQ(
      Bytes(dec.ovrin_4k_f2f_res().begin(), dec.ovrin_4k_f2f_res().begin() + static_cast<long>(a.size())), a);
  ASSERT_EQ(dec.ovrin_4k_GetFskData(), 2);
  EXPECT_EQ(
      Bytes(dec.ovrin_4k_f2f_res().begin(), dec.ovrin_4k_f2f_res().begin() + static_cast<long>(b.size())), b);
  EXPECT_EQ(dec.ovrin_4k_GetFskData(), -1);

  F2fDecoder f2f;
  // A block of 2049 samples is refused with 0, whereas the 1601-sample blocks used elsewhere are
  // taken.
  std::vector<int16_t> big(2049);
  EXPECT_EQ(f2f.inputsample(big.data(), big.size()), 0);
  // A few cycles of tone: fewer than 4 half-waves after detection, nothing comes out.
  std::vector<int16_t> burst(60, 0);
  // The sign flips every 2 samples, so 40 samples hold 20 half-waves, the length of five 0 bits.
  for (size_t i = 0; i < 40; ++i) burst.push_back((i / 2) % 2 ? 32767 : -32767);
  burst.insert(burst.end(), 200, 0);
  ASSERT_EQ(f2f.inputsample(burst.data(), burst.size()), 1);
  EXPECT_EQ(f2f.getsamples(), F2fDecoder::kWait);
}

// A burst ends after more than 19 ones in a row, the last byte's trailing ones and stop bit
// counted: a reply after that is read afresh, not as the rest of what came before.
TEST(OvrinToneDemodulator, MoreThan19OnesInARowEndABurst) {
  const Bytes reply = testline::replyFrame({1, 2, 3, 4, 5, 6, 7});
  const struct {
    const char* name;
    size_t idleOnes;
    size_t frames;
  } cases[] = {
      {"6D FF, stop bit and 11 idle ones: 20 in a row", 11, 1},
      {"6D FF, stop bit and 10 idle ones: 19, the 6D before holds the reply's bytes", 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bits = testline::asyncBits({0x6D, 0xFF}, 0, 100);  // ends with three idle ones
    // Three idle ones are already there, so 11 means adding 8. With the eight ones of FF and its
    // stop bit the run is 20.
    bits.insert(bits.end(), c.idleOnes - 3, 1);
    const auto rest = testline::asyncBits(reply, 0, 0);
    bits.insert(bits.end(), rest.begin(), rest.end());
    const auto heard =
        testline::padded(testline::toneSignal(bits, 32000, 4000, 4000, 8000, true, 0), 400, 400);
    Ovrin4kDecoder dec;
    EXPECT_EQ(receive(dec, heard, 6401).size(), c.frames);
  }
}

TEST(OvrinToneDemodulator, BadCheckByteNeverReturnsAFrame) {
  Bytes frame = testline::replyFrame({0, 2, 0x93, 0, 0, 0});
  // XOR with a nonzero value is certain to change the last byte, whatever it was.
  frame.back() ^= 0x5A;
  ToneEncoder enc(false);
  const auto heard = testline::padded(testline::line(enc.GetPlayData(frame.data(), frame.size()), 0.5, 0, 0, 1,
                                                     INFINITY),
                                      500, 2000);
  F2fDecoder dec;
  int invalid = 0;
  for (size_t at = 0; at < heard.size(); at += 1601) {
    ASSERT_EQ(dec.inputsample(&heard[at], std::min<size_t>(1601, heard.size() - at)), 1);
    const int r = dec.getsamples();
    EXPECT_NE(r, F2fDecoder::kValid);
    invalid += r == F2fDecoder::kInvalid;
  }
  // The bad frame is reported as invalid exactly once; the blocks after it must not repeat the
  // verdict.
  EXPECT_EQ(invalid, 1);
}

// All three receivers on square and band-limited (sine-shaped) replies at 10 dB with the reader's
// clock 1 % off either way: every frame comes through.
TEST(OvrinToneDemodulator, HoldsOnNoisySquareAndBandLimitedReplies) {
  struct Code {
    const char* name;
    double rate, bitRate, mark, space;
    int pairs, ones;
    size_t block;
  };
  const Code codes[] = {{"FSK 1200", 8000, 1200, 1200, 2200, 160, 80, 1601},
                        {"two-tone 1000", 8000, 1000, 1000, 2000, 0, 100, 1601},
                        {"two-tone 4000", 32000, 4000, 4000, 8000, 0, 100, 6401}};
  std::mt19937 rng(21);
  for (const auto& c : codes) {
    for (bool square : {false, true}) {
      if (square && c.pairs > 0) continue;  // the FSK reply is sine-shaped
      for (double clock : {-0.01, 0.01}) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << (square ? ", square" : ", sine") << ", clock " << clock);
        std::vector<Bytes> sent;
        std::vector<int16_t> signal(static_cast<size_t>(c.rate / 20), 0);
        for (int i = 0; i < 4; ++i) {
          sent.push_back(testline::replyFrame(testline::randomBytes(rng, 36)));
          const auto wave = testline::toneSignal(testline::asyncBits(sent.back(), c.pairs, c.ones), c.rate,
                                                 c.bitRate, c.mark, c.space, square, clock);
          signal.insert(signal.end(), wave.begin(), wave.end());
          signal.insert(signal.end(), static_cast<size_t>(c.rate / 20), 0);
        }
        const auto heard = testline::withNoise(signal, 10, 9);
        std::vector<Bytes> got;
        // The FSK code has to be picked out by pairs first: it also runs at 8000 samples a second,
        // so testing the rate first would hand its replies to F2fDecoder.
        if (c.pairs > 0) {
          fskdecode::Decoder dec;
          for (size_t at = 0; at < heard.size(); at += c.block) {
            ASSERT_EQ(dec.inputsample(&heard[at], std::min(c.block, heard.size() - at)), 1);
            if (dec.getsamples() == fskdecode::kReady) got.push_back(dec.GetFskData());
          }
        } else if (c.rate == 8000) {
          F2fDecoder dec;
          got = receive(dec, heard, c.block);
        } else {
          Ovrin4kDecoder dec;
          got = receive(dec, heard, c.block);
        }
        // Comparing the whole lists checks the count, order and exact bytes of the four replies,
        // so a lost, doubled or lengthened frame fails.
        EXPECT_EQ(got, sent);
      }
    }
  }
}

}  // namespace
}  // namespace lumo::ovrin
