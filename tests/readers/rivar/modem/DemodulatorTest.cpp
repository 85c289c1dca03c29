#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"
#include "sim/readers/ReplyLineCode.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

struct Received {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<size_t> at;  // sample index at which each packet was ready
};

Received feed(AE1_ManchesterRealTimeDecoder& d, const std::vector<int16_t>& samples,
              size_t silenceAfter = 2000) {
  Received r;
  uint8_t buf[2048];
  const auto one = [&](int16_t s, size_t i) {
    if (d.InputSample(s)) {
      const int n = d.GetPacket(buf, sizeof(buf));
      r.packets.emplace_back(buf, buf + n);
      r.at.push_back(i);
    }
  };
  for (size_t i = 0; i < samples.size(); ++i) one(samples[i], i);
  for (size_t i = 0; i < silenceAfter; ++i) one(0, samples.size() + i);
  return r;
}

std::vector<int16_t> reply(const std::vector<uint8_t>& bytes, double rate, int preamble = 80,
                           int trailing = 4) {
  sim::ReplyLineOptions o;
  o.dataRate = rate;
  o.amplitude = 9000;
  o.preambleHalfPeriods = preamble;
  o.trailingBits = trailing;
  o.leadingSilence = 300;
  return sim::encodeReplyLine(bytes, o);
}

class DemodulatorTest : public testing::LumoTest {};

TEST_F(DemodulatorTest, RandomPacketsRoundTripAtEveryRateAndEndMethod) {
  std::mt19937 rng(11);
  for (double rate : {2000.0, 4000.0, 7350.0}) {
    for (int method : {AE1_EndDetectingMethod_Silence, AE1_EndDetectingMethod_Length}) {
      SCOPED_TRACE(::testing::Message() << rate << " bit/s, end method " << method);
      AE1_ManchesterRealTimeDecoder d;
      d.SetDataRate(static_cast<int>(rate));
      d.SetEndDetectingMethod(method);
      // One decoder, several receptions: its state carries over.
      for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> bytes(3 + rng() % 40);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        if (method == AE1_EndDetectingMethod_Length) {  // a framed packet: 0x15, length low, high, payload, 1
          const size_t payload = bytes.size();
          bytes.insert(bytes.begin(), {0x15, static_cast<uint8_t>(payload), 0x00});
          bytes.push_back(0xAB);
        }
        const Received r = feed(d, reply(bytes, rate));
        ASSERT_EQ(r.packets.size(), 1u);
        EXPECT_EQ(r.packets[0], bytes);
      }
      EXPECT_EQ(d.GetState(), AE1_ManchesterState_Idle);
    }
  }
}

// A reader whose clock runs up to 2 % slow or fast: its bit time differs from the one the
// decoder was set to, and its edges fall on sample boundaries. At 7350 bit/s a fast clock makes
// some half periods two samples long instead of three; they must not be lost.
TEST_F(DemodulatorTest, ClockErrorOfTwoPercentDecodesAtEveryRate) {
  std::mt19937 rng(5);
  for (double rate : {2000.0, 4000.0, 7350.0}) {
    for (double error : {-0.02, -0.01, 0.003, 0.005, 0.01, 0.015, 0.02}) {
      SCOPED_TRACE(::testing::Message() << rate << " bit/s, clock error " << error * 100 << " %");
      AE1_ManchesterRealTimeDecoder d;
      d.SetDataRate(static_cast<int>(rate));
      for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> bytes(24);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        const Received r = feed(d, reply(bytes, rate * (1 + error)));
        ASSERT_EQ(r.packets.size(), 1u);
        EXPECT_EQ(r.packets[0], bytes);
      }
    }
  }
}

// The preamble must hold at least 48 edges after the one that starts it (the end of the second
// half period). At 2000 bit/s 50 half periods are enough. At 4000 bit/s the low-pass filter,
// switched on as the preamble begins, lengthens one half period by its delay and the preamble
// starts over four edges later: 54 half periods are needed, not 50 (56 at 7350 bit/s; the
// simulated reader sends 80). Forty half periods are never accepted: the decoder falls back to
// idle at the start marker.
TEST_F(DemodulatorTest, PreambleLength) {
  const struct {
    double rate;
    int halfPeriods;
    bool accepted;
  } cases[] = {{2000, 50, true},  {2000, 40, false}, {4000, 56, true},  {4000, 40, false},
               {7350, 56, true},  {7350, 40, false}, {4000, 54, true},  {4000, 53, false},
               {4000, 50, false}};
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " bit/s, " << c.halfPeriods << " half periods");
    AE1_ManchesterRealTimeDecoder d;
    d.SetDataRate(static_cast<int>(c.rate));
    const Received r = feed(d, reply(bytes, c.rate, c.halfPeriods));
    EXPECT_EQ(!r.packets.empty() && r.packets[0] == bytes, c.accepted);
  }
}

// A spike of one sample is removed below 6000 bit/s, one of two samples below 5000 bit/s.
TEST_F(DemodulatorTest, OneSampleSpikeIsRemovedBelow6000BitPerSecond) {
  const struct {
    int rate;
    int width;  // samples
    bool removed;
  } cases[] = {{4000, 1, true}, {7350, 1, false}, {5500, 1, true},
               {4000, 2, true}, {5500, 2, false}, {4000, 3, false}};
  for (const auto& c : cases) {
    AE1_ManchesterRealTimeDecoder d;
    d.SetDataRate(c.rate);
    for (int i = 0; i < 100; ++i) d.InputSample(-9000);
    for (int i = 0; i < c.width; ++i) d.InputSample(9000);
    for (int i = 0; i < 10 - c.width; ++i) d.InputSample(-9000);
    // The edge position has reached the spike's first sample.
    EXPECT_EQ(d.slicedAtEdgePosition(), c.removed ? -32768 : 32767) << c.rate << " bit/s, " << c.width;
  }
}

TEST_F(DemodulatorTest, EndByLengthFramesAndLimits) {
  AE1_ManchesterRealTimeDecoder d;
  d.SetEndDetectingMethod(AE1_EndDetectingMethod_Length);
  // An unknown first byte ends the reception at once.
  {
    const auto wave = reply({0x42, 0x01, 0x02, 0x03, 0x04, 0x05}, 4000);
    size_t i = 0;
    bool sawData = false;
    int dataSamples = 0;
    for (; i < wave.size(); ++i) {
      d.InputSample(wave[i]);
      if (d.GetState() == AE1_ManchesterState_Data) sawData = true, ++dataSamples;
    }
    EXPECT_TRUE(sawData);
    // About one byte (8 bits of 11 samples) plus the look-ahead of the decisions.
    EXPECT_LT(dataSamples, 11 * 8 * 2);
    EXPECT_TRUE(feed(d, {}).packets.empty());
  }
  // 0x55 with a payload length of 600 is cut to 400: 406 bytes. Thresholds stay at ±300.
  {
    std::vector<uint8_t> bytes = {0x55, 0x00, 0x58, 0x02};
    bytes.resize(620, 0x3C);
    const auto wave = reply(bytes, 4000);
    int highest = 0;
    Received r;
    uint8_t buf[2048];
    for (size_t i = 0; i < wave.size(); ++i) {
      if (d.InputSample(wave[i])) r.packets.emplace_back(buf, buf + d.GetPacket(buf, sizeof(buf)));
      highest = std::max(highest, d.thresholdHighValue());
    }
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0].size(), 406u);
    EXPECT_TRUE(std::equal(r.packets[0].begin(), r.packets[0].end(), bytes.begin()));
    EXPECT_EQ(highest, 300);
  }
}

TEST_F(DemodulatorTest, EndBySilenceDeliversAfterSixBitTimesWithCompleteBytesOnly) {
  const std::vector<uint8_t> bytes = {0xC3, 0x5A, 0x01};
  // The reader's last level lasts half a bit time, or a whole one (a last trailing bit that
  // differs): the filter's ringing as the line falls silent makes no further edge.
  for (const auto& [rate, fullLastLevel] : {std::pair{4000.0, false}, std::pair{7350.0, false},
                                            std::pair{4000.0, true}, std::pair{7350.0, true}}) {
    SCOPED_TRACE(::testing::Message() << rate << " bit/s, last level of a whole bit time " << fullLastLevel);
    AE1_ManchesterRealTimeDecoder d;
    d.SetDataRate(static_cast<int>(rate));
    auto wave = reply(bytes, rate);
    if (fullLastLevel)
      wave.insert(wave.end(), static_cast<size_t>(std::lround(44100.0 / rate)),
                  static_cast<int16_t>(-wave.back()));
    size_t lastEdge = 0;
    for (size_t i = 1; i < wave.size(); ++i)
      if (wave[i] != wave[i - 1]) lastEdge = i;
    const Received r = feed(d, wave);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0], bytes);  // the trailing bits are not a complete byte
    const double T = 44100.0 / rate;
    // 6T after the last edge, plus the 10-sample edge delay and the low-pass filter's delay.
    const double due = static_cast<double>(lastEdge) + 6 * T + 10;
    EXPECT_GE(static_cast<double>(r.at[0]), due - 1) << rate;
    EXPECT_LE(static_cast<double>(r.at[0]), due + 6) << rate;
  }
  // Without trailing bits the last intervals wait for a decision that never comes.
  AE1_ManchesterRealTimeDecoder d;
  const Received r = feed(d, reply(bytes, 4000, 80, 0));
  ASSERT_EQ(r.packets.size(), 1u);
  EXPECT_LT(r.packets[0].size(), bytes.size());
}

TEST_F(DemodulatorTest, GetPacketNeverCopiesMoreThanItsCapacity) {
  AE1_ManchesterRealTimeDecoder d;
  const std::vector<uint8_t> bytes(30, 0x77);
  const auto wave = reply(bytes, 4000);
  uint8_t small[8] = {};
  int copied = -1;
  for (int16_t s : wave)
    if (d.InputSample(s)) copied = d.GetPacket(small, sizeof(small));
  for (int i = 0; i < 2000 && copied < 0; ++i)
    if (d.InputSample(0)) copied = d.GetPacket(small, sizeof(small));
  EXPECT_EQ(copied, 8);
  EXPECT_EQ(d.GetPacket(small, sizeof(small)), 8);  // the packet stays; the ready flag is cleared
  EXPECT_EQ(d.InputSample(0), 0);
}

TEST_F(DemodulatorTest, SettingsOutsideTheirRangeAreIgnored) {
  AE1_ManchesterRealTimeDecoder d;
  d.SetDataRate(0);
  d.SetDataRate(-1);
  EXPECT_EQ(d.dataRate(), 4000);
  d.SetEndDetectingMethod(7);
  EXPECT_EQ(d.endDetectingMethod(), AE1_EndDetectingMethod_Silence);
  EXPECT_STREQ(AE1_ManchesterRealTimeDecoder::getVersion(), "133");
}

// A reply longer than the packet limit comes out cut, and the decoder says by how much; a reply
// that fits, received next by the same decoder, is whole.
TEST_F(DemodulatorTest, ReplyLongerThanThePacketLimitIsReportedAsCut) {
  AE1_ManchesterRealTimeDecoder d;
  d.SetDataRate(4000);
  std::vector<uint8_t> longReply(3000);
  for (size_t i = 0; i < longReply.size(); ++i) longReply[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> shortReply = {1, 2, 3, 4};
  for (const auto& [bytes, kept, dropped] :
       {std::tuple{longReply, 2047, 953}, std::tuple{shortReply, 4, 0}}) {
    SCOPED_TRACE(bytes.size());
    uint8_t buf[4096];
    int n = -1, cut = -1;
    for (int16_t s : reply(bytes, 4000))
      if (d.InputSample(s)) {
        n = d.GetPacket(buf, sizeof(buf));
        cut = d.droppedBytesOfPacket();
      }
    for (int i = 0; i < 2000 && n < 0; ++i)
      if (d.InputSample(0)) {
        n = d.GetPacket(buf, sizeof(buf));
        cut = d.droppedBytesOfPacket();
      }
    EXPECT_EQ(n, kept);
    EXPECT_EQ(cut, dropped);
    EXPECT_TRUE(std::equal(buf, buf + std::min(n, 2046), bytes.begin()));
  }
}

}  // namespace
}  // namespace lumo::rivar
