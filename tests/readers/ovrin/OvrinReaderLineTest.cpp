// The simulated reader's side of the link against the phone's modulators: commands of every
// length through an imperfect line.
#include "sim/readers/ovrin/OvrinReaderLine.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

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

// Print packages whose FSK bits, read as a two-tone line, hold a frame with a matching check byte
// (found by a search over random packages; a receipt's text, times and numbers make one now and
// then): the reader hears the print package, not an unknown command that it would answer instead,
// which ends the print job with the printer error.
TEST(OvrinReaderLine, AnFskCommandIsNotTakenForAChanceTwoToneFrameInItsBits) {
  const std::vector<uint8_t> key(kAudioCommandMacKey.begin(), kAudioCommandMacKey.end());
  const char* const packets[] = {
      "000b011900d9a0bb0d5eec2b8162ce2015f48dbab4e446ff4e52222be2a8f192d81d60a3cf94a8f976eb7720962db90a"
      "fba3335a7ea747184e852b32dc21dfc72bb69072fc40d496d29411c871b4127d514eaa3952eea2006386a96b4ffb9da5"
      "05875770a8ecd5a44453f36c530b2d68e196ac4930af4a6eda5bf69745f0835086c3ac098e214aa15c05c41de4fdd9a4"
      "6b6ebb132e4c1eba23441c2680cf7f80e09e575b45a7ef3a693b6da773d3e50632eece56ecc93041a6aa06acb8059920"
      "cac44167739d24d95960b64366a487518ce0f7c16c9ccac652d5eeaf6fdb52",
      "000b011900d903821db4164e4abe3a2bee0c7024ac1f342a5b12eb6881549c89f45573055627820209fc31fab95d2edd"
      "27532d50b025d69e3526bc555433b34e8bdb3377b661002b2c42470653b5b14560623874fb1a920d09082573243951ac"
      "0206b25760dc411dc237c56c8eea600fa324361145f43ed82b52bea63f7f7bf597e300a61793a2fe24116dbac41f7e5f"
      "bce0e74d49f96f62db32b0ad1a010cd7ff1141234963a4a088b0f238abad9da1c0f31637ac9747947a4120e913d28513"
      "ae7f789ab07717fd696a82bbec0b506caec523b5d5be78647f8a2958e88765",
  };
  for (const char* hex : packets) {
    SCOPED_TRACE(std::string(hex).substr(0, 24));
    fskencode::Encoder fskEnc;
    const auto sent = fskEnc.GetCmdData(hex);
    ASSERT_FALSE(sent.empty());
    const auto heard = testline::padded(
        testline::line(sent, 44100.0 / 16000, 0, 0, 1.0, std::numeric_limits<double>::infinity()), 300, 300);
    const auto got = sim::decodeOvrinCommand(heard, key);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->line, sim::OvrinLine::Fsk1200);
    EXPECT_EQ(BinToHex(got->packet), hex);
  }
}

}  // namespace
}  // namespace lumo::ovrin
