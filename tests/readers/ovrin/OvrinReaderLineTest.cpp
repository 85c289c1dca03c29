// The simulated reader's side of the link against the phone's modulators: commands of every
// length through an imperfect line.
#include "sim/readers/ovrin/OvrinReaderLine.h"

#include <gtest/gtest.h>

#include <random>

#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/OvrinConstants.h"
#include "readers/ovrin/OvrinLink.h"
#include "readers/ovrin/TwoToneModem.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"

namespace lumo::ovrin {
namespace {

TEST(OvrinReaderLine, HearsCommandsOfEveryLength) {
  const std::vector<uint8_t> key(kAudioCommandMacKey.begin(), kAudioCommandMacKey.end());
  std::mt19937 rng(5);
  for (bool fsk : {false, true}) {
    for (size_t n : {0u, 31u, 160u, 300u}) {
      SCOPED_TRACE(::testing::Message() << (fsk ? "FSK " : "two-tone ") << n << " data bytes");
      std::vector<uint8_t> packet = {0x00, 0x0B, 0x01, 0x19, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
      const auto data = testline::randomBytes(rng, n);
      packet.insert(packet.end(), data.begin(), data.end());
      const std::string hex = BinToHex(packet);
      fskencode::Encoder fskEnc;
      ToneEncoder toneEnc(false);
      const auto sent = fsk ? fskEnc.GetCmdData(hex) : toneEnc.GetCmdData(hex);
      ASSERT_FALSE(sent.empty());
      const auto heard = testline::padded(testline::line(sent, 44100.0 / 16000, 0.01, -200, 0.7, 40), 3000, 3000);
      sim::OvrinCommandListener listener(key);
      std::vector<sim::OvrinHeardCommand> got;
      for (size_t at = 0; at < heard.size(); at += 512) {
        auto part = listener.feed(&heard[at], std::min<size_t>(512, heard.size() - at));
        got.insert(got.end(), part.begin(), part.end());
      }
      ASSERT_EQ(got.size(), 1u) << listener.rejected() << " bursts rejected";
      EXPECT_EQ(got[0].packet, packet);
      EXPECT_EQ(got[0].macChecked, fsk);
    }
  }
}

}  // namespace
}  // namespace lumo::ovrin
