/*
 * Checks Ovrin command framing and the 1200 bit/s FSK modem in both directions. The framing tests
 * compare built frames byte by byte and feed damaged replies to the finder. For the receive side,
 * a reply frame is modulated with the command encoder, resampled to half its rate by the line
 * helper, padded with silence and fed in blocks to a decoder, which is polled after each block. A
 * decoder keeps its queue, counters and partial input between calls, so tests that reuse one
 * depend on the order of their steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "platform/crypto/Crypto.h"
#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/OvrinConstants.h"
#include "readers/ovrin/OvrinLink.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"

namespace lumo::ovrin {
namespace {

using testline::Bytes;

// Gives n packet bytes of 0x11. They are nonzero, so the check for four zero bytes after the
// packet cannot pass on packet data.
std::string packetHex(size_t n) {
  return std::string(2 * n, '1');
}

// LEN counts the packet, the four zeros if present and the four MAC bytes if present. The zeros
// follow the packet length, not LEN: with FSK, 248, 250 and 251 bytes get them while 247 and 252
// do not, and 250 gets them with or without the MAC. Example: 250 + 4 zeros + 4 MAC = 258. The
// Tone rows carry no MAC even though the switch is on, and Tone4000 gets no zeros at 250 either.
TEST(OvrinLinkFrame, CommandFrameLayoutPerModem) {
  const struct {
    size_t n;
    LinkModem modem;
    size_t len;       // LEN field
    bool zeros;       // four zero bytes after the packet
    bool mac = true;  // the MAC switch
  } cases[] = {
      {6, LinkModem::Fsk1200, 10, false},       {0, LinkModem::Fsk1200, 4, false},
      {247, LinkModem::Fsk1200, 251, false},    {250, LinkModem::Fsk1200, 258, true},
      {248, LinkModem::Fsk1200, 256, true},     {251, LinkModem::Fsk1200, 259, true},
      {252, LinkModem::Fsk1200, 256, false},    {250, LinkModem::Tone1000, 254, true},
      {6, LinkModem::Tone1000, 6, false},       {250, LinkModem::Tone4000, 250, false},
      {6, LinkModem::Fsk1200, 6, false, false}, {250, LinkModem::Fsk1200, 254, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.n << " bytes, modem " << static_cast<int>(c.modem) << ", MAC " << c.mac);
    const auto frame = MakeCmd(packetHex(c.n), c.modem, c.mac);
    ASSERT_TRUE(frame);
    // The four bytes outside LEN are the 0x4D lead byte, the two LEN bytes and the check byte.
    ASSERT_EQ(frame->size(), c.len + 4);
    EXPECT_EQ((*frame)[0], 0x4D);
    EXPECT_EQ(static_cast<size_t>((*frame)[1] << 8 | (*frame)[2]), c.len);
    EXPECT_EQ(xorOf(frame->data(), frame->size() - 1), frame->back());
    const auto after = frame->begin() + 3 + static_cast<long>(c.n);
    if (c.zeros) {
      EXPECT_EQ(Bytes(after, after + 4), Bytes(4, 0));
    }
  }
}

TEST(OvrinLinkFrame, MacFoldsBlocksBeforeOneEncryption) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The ninth byte starts a second block, filled up with zeros, and is XORed into the first block:
  // 1 ^ 9 = 8. DES then runs once over the fold, unlike CBC, which encrypts between blocks, and
  // the MAC is the first four bytes of the result.
  Bytes fold = {1 ^ 9, 2, 3, 4, 5, 6, 7, 8};
  const Bytes key(kAudioCommandMacKey.begin(), kAudioCommandMacKey.end());
  const auto enc = platform::crypto::desEcbEncrypt(key, fold);
  ASSERT_TRUE(enc);
  uint8_t mac[4];
  ASSERT_TRUE(js_calmac(data.data(), data.size(), mac, key.data()));
  EXPECT_EQ(Bytes(mac, mac + 4), Bytes(enc->begin(), enc->begin() + 4));

  const auto frame = MakeCmd("010203040506070809", LinkModem::Fsk1200);
  ASSERT_TRUE(frame);
  // Three header bytes and nine packet bytes put the MAC at offset 12.
  EXPECT_EQ(Bytes(frame->begin() + 12, frame->begin() + 16), Bytes(mac, mac + 4));
  EXPECT_FALSE(js_calmac(Bytes(2001).data(), 2001, mac, key.data()));
}

TEST(OvrinLinkFrame, RefusedInputAndHexHelpers) {
  EXPECT_FALSE(MakeCmd("00020003000g", LinkModem::Tone1000));
  EXPECT_FALSE(MakeCmd(packetHex(997), LinkModem::Tone1000));  // 1001-byte frame
  EXPECT_TRUE(MakeCmd(packetHex(996), LinkModem::Tone1000));
  // An odd last digit is dropped without failing the conversion, whereas a character that is not a
  // hex digit fails it.
  EXPECT_EQ(HexToBin("0aFf1"), (Bytes{0x0A, 0xFF}));
  EXPECT_FALSE(HexToBin("0x12"));
  EXPECT_EQ(BinToHex(Bytes{0xAB, 0x01}), "ab01");

  const Bytes good = testline::replyFrame({0x00, 0x02, 0x00, 0x00, 0x00, 0x00});
  Bytes noisy = {0x12, 0x34};
  noisy.insert(noisy.end(), good.begin(), good.end());
  const auto span = CheckDocode(noisy.data(), noisy.size());
  ASSERT_TRUE(span);
  EXPECT_EQ(span->offset, 2u);
  EXPECT_EQ(span->length, good.size());
  Bytes bad = good;
  bad.back() ^= 1;
  EXPECT_FALSE(CheckDocode(bad.data(), bad.size()));
  // LEN still asks for all ten bytes, so a frame one byte short is refused.
  EXPECT_FALSE(CheckDocode(good.data(), good.size() - 1));
  // Only the first 0x6D is tried.
  Bytes early = {0x6D, 0x00};
  // With this prefix LEN reads as 0x006D, 109 bytes, far more than the buffer holds, and the
  // intact frame behind it is not found.
  early.insert(early.end(), good.begin(), good.end());
  EXPECT_FALSE(CheckDocode(early.data(), early.size()));
}

TEST(OvrinFskModulator, PreambleBitsAndLength) {
  fskencode::Encoder enc;
  const auto empty = enc.GetPlayData(nullptr, 0);
  EXPECT_EQ(empty.size(), 5373u);  // 403 bits of 13 1/3 samples
  // 400 preamble bits: 1/3 s; the first start bit follows at sample 5333.
  fskencode::Encoder one;
  const uint8_t byte = 0xFF;
  const auto s = one.GetPlayData(&byte, 1);
  // 400 preamble bits, 10 for the byte and 3 at the end make 413 bits, or 5506.67 samples. The
  // signal is cut to 5506, while samplesFor rounds up, so a buffer of that size is large enough.
  EXPECT_EQ(s.size(), 5506u);
  EXPECT_EQ(fskencode::Encoder::samplesFor(1), 5507u);
  // Phase-continuous: no step larger than the 2200 Hz tone's.
  const double maxStep = 32760 * 2 * M_PI * 2200 / 16000 + 2;
  for (size_t i = 1; i < s.size(); ++i) ASSERT_LE(std::abs(s[i] - s[i - 1]), maxStep) << i;
  EXPECT_TRUE(enc.GetCmdData("zz").empty());
}

TEST(OvrinFskDemodulator, RunsBitsAndBytes) {
  // Runs: 7 ones -> 1 bit (1.05), 13 zeros -> 2 bits, 3 ones carried to the next run, the last not.
  using D = fskdecode::Decoder;
  std::vector<uint8_t> dec;
  auto add = [&](int v, int n) { dec.insert(dec.end(), static_cast<size_t>(n), static_cast<uint8_t>(v)); };
  add(1, 7);
  add(0, 13);
  add(1, 3);
  // The 3 ones are too short for a bit, so their samples count towards this run: 3 + 4 = 7
  // samples, 1.05 bits, one 0.
  add(0, 4);
  add(1, 20);
  add(0, 1);
  EXPECT_EQ(D::decodebyte(dec), (std::vector<uint8_t>{1, 0, 0, 0, 1, 1, 1}));
  // Start bit, 0x6D least significant first, stop bit, then a partial byte.
  const std::vector<uint8_t> bits = {1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1};
  EXPECT_EQ(D::getrecdata(bits), (std::vector<uint8_t>{0x6D}));
}

std::vector<int16_t> fskReply(const Bytes& frame) {
  fskencode::Encoder enc;
  return enc.GetPlayData(frame.data(), frame.size());
}

// Stops at the first ready frame and leaves the remaining samples unfed; an empty result means no
// frame became ready. The default block is not a whole number of bits, so bits and bytes straddle
// the block borders.
testline::Bytes decodeFsk(fskdecode::Decoder& dec, const std::vector<int16_t>& samples, size_t block = 1601) {
  for (size_t at = 0; at < samples.size(); at += block) {
    const size_t n = std::min(block, samples.size() - at);
    EXPECT_EQ(dec.inputsample(&samples[at], n), 1);
    if (dec.getsamples() == fskdecode::kReady) return dec.GetFskData();
  }
  return {};
}

TEST(OvrinFskDemodulator, RoundTripsRandomRepliesOverImperfectLines) {
  const struct {
    const char* name;
    double drift, dc, gain, snr;
  } lines[] = {{"clean", 0, 0, 1, INFINITY},    {"noise 20 dB", 0, 0, 1, 20},
               {"2 % fast", 0.02, 0, 0.5, 30},  {"2 % slow", -0.02, 0, 0.5, 30},
               {"DC offset", 0, 3000, 0.6, 30}, {"quiet", 0, 0, 0.1, 30}};
  // One generator runs through all the cases, so adding or reordering cases changes the payloads
  // of those after it.
  std::mt19937 rng(7);
  for (const auto& l : lines) {
    for (size_t n : {6u, 40u, 200u}) {
      SCOPED_TRACE(::testing::Message() << l.name << ", " << n << " bytes");
      const Bytes frame = testline::replyFrame(testline::randomBytes(rng, n));
      const auto heard =
          testline::padded(testline::line(fskReply(frame), 0.5, l.drift, l.dc, l.gain, l.snr), 800, 1600);
      fskdecode::Decoder dec;
      EXPECT_EQ(decodeFsk(dec, heard), frame);
      // The length must still be readable after the frame itself has been taken.
      EXPECT_EQ(dec.GetFskDataLen(), frame.size());
    }
  }
}

// Frames nobody takes do not pile up: at most kMaxReady wait, the newest kept.
TEST(OvrinFskDemodulator, FramesNobodyTakesAreBounded) {
  fskdecode::Decoder dec;
  std::vector<Bytes> sent;
  for (uint8_t i = 0; i < 12; ++i) {
    // The counter i in the last two packet bytes tells the frames apart.
    sent.push_back(testline::replyFrame({0x00, 0x02, 0x00, 0x00, 0x00, 0x02, i, i}));
    const auto heard = testline::padded(testline::line(fskReply(sent.back()), 0.5, 0, 0, 1, INFINITY), 800, 1600);
    for (size_t at = 0; at < heard.size(); at += 1601) {
      const size_t n = std::min<size_t>(1601, heard.size() - at);
      ASSERT_EQ(dec.inputsample(&heard[at], n), 1);
      dec.getsamples();  // nothing taken
    }
  }
  EXPECT_EQ(dec.waitingFrames(), fskdecode::kMaxReady);
  EXPECT_EQ(dec.overruns(), 12u - fskdecode::kMaxReady);
  // Frames come out oldest first, so after the drops the first one out is number 12 - kMaxReady.
  EXPECT_EQ(dec.GetFskData(), sent[12 - fskdecode::kMaxReady]);
}

TEST(OvrinFskDemodulator, RefusesOversizedInputAndShortBursts) {
  fskdecode::Decoder dec;
  std::vector<int16_t> big(2049, 0);
  EXPECT_EQ(dec.inputsample(big.data(), big.size()), 0);
  // A burst of ten bytes or fewer is ignored without an error; a 10-byte frame still arrives,
  // as the preamble's tail is decoded ahead of it.
  const Bytes shortFrame = testline::replyFrame({0x00, 0x02, 0x00, 0x00, 0x00, 0x00});  // 10 bytes
  auto heard = testline::padded(testline::line(fskReply(shortFrame), 0.5, 0, 0, 1, INFINITY), 800, 1600);
  EXPECT_EQ(decodeFsk(dec, heard), shortFrame);
  EXPECT_EQ(dec.invalidFrames(), 0u);
  // A burst past the byte capacity (one preamble, 520 bytes back to back: more than the
  // modulator makes at once) is dropped, not stored.
  std::mt19937 rng(3);
  const Bytes huge = testline::randomBytes(rng, 520);
  std::vector<int16_t> s;
  // A bit lasts 6.67 samples; carry takes the fraction into the next bit, so three bits take about
  // 20 samples and the bit rate does not drift over the long burst.
  double phase = 0, carry = 0;
  auto bit = [&](int b) {  // 1200 bit/s at 8000 Hz, phase-continuous
    const double end = 8000.0 / 1200;
    for (; carry < end; carry += 1) {
      phase += 2 * M_PI * (b ? 1200 : 2200) / 8000;
      s.push_back(static_cast<int16_t>(16000 * std::sin(phase)));
    }
    carry -= end;
  };
  for (int i = 0; i < 100; ++i) bit(1);
  for (uint8_t v : huge) {
    bit(0);
    for (int k = 0; k < 8; ++k) bit(v >> k & 1);
    bit(1);
  }
  for (int i = 0; i < 3; ++i) bit(1);
  heard = testline::padded(s, 800, 1600);
  EXPECT_TRUE(decodeFsk(dec, heard).empty());
  // The dropped burst counts in the same counter as frames pushed out of the queue. Exactly one
  // also shows that the earlier steps on this decoder added none.
  EXPECT_EQ(dec.overruns(), 1u);
  // The next reply decodes.
  const Bytes next = testline::replyFrame(testline::randomBytes(rng, 20));
  heard = testline::padded(testline::line(fskReply(next), 0.5, 0, 0, 1, INFINITY), 800, 1600);
  EXPECT_EQ(decodeFsk(dec, heard), next);
}

}  // namespace
}  // namespace lumo::ovrin
