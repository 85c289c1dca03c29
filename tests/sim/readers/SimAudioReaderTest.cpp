/*
 * Sends bytes through the simulated headset jack and checks that the far side gets the same bytes.
 * The link cases turn their numbers into LinkConditions and send random packets first from reader
 * to phone, then from phone to reader. The line code test moves the phone's command generator and
 * the simulated reader forward by hand, one audio block at a time, over one jack. The last test
 * runs the lumo-modem program as a child process and passes WAV and text files between its runs,
 * so it is skipped unless LUMO_BIN_DIR is set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/audio/HeadsetJack.h"
#include "platform/core/Paths.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "sim/readers/ModemLab.h"
#include "sim/readers/SimAudioReader.h"
#include "support/LumoTest.h"

namespace lumo::sim {
namespace {

class SimAudioReaderTest : public lumo::testing::LumoTest {};

struct LinkCase {
  double rate;
  double snr;
  double drift;
  double dc;
  double readerClock = 0;  // the reader's own clock error
};

class LinkTest : public SimAudioReaderTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, RandomPacketsCrossTheJackBothWays) {
  const LinkCase& p = GetParam();
  LinkConditions c;
  c.bitRate = p.rate;
  c.snrDb = p.snr;
  c.drift = p.drift;
  c.dcOffset = p.dc;
  c.readerClock = p.readerClock;
  c.packets = 8;
  c.packetBytes = 24;
  // The seed follows from the bit rate, 2000 giving 2017, so a case repeats from run to run and
  // cases at one rate share a seed.
  c.seed = static_cast<uint64_t>(p.rate) + 17;
  const LinkResult reply = runReplyLink(c);
  EXPECT_EQ(reply.correct, reply.sent) << "reader to phone";
  const LinkResult command = runCommandLink(c);
  EXPECT_EQ(command.correct, command.sent) << "phone to reader";
}

// The five cases with a fifth number leave drift and DC offset at 0 and use 1e9 dB, in effect no
// noise, so a failure there points at the reader's clock error alone.
INSTANTIATE_TEST_SUITE_P(Jack, LinkTest,
                         ::testing::Values(LinkCase{2000, 1e9, 0, 0}, LinkCase{2000, 25, 0.02, 1500},
                                           LinkCase{4000, 25, -0.02, 1500}, LinkCase{4000, 25, 0.02, -1500},
                                           LinkCase{7350, 30, 0.02, 1500}, LinkCase{7350, 30, -0.02, -1500},
                                           LinkCase{2000, 1e9, 0, 0, 0.02}, LinkCase{4000, 1e9, 0, 0, -0.02},
                                           LinkCase{7350, 1e9, 0, 0, 0.01}, LinkCase{7350, 1e9, 0, 0, 0.02},
                                           LinkCase{7350, 1e9, 0, 0, -0.02}));

// The reader decodes every line code of the phone's modulator through the jack.
TEST_F(SimAudioReaderTest, EveryCommandLineCode) {
  const struct {
    const char* name;
    double rate;
    int mode;
    CommandLineCode code;
  } cases[] = {{"symbols", 11025, 0, CommandLineCode::Symbol11025},
               {"square symbols", 11025, 1, CommandLineCode::Symbol11025},
               {"fsk2", 3000, 2, CommandLineCode::Fsk},
               {"fsk3", 3000, 3, CommandLineCode::Fsk},
               {"fsk4", 3000, 4, CommandLineCode::Fsk}};
  const std::vector<uint8_t> command = {0x00, 0x01, 0xA5, 0x5A, 0xFF, 0x3C};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimAudioReader::Config config;
    config.command.code = c.code;
    config.command.fskMode = c.mode;
    SimAudioReader reader(config);
    platform::VirtualHeadsetJack jack;
    // The jack takes the reader by address, so the reader is declared first and outlives it.
    jack.connect(&reader);
    jack.setToReader({0.5, 35, 300});
    jack.setDrift(0.01);
    rivar::AE1_CommandGenerator g;
    g.setAudioCallbackCode(3);
    g.setCmdOutputFrequency(c.rate);
    std::vector<uint8_t> out(512 * 4);
    std::vector<int16_t> mic(512);
    platform::AudioBufferList list;
    list.count = 1;
    // 512 * 4 = 2048 bytes hold 512 frames of two 16-bit samples. The list points into out, so out
    // must not be resized after this.
    list.buffers[0] = platform::AudioBuffer{2, static_cast<uint32_t>(out.size()), out.data()};
    // The generator fills out before playback hands it to the jack; in the other order each block
    // would play the previous one's sound.
    const auto cycles = [&](int n) {
      for (int i = 0; i < n; ++i) {
        jack.capture(mic.data(), 512);
        g.playerCallbackHandler(512, &list);
        jack.playback(out.data(), 512);
      }
    };
    cycles(4);
    g.GenerateTone_Command_wavLength_Mode(command, 64 * static_cast<int>(command.size()), c.mode);
    // The whole command has to pass within these 12 * 512 = 6144 frames.
    cycles(12);
    // Comparing with a list of one command also fails on a repeated or a spurious command.
    EXPECT_EQ(reader.receivedCommands(), std::vector<std::vector<uint8_t>>{command});
  }
}

// lumo-modem decodes what it wrote (when the tool has been built beside the tests).
TEST_F(SimAudioReaderTest, ModemToolDecodesItsOwnFiles) {
  const char* bin = std::getenv("LUMO_BIN_DIR");
  // This comes before the path is built, because a std::string must not be made from a null
  // pointer.
  if (bin == nullptr) GTEST_SKIP() << "LUMO_BIN_DIR not set";
  const std::string tool = std::string(bin) + "/lumo-modem";
  const std::string dir = platform::Paths::tmp();
  const std::string out = dir + "/decoded.txt";
  const struct {
    const char* write;
    const char* read;
    const char* hex;
  } cases[] = {
      {"modulate --rate 4000 --code 4 --tone 1000,0.2",
       "demodulate --line manchester --rate 4000 --tone 1000,0.2", "0000000001A5FF0012"},
      {"modulate --rate 11025 --mode 1", "demodulate --line symbol", "A5A5FF00"},
      {"modulate --mode 3", "demodulate --line fsk --mode 3", "0102FE"},
      {"reply --rate 7350", "demodulate --rate 4000,7350", "15030001020355"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write);
    const std::string wav = dir + "/tool.wav";
    ASSERT_EQ(std::system((tool + " " + c.write + " -o " + wav + " " + c.hex).c_str()), 0);
    ASSERT_EQ(std::system((tool + " " + c.read + " " + wav + " > " + out).c_str()), 0);
    std::ifstream in(out);
    std::string line;
    // Only the first output line counts. If the tool printed nothing, line stays empty and the
    // comparison fails.
    std::getline(in, line);
    EXPECT_EQ(line, c.hex);
  }
  EXPECT_NE(std::system((tool + " modulate -o " + dir + "/x.wav NOTHEX 2>/dev/null").c_str()), 0);

  // A reply longer than the decoder's packet limit is reported, not printed cut.
  const std::string longHex(2 * 3000, 'A');
  const std::string wav = dir + "/long.wav";
  ASSERT_EQ(std::system((tool + " reply -o " + wav + " " + longHex).c_str()), 0);
  // Both output streams go to the file, so the message is found whichever one carries it. Writing
  // the long reply succeeded above; only decoding it may fail.
  EXPECT_NE(std::system((tool + " demodulate " + wav + " > " + out + " 2>&1").c_str()), 0);
  std::ifstream in(out);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("a reply of 3000 bytes is longer than the decoder's limit of 2047 bytes"), std::string::npos)
      << said;
}

}  // namespace
}  // namespace lumo::sim
