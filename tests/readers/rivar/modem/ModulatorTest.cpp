/*
 * Checks the samples the command generator builds and the frames its audio callback writes. A test
 * usually sets rate and callback code on a fresh generator, starts a command, tone or silence,
 * then inspects the waveform itself or lets render() run the callback into a byte buffer read back
 * with left() and right(). Waveforms are interleaved sample pairs, and lengths passed to the
 * generator count samples, so they are twice the frame count. Playback position lives in the
 * generator, so consecutive renders continue one another. The last test builds on one thread while
 * another renders.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using Samples = std::vector<int16_t>;

// Each pointer must have at least `each` readable samples behind it, because the pointers carry no
// length. With eight parts of 8 samples the result is 64 samples, which is 32 stereo frames.
Samples concat(std::initializer_list<const int16_t*> parts, size_t each) {
  Samples out;
  for (const int16_t* p : parts) out.insert(out.end(), p, p + each);
  return out;
}

// Renders `frames` frames with the generator's current callback code into big-endian bytes.
std::vector<uint8_t> render(AE1_CommandGenerator& g, int frames, uint8_t fill = 0xEE) {
  // Four bytes per frame: two channels of 16 bits. The fill byte makes untouched output visible,
  // since a frame the callback skips reads back as 0xEEEE.
  std::vector<uint8_t> out(static_cast<size_t>(frames) * 4, fill);
  platform::AudioBufferList list;
  list.count = 1;
  list.buffers[0] = platform::AudioBuffer{2, static_cast<uint32_t>(out.size()), out.data()};
  g.playerCallbackHandler(frames, &list);
  return out;
}

// The high byte comes first. The shift is done in int, and the cast brings back the sign: bytes 80
// 00 give 32768 and then -32768.
int16_t left(const std::vector<uint8_t>& b, int i) {
  return static_cast<int16_t>(b[4 * i] << 8 | b[4 * i + 1]);
}
int16_t right(const std::vector<uint8_t>& b, int i) {
  return static_cast<int16_t>(b[4 * i + 2] << 8 | b[4 * i + 3]);
}

class ModulatorTest : public testing::LumoTest {};

// ---- Symbol cases: the waveform bytes for one byte from a fresh start.
struct SymbolCase {
  const char* name;
  double rate;
  int mode;
  uint8_t byte;
  Samples expected;
};

using G = AE1_CommandGenerator;

// In the 11025 cases the table for a bit depends on the bit before it, and a fresh start counts as
// a preceding 0. A 1 takes node00 after a 0 and node10 after a 1; a 0 takes node11 after a 1 and
// node01 after a 0. So A5 (10100101) gives 00, 11, 00, 11, 01, 00, 11, 00.
std::vector<SymbolCase> symbolCases() {
  const auto zeros = [](size_t n) { return Samples(n, 0); };
  // Modes 2 to 4 pick a symbol by the bit alone, and a 1 takes longer than a 0. The counts are
  // samples: in mode 2 a 1 is 12 samples (6 frames) and a 0 is 8 (4 frames).
  auto fsk = [](std::initializer_list<int> bits, int mode) {
    Samples s;
    for (int b : bits) {
      const int16_t* p;
      size_t n;
      if (mode == 2) {
        p = b ? G::fsk_7350_symbol.data() : G::fsk_11025_symbol.data();
        n = b ? 12 : 8;
      } else if (mode == 3) {
        p = b ? G::fsk_5512_symbol.data() : G::fsk_11025_symbol.data();
        n = b ? 16 : 8;
      } else {
        p = b ? G::fsk_1225_symbol.data() : G::fsk_1837_symbol.data();
        n = b ? 72 : 48;
      }
      s.insert(s.end(), p, p + n);
    }
    return s;
  };
  // The expected buffer has room for eight of the longer symbol whatever the bits are, and the
  // unused end is zero. For A5 in mode 2 that is 4 * 12 + 4 * 8 = 80 samples, padded to 8 * 12 =
  // 96.
  auto pad = [](Samples s, size_t n) {
    s.resize(n, 0);
    return s;
  };
  const std::initializer_list<int> a5 = {1, 0, 1, 0, 0, 1, 0, 1};
  return {
      {"A5_11025_sine", 11025, 0, 0xA5,
       concat(
           {G::node00_11025.data(), G::node11_11025.data(), G::node00_11025.data(), G::node11_11025.data(),
            G::node01_11025.data(), G::node00_11025.data(), G::node11_11025.data(), G::node00_11025.data()},
           8)},
      {"A5_11025_square", 11025, 1, 0xA5,
       concat({G::node00_11025_s.data(), G::node11_11025_s.data(), G::node00_11025_s.data(),
               G::node11_11025_s.data(), G::node01_11025_s.data(), G::node00_11025_s.data(),
               G::node11_11025_s.data(), G::node00_11025_s.data()},
              8)},
      {"00_11025", 11025, 0, 0x00,
       concat(
           {G::node01_11025.data(), G::node01_11025.data(), G::node01_11025.data(), G::node01_11025.data(),
            G::node01_11025.data(), G::node01_11025.data(), G::node01_11025.data(), G::node01_11025.data()},
           8)},
      {"FF_11025", 11025, 0, 0xFF,
       concat(
           {G::node00_11025.data(), G::node10_11025.data(), G::node10_11025.data(), G::node10_11025.data(),
            G::node10_11025.data(), G::node10_11025.data(), G::node10_11025.data(), G::node10_11025.data()},
           8)},
      {"A5_fsk2", 3000, 2, 0xA5, pad(fsk(a5, 2), 96)},
      {"A5_fsk3", 3000, 3, 0xA5, pad(fsk(a5, 3), 128)},
      {"A5_fsk4", 3000, 4, 0xA5, pad(fsk(a5, 4), 576)},
      {"00_fsk3", 3000, 3, 0x00, pad(fsk({0, 0, 0, 0, 0, 0, 0, 0}, 3), 128)},
      {"FF_fsk4", 3000, 4, 0xFF, fsk({1, 1, 1, 1, 1, 1, 1, 1}, 4)},
      {"00_fsk4_zero_tail", 3000, 4, 0x00,
       [&] {
         // Eight 0 bits of 48 samples make 384, and eight 1 bits would need 576, so 192 zeros must
         // follow. The tail is written out here instead of going through pad(), which pins both
         // numbers.
         Samples s = fsk({0, 0, 0, 0, 0, 0, 0, 0}, 4);
         EXPECT_EQ(s.size(), 384u);
         Samples z = zeros(192);
         s.insert(s.end(), z.begin(), z.end());
         return s;
       }()},
  };
}

// GoogleTest finds this overload by argument type and prints the case name in failure messages;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const SymbolCase& c, std::ostream* os) {
  *os << c.name;
}

class SymbolTest : public ModulatorTest, public ::testing::WithParamInterface<SymbolCase> {};

TEST_P(SymbolTest, WaveformMatchesTheSymbolTables) {
  const SymbolCase& c = GetParam();
  AE1_CommandGenerator g;
  g.setCmdOutputFrequency(c.rate);
  const std::vector<uint8_t> data = {c.byte};
  // The length is for one byte at the case's rate: 64 samples at 11025, 234 at 3000. The expected
  // sizes of modes 2 to 4 do not follow it; mode 4 yields 576 samples here.
  g.GenerateTone_Command_wavLength_Mode(data, 2 * static_cast<int>(44100.0 / c.rate * 8), c.mode);
  EXPECT_EQ(g.currentWaveform(), c.expected);
  EXPECT_FALSE(g.isPlayZero());
  EXPECT_TRUE(g.isNeedToResetPacket());
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so new
// entries in symbolCases() must keep to that.
INSTANTIATE_TEST_SUITE_P(Modulator, SymbolTest, ::testing::ValuesIn(symbolCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The symbol cases take their expected samples from these same tables and would not notice a
// changed table, so some entries are pinned as literals. Even indexes are left samples: index 10
// is frame 5.
TEST_F(ModulatorTest, SymbolTablesKeepTheirExactValues) {
  EXPECT_EQ(G::fsk_5512_symbol[10], 23040);
  EXPECT_EQ(G::fsk_5512_symbol[14], 23048);
  EXPECT_EQ(G::fsk_7350_symbol[8], 28160);
  EXPECT_EQ(G::fsk_7350_symbol[2], -28416);
  EXPECT_EQ(G::fsk_1837_symbol[24], 0);       // frame 12
  EXPECT_EQ(G::fsk_1225_symbol[34], -32768);  // frame 17
  EXPECT_EQ(G::fsk_1225_symbol[36], 32767);   // frame 18: no zero frame in the middle
}

// ---- Manchester timing at 3000 bit/s: 0xA5 bit ends, clock falls and data levels.
TEST_F(ModulatorTest, ManchesterA5At3000) {
  AE1_CommandGenerator g;
  const std::vector<uint8_t> data = {0xA5};
  // No rate is set, so this also pins the default timing as that of 3000 bit/s.
  g.GenerateTone_Command_wavLength(data, 2 * static_cast<int>(44100.0 / 3000 * 8));
  const Samples& w = g.currentWaveform();
  ASSERT_EQ(w.size(), 2u * 117);
  // A bit lasts 14.7 frames, and each end is the running total rounded down: 14.7 gives 14, 29.4
  // gives 29, 44.1 gives 44. Bits are therefore 14 or 15 frames long and the rounding error does
  // not add up.
  const int ends[] = {14, 29, 44, 58, 73, 88, 102, 117};
  // The clock falls at the midpoint between the rounded bit ends, again rounded down: (14 + 29) /
  // 2 gives 21. Taking half of the exact times would give 22.05, so 22, which is not what is
  // expected.
  const int falls[] = {7, 21, 36, 51, 65, 80, 95, 109};
  const int bits[] = {1, 0, 1, 0, 0, 1, 0, 1};
  int start = 0;
  for (int k = 0; k < 8; ++k) {
    for (int f = start; f < ends[k]; ++f) {
      const bool firstHalf = f < falls[k];
      EXPECT_EQ(w[2 * f], firstHalf ? 32767 : -32768) << "clock frame " << f;
      const int16_t data1 = firstHalf ? -32768 : 32767;  // a 1 bit: low then high
      // -1 - x swaps the two levels exactly: 32767 becomes -32768 and back. Plain negation would
      // turn -32768 into 32768, which int16_t cannot hold.
      EXPECT_EQ(w[2 * f + 1], bits[k] ? data1 : static_cast<int16_t>(-1 - data1)) << "data frame " << f;
    }
    start = ends[k];
  }
}

// ---- Every render handler renders the same waveform its own way.
struct HandlerCase {
  int code;
  // Expected (left, right) for a present waveform sample v; a right value below -32768 means "not written".
  int16_t (*left)(int16_t v);
  // Wider than a sample so that -40000 can serve as the \"not written\" mark without colliding
  // with a real value.
  int32_t (*right)(int16_t v);
};

// Zero counts as low, so a sine's first sample, which is 0, comes out as -32760.
int16_t sq(int16_t v) {
  return v > 0 ? 32760 : -32760;
}

TEST_F(ModulatorTest, EveryHandlerRendersTheWaveform) {
  const HandlerCase cases[] = {
      {1, [](int16_t v) { return sq(v); }, [](int16_t) { return int32_t{-40000}; }},
      {3, [](int16_t v) { return v; }, [](int16_t v) { return int32_t{v}; }},
      {4, [](int16_t v) { return v; }, [](int16_t v) { return int32_t{v}; }},
      {5, [](int16_t v) { return sq(v); }, [](int16_t v) { return int32_t{sq(v)}; }},
      {6, [](int16_t v) { return sq(v); }, [](int16_t) { return int32_t{0}; }},
  };
  const std::vector<uint8_t> data = {0xA5, 0x3C};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    AE1_CommandGenerator g;
    g.setAudioCallbackCode(c.code);
    g.GenerateTone_Command_wavLength(data, 2 * static_cast<int>(44100.0 / 3000 * 16));
    const Samples w = g.currentWaveform();
    const int frames = static_cast<int>(w.size() / 2);
    // Two cycles, the second longer than what is left: the rest of it is silent.
    auto first = render(g, 100);
    // The waveform has 470 samples, so 235 frames. The first cycle takes 100 of them and this one
    // asks for 235, which leaves 135 frames of signal and 100 of silence.
    auto second = render(g, frames);
    first.insert(first.end(), second.begin(), second.end());
    for (int f = 0; f < 100 + frames; ++f) {
      if (f < frames) {
        // The odd samples, the data half of the waveform, feed the output; codes 3 and 4 put them
        // on both channels. The clock half does not show up here.
        const int16_t v = w[2 * f + 1];
        ASSERT_EQ(left(first, f), c.left(v)) << f;
        if (c.right(v) >= -32768) {
          ASSERT_EQ(right(first, f), c.right(v)) << f;
        } else {
          ASSERT_EQ(right(first, f), static_cast<int16_t>(0xEEEE)) << f;
        }
      } else {
        ASSERT_EQ(left(first, f), 0) << f;
      }
    }
    // The counter runs on across cycles and includes the silent frames after the waveform's end.
    EXPECT_EQ(g.totalPlayedPackage(), 100 + frames);
  }
}

TEST_F(ModulatorTest, CallbackCodeTwoAndUnknownCodesNeverWrite) {
  for (int code : {2, 0, 7}) {
    AE1_CommandGenerator g;
    g.setAudioCallbackCode(code);
    // A tone is active, so the untouched buffer is due to the callback code and not to there being
    // nothing to play.
    g.GenerateTone_Frequency_playTimeInSecond(1000, 1);
    const auto out = render(g, 64);
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0xEE)) << code;
  }
}

TEST_F(ModulatorTest, SilenceZeroesTheCycleAndRestartsLongCounts) {
  for (int code : {1, 3, 4, 5, 6}) {
    SCOPED_TRACE(code);
    AE1_CommandGenerator g;
    g.setAudioCallbackCode(code);
    // Starts from a large count so that a restart can be told from counting on: 32 silent frames
    // must leave 32, not 20032.
    g.setTotalPlayedPackage(20000);
    const auto out = render(g, 32);
    EXPECT_EQ(out, std::vector<uint8_t>(128, 0));
    // Codes 1, 3, 5, 6 count the silent frames; code 4 does not.
    EXPECT_EQ(g.totalPlayedPackage(), code == 4 ? 0 : 32);
  }
}

TEST_F(ModulatorTest, PrefixToneThenWaveformFromItsFirstFrame) {
  // 44100 / 4000 * 8 is 88.2, so the command is 88 frames or 176 samples. Tone, one skipped frame
  // and command end at frame 189, well inside the 300 rendered.
  const int length = 2 * static_cast<int>(44100.0 / 4000 * 8);
  const double seconds = 100.0 / 44100.0;  // 100 frames of tone
  const std::vector<uint8_t> data = {0xF0}, earlier = {0x0F};
  const struct {
    const char* name;
    int framesOfEarlierCommand;  // 0: the tone comes with this command
  } cases[] = {{"tone with the command", 0},
               // A plain command sent while a prefix tone is unfinished: the tone plays again from
               // its start, then the new command.
               {"command after an unfinished tone", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AE1_CommandGenerator g;
    g.setAudioCallbackCode(4);
    g.setCmdOutputFrequency(4000);
    if (c.framesOfEarlierCommand > 0) {
      g.GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength(1000, seconds, earlier,
                                                                                length);
      render(g, c.framesOfEarlierCommand);
      g.GenerateTone_Command_wavLength(data, length);
    } else {
      g.GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength(1000, seconds, data, length);
    }
    const Samples w = g.currentWaveform();
    const auto out = render(g, 300);
    for (int f = 0; f < 100; ++f) {
      const double s = std::sin(2 * std::numbers::pi * 1000 * f / 44100.0) * 32760;
      // Code 4 sends the tone as a square wave. The sine is cut to an integer before its sign is
      // taken, so a value between 0 and 1 counts as low.
      ASSERT_EQ(left(out, f), sq(static_cast<int16_t>(static_cast<int>(s)))) << f;
    }
    EXPECT_EQ(left(out, 100),
              static_cast<int16_t>(0xEEEE));  // the frame at which the tone ran out is not written
    // The skipped frame must not use up a waveform frame, so output frame 101 carries waveform
    // frame 0.
    for (int f = 0; f < static_cast<int>(w.size() / 2); ++f) ASSERT_EQ(left(out, 101 + f), w[2 * f + 1]) << f;
    EXPECT_FALSE(g.isPlayPrefixFreq());
  }
}

// Code 6 puts tones on the right channel as a plain sine, unlike its commands, which go to the
// left as a square wave.
TEST_F(ModulatorTest, TwoTonesThenSilenceWithTheRightChannelOfCodeSix) {
  AE1_CommandGenerator g;
  g.setAudioCallbackCode(6);
  g.GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(1000, 50 / 44100.0, 5000,
                                                                          40 / 44100.0);
  const auto out = render(g, 200);
  for (int f = 0; f < 50; ++f)
    EXPECT_EQ(right(out, f),
              static_cast<int16_t>(std::sin(2 * std::numbers::pi * 1000 * f / 44100.0) * 32760));
  // The first tone covers frames 0 to 49 and frame 50 is the changeover, so the second starts at
  // 51 with its phase back at zero. Its 40 frames end at 90, and silence follows from 91.
  for (int f = 0; f < 40; ++f) {
    EXPECT_EQ(left(out, 51 + f), 0);
    EXPECT_EQ(right(out, 51 + f),
              static_cast<int16_t>(std::sin(2 * std::numbers::pi * 5000 * f / 44100.0) * 32760));
  }
  for (int f = 91; f < 200; ++f) EXPECT_EQ(right(out, f), 0);
}

// Code 1 leaves the right channel unwritten while it plays a command, but here that channel
// carries a 5000 Hz square wave.
TEST_F(ModulatorTest, PowerToneOnTheSecondChannelOfCodeOne) {
  AE1_CommandGenerator g;
  g.setAudioCallbackCode(1);
  g.GenerateTone_PlayNonStopPowerFreq();
  const auto out = render(g, 64);
  for (int n = 0; n < 64; ++n)
    EXPECT_EQ(right(out, n),
              sq(static_cast<int16_t>(std::sin(2 * std::numbers::pi * 5000 * n / 44100.0) * 32760)));
}

TEST_F(ModulatorTest, EmptyDataOrZeroLengthPlaysSilence) {
  const std::vector<uint8_t> none;
  const std::vector<uint8_t> one = {0x55};
  struct {
    const std::vector<uint8_t>* data;
    int length;
  } cases[] = {{&none, 100}, {&one, 0}, {&one, -5}};
  for (const auto& c : cases) {
    AE1_CommandGenerator g;
    // A tone is started first, so the checks show that a command with nothing to send also ends
    // what was playing.
    g.GenerateTone_Frequency_playTimeInSecond(1000, 1);
    g.GenerateTone_Command_wavLength(*c.data, c.length);
    EXPECT_TRUE(g.isPlayZero());
    EXPECT_FALSE(g.isPlayFrequencyAndNonCmd());
  }
  // With a prefix tone: the tone is set up all the same, and the generator stays silent.
  for (const auto& c : cases) {
    AE1_CommandGenerator g;
    g.setAudioCallbackCode(4);
    // This tone leaves settings behind that the next call has to replace, including the second
    // tone's rate and time, which must read 0 afterwards.
    g.GenerateTone_Frequency_playTimeInSecond(3000, 1);
    g.GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength(1000, 0.5, *c.data, c.length);
    EXPECT_TRUE(g.isPlayZero());
    EXPECT_FALSE(g.isPlayFrequencyAndNonCmd());
    EXPECT_TRUE(g.isPlayPrefixFreq());
    EXPECT_EQ(g.freqRate_Prefix(), 1000);
    EXPECT_EQ(g.freqPlayTimeInSecond_Prefix(), 0.5);
    EXPECT_EQ(g.freqRate2(), 0);
    EXPECT_EQ(g.freqPlayTimeInSecond2(), 0);
    EXPECT_TRUE(g.isNeedToResetPacket());
    EXPECT_EQ(render(g, 32), std::vector<uint8_t>(128, 0));
  }
}

TEST_F(ModulatorTest, AShortCallerLengthCutsTheWaveformInsteadOfOverrunning) {
  AE1_CommandGenerator g;
  const std::vector<uint8_t> data(40, 0xA5);
  // Forty bytes would need thousands of frames, while 20 samples are 10 frames, less than a single
  // bit. The caller's length wins.
  g.GenerateTone_Command_wavLength(data, 20);
  EXPECT_EQ(g.currentWaveform().size(), 20u);
}

// Buffers and lengths set from outside: the render side plays the buffer's samples up to the
// length, and never past the buffer.
TEST_F(ModulatorTest, SetBufferPlaysUpToItsLength) {
  // The left samples are 0 and the right ones are distinct, so the output shows which sample each
  // frame came from. Lengths count samples: 4 plays two frames, and 1000 is limited to the 8 that
  // exist.
  const Samples wave = {0, 100, 0, 200, 0, 300, 0, 400};
  const struct {
    int length;
    int framesPlayed;
  } cases[] = {{8, 4}, {4, 2}, {1000, 4}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    AE1_CommandGenerator g;
    g.setAudioCallbackCode(3);
    g.setIsPlayZero(false);
    g.setIsUseWavResult1(false);
    g.setWavResult2(wave);
    g.setWavResultLen2(c.length);
    const auto out = render(g, 6);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(left(out, f), f < c.framesPlayed ? wave[2 * f + 1] : 0) << f;
  }
}

// Two commands are built before the call, and afterwards both lengths must be 0 with the first
// buffer selected again. The reset flag is down here, whereas a built command leaves it raised.
TEST_F(ModulatorTest, PlayZeroClearsBothBuffers) {
  AE1_CommandGenerator g;
  const std::vector<uint8_t> data = {1, 2};
  g.GenerateTone_Command_wavLength(data, 200);
  g.GenerateTone_Command_wavLength(data, 200);
  g.GenerateTone_PlayZero();
  EXPECT_EQ(g.wavResultLen1(), 0);
  EXPECT_EQ(g.wavResultLen2(), 0);
  EXPECT_TRUE(g.isUseWavResult1());
  EXPECT_FALSE(g.isNeedToResetPacket());
}

// The digits have no leading zeros, and zero or a negative number gives an empty string, so a
// caller that needs a fixed width has to pad.
TEST_F(ModulatorTest, DecimalToBinary) {
  EXPECT_EQ(G::decimalToBinary(5), "101");
  EXPECT_EQ(G::decimalToBinary(1), "1");
  EXPECT_EQ(G::decimalToBinary(0), "");
  EXPECT_EQ(G::decimalToBinary(-3), "");
}

// A new waveform built while the render thread plays the old one: every rendered frame comes from
// one of the two waveforms, and nothing is read after it was freed (checked by the sanitizers).
TEST_F(ModulatorTest, BuildingWhileRenderingIsSafe) {
  AE1_CommandGenerator g;
  g.setAudioCallbackCode(3);
  g.setCmdOutputFrequency(11025);
  // At 11025 a bit takes 8 samples, so 64 bytes fill exactly 64 * 64 = 4096 samples.
  const std::vector<uint8_t> a(64, 0x00), b(64, 0xFF);
  g.GenerateTone_Command_wavLength(a, 64 * 64);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread renderer([&] {
    std::vector<uint8_t> out(256 * 4);
    platform::AudioBufferList list;
    list.count = 1;
    list.buffers[0] = platform::AudioBuffer{2, static_cast<uint32_t>(out.size()), out.data()};
    while (!stop.load()) {
      g.playerCallbackHandler(256, &list);
      for (int i = 0; i < 256; ++i) {
        const int16_t v = static_cast<int16_t>(out[4 * i] << 8 | out[4 * i + 1]);
        // These are the only levels accepted on the left channel, with 0 also covering silence.
        // Mismatches are counted here and asserted once after the thread has ended.
        if (v != 0 && v != 32767 && v != -32768 && v != 23170 && v != -23170) bad.fetch_add(1);
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    // The builds alternate between the two waveforms, and every fiftieth round also clears the
    // buffers while the renderer may be in the middle of a cycle.
    g.GenerateTone_Command_wavLength(i % 2 ? a : b, 64 * 64);
    if (i % 50 == 0) g.GenerateTone_PlayZero();
  }
  stop.store(true);
  // The thread uses the generator and the counters by reference, so it must end before they go out
  // of scope.
  renderer.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace lumo::rivar
