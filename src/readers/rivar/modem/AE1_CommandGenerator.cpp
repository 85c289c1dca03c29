/*
 * Turns command bytes into interleaved stereo 16-bit waveforms and plays them, or tones or
 * silence, one render cycle at a time. A command is written into whichever of the two wav_ buffers
 * is not selected, then isUseWavResult1_ is flipped; the render side pins the buffer it reads, and
 * writers wait for that pin before touching a buffer. The play position lives in
 * totalPlayedPackage_ across cycles and goes back to 0 through isNeedToResetPacket_.
 * audioCallbackCode_ picks the handler, and the handlers differ in which flags they obey and which
 * channels they fill. The scheme expects one controlling thread and one render thread.
 */
#include "readers/rivar/modem/AE1_CommandGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>

namespace lumo::rivar {

namespace {

// Doubles each frame into a left and a right sample, so {0, kMin} becomes {0, 0, kMin, kMin}.
template <size_t N>
constexpr std::array<int16_t, 2 * N> stereo(const std::array<int16_t, N>& frames) {
  std::array<int16_t, 2 * N> out{};
  for (size_t i = 0; i < N; ++i) out[2 * i] = out[2 * i + 1] = frames[i];
  return out;
}

template <size_t N>
constexpr std::array<int16_t, N> run(int16_t v) {
  std::array<int16_t, N> out{};
  for (auto& x : out) x = v;
  return out;
}

constexpr int16_t kMax = 32767;
constexpr int16_t kMin = -32768;
constexpr int16_t kSquareHigh = 32760;
constexpr int16_t kSquareLow = -32760;
// Waveforms longer than this (about three minutes of stereo audio) are refused.
constexpr int64_t kMaxWaveSamples = 16 * 1024 * 1024;

// Only values above zero give the high level: 0 becomes -32760, not silence. Callers must
// therefore handle a missing sample before they come here.
inline int16_t squareOf(double v) {
  return v > 0 ? kSquareHigh : kSquareLow;
}

// Sine value at frame f, counted at 44100 frames per second and cut toward zero. At 11025 Hz,
// frame 1 is a quarter period in and gives 32760.
inline int16_t toneSample(double frequency, int64_t f) {
  return static_cast<int16_t>(static_cast<int>(
      std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(f) / 44100.0) * 32760.0));
}

// An output frame is four bytes, left sample then right sample, high byte first to match the
// big-endian output format. -32760 is 0x8008 and is stored as 0x80, 0x08.
inline void putLeft(uint8_t* out, int i, int16_t v) {
  out[4 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  out[4 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
}
inline void putRight(uint8_t* out, int i, int16_t v) {
  out[4 * i + 2] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  out[4 * i + 3] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
}
inline void putBoth(uint8_t* out, int i, int16_t v) {
  putLeft(out, i, v);
  putRight(out, i, v);
}
inline void zeroFrame(uint8_t* out, int i) {
  std::memset(out + 4 * i, 0, 4);
}

// The output bytes of a render cycle and how many frames fit.
struct Output {
  uint8_t* bytes = nullptr;
  int frames = 0;
};

// Limits the cycle to what the buffer can hold: 1024 bytes take 256 frames even if 512 are asked
// for. A missing buffer or a count of zero or less gives 0 frames, on which the handlers return at
// once.
Output outputOf(platform::AudioBufferList* io, int frames) {
  if (io == nullptr || io->count == 0 || io->buffers[0].data == nullptr || frames <= 0) return {};
  const int fit = static_cast<int>(io->buffers[0].byteSize / 4);
  return {static_cast<uint8_t*>(io->buffers[0].data), std::min(frames, fit)};
}

}  // namespace

// Symbols of four frames, which last 1/11025 s at 44100 frames per second. node01 and node10 hold
// a whole sine period, starting downward and upward; node00 and node11 hold half a period, below
// and above zero, where 23170 is the full level times the sine of 45 degrees. The _s tables are
// the same shapes as flat levels.
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node01_11025 = stereo<4>({0, kMin, 0, kMax});
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node10_11025 = stereo<4>({0, kMax, 0, kMin});
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node00_11025 = stereo<4>({0, -23170, kMin, -23170});
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node11_11025 = stereo<4>({0, 23170, kMax, 23170});
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node01_11025_s =
    stereo<4>({kMin, kMin, kMax, kMax});
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node10_11025_s =
    stereo<4>({kMax, kMax, kMin, kMin});
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node00_11025_s =
    stereo<4>({kMin, kMin, kMin, kMin});
const AE1_CommandGenerator::Symbol8 AE1_CommandGenerator::node11_11025_s =
    stereo<4>({kMax, kMax, kMax, kMax});
// One period per symbol, with the frequency set by the number of frames: 44100 / 4 = 11025, 44100
// / 6 = 7350, 44100 / 8 = 5512.5. The arrays hold two samples per frame, and copySymbol counts
// samples.
const std::array<int16_t, 8> AE1_CommandGenerator::fsk_11025_symbol = stereo<4>({0, kMin, 0, kMax});
const std::array<int16_t, 12> AE1_CommandGenerator::fsk_7350_symbol =
    stereo<6>({0, -28416, -28416, 0, 28160, 28160});
const std::array<int16_t, 16> AE1_CommandGenerator::fsk_5512_symbol =
    stereo<8>({0, -23296, kMin, -23296, 0, 23040, kMax, 23048});
// 24 frames, 44100 / 24 = 1837.5 Hz: low in frames 1 to 11, high in 13 to 23, with zeros at 0 and
// 12.
const std::array<int16_t, 48> AE1_CommandGenerator::fsk_1837_symbol = [] {
  std::array<int16_t, 24> f = run<24>(kMax);
  f[0] = 0;
  for (int i = 1; i <= 11; ++i) f[i] = kMin;
  f[12] = 0;
  return stereo<24>(f);
}();
// 36 frames, 44100 / 36 = 1225 Hz: a zero, 17 low frames, then 18 high ones.
const std::array<int16_t, 72> AE1_CommandGenerator::fsk_1225_symbol = [] {
  std::array<int16_t, 36> f = run<36>(kMax);
  f[0] = 0;
  for (int i = 1; i <= 17; ++i) f[i] = kMin;
  return stereo<36>(f);
}();

AE1_CommandGenerator::AE1_CommandGenerator() = default;

AE1_CommandGenerator::~AE1_CommandGenerator() {
  // Clear waits for a cycle that has a buffer pinned, so the samples are not freed while it reads
  // them.
  Clear();
}

// Writes the value without leading zeros, lowest bit first, each new digit going in front: 5 gives
// "1", "01", "101". Zero and negative values give an empty string.
std::string AE1_CommandGenerator::decimalToBinary(int value) {
  std::string out;
  for (unsigned v = value > 0 ? static_cast<unsigned>(value) : 0u; v != 0; v >>= 1)
    out.insert(out.begin(), (v & 1u) ? '1' : '0');
  return out;
}

// ---------------------------------------------------------------------------------------------
// Selection

void AE1_CommandGenerator::GenerateTone_Command_wavLength(std::span<const uint8_t> data, int length) {
  GenerateTone_Command_wavLength_Mode(data, length, 0);
}

void AE1_CommandGenerator::GenerateTone_Command_wavLength_Mode(std::span<const uint8_t> data, int length,
                                                               int mode) {
  // The render side plays silence until the new command is wholly in place: a cycle that ran in
  // between would otherwise play the previous waveform from its start (another reader's command,
  // after a hand-over) in front of this one.
  // A prefix tone that has not finished stays on: it plays again, from its start, before this
  // command.
  isPlayZero_.store(true);
  isPlayFrequencyAndNonCmd_.store(false);
  // A refused command leaves isPlayZero_ set, so the generator stays silent instead of going back
  // to the previous waveform.
  if (!loadWaveform(data, length, mode)) return;
  // Raised before the silence ends, so that the first audible cycle starts at frame 0; silent
  // cycles may have moved the position on.
  isNeedToResetPacket_.store(true);
  isPlayZero_.store(false);
}

// Builds the waveform for `data` in the buffer that is not selected and then selects it. Returns
// false, with both buffers untouched, when there is no data or the length is not positive or too
// large.
bool AE1_CommandGenerator::loadWaveform(std::span<const uint8_t> data, int length, int mode) {
  if (data.empty() || length <= 0) return false;
  const int64_t bytes = static_cast<int64_t>(data.size());
  // L counts samples, two per frame. Modes 2 to 4 replace the caller's length with the longest a
  // byte can take, eight times the longer symbol: 8 * 12 = 96, 8 * 16 = 128, 8 * 72 = 576. Shorter
  // symbols leave zeros at the end: in mode 2 the byte 0x0F takes 4 * 8 + 4 * 12 = 80 samples and
  // 16 stay silent.
  int64_t L = length;
  if (mode == 4)
    L = bytes * 576;
  else if (mode == 3)
    L = bytes * 128;
  else if (mode == 2)
    L = bytes * 96;
  if (L > kMaxWaveSamples) return false;
  // Scratch of L + 10 samples; bits that would run past it are cut (the caller's length is the
  // length of the waveform it asked for).
  std::vector<int16_t> scratch(static_cast<size_t>(L) + 10, 0);
  const Scratch s{scratch.data(), static_cast<int>(scratch.size())};
  // WriteBit_11025 picks a symbol from the one before it, so without this reset the waveform would
  // depend on the previous command.
  prevState_[0] = prevState_[1] = 0;
  int position = 0;
  for (uint8_t byte : data) position = WriteByte(s, position, byte, mode);

  // isUseWavResult1_ true means that wav_[0] is being played, so wav_[1] is the one to fill. It
  // may still be pinned by a cycle that began before the last flip, hence the wait.
  const int target = isUseWavResult1_.load() ? 1 : 0;
  waitUntilUnpinned(target);
  wav_[target].assign(scratch.begin(), scratch.begin() + L);
  // Flipped only after the samples are complete, because from here on the next cycle may pin this
  // buffer.
  isUseWavResult1_.store(target == 0);
  return true;
}

void AE1_CommandGenerator::GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength(
    double f, double t, std::span<const uint8_t> data, int length) {
  GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength_Mode(f, t, data, length, 0);
}

void AE1_CommandGenerator::GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength_Mode(
    double f, double t, std::span<const uint8_t> data, int length, int mode) {
  // Silence while the command is put in place, then the tone and the command from their start.
  // Without data the tone is set up all the same and the generator stays silent.
  isPlayZero_.store(true);
  isPlayFrequencyAndNonCmd_.store(false);
  freqRate_Prefix_.store(f);
  freqPlayTimeInSecond_Prefix_.store(t);
  freqRate2_.store(0);
  freqPlayTimeInSecond2_.store(0);
  isPlayPrefixFreq_.store(true);
  isNeedToResetPacket_.store(true);
  GenerateTone_Command_wavLength_Mode(data, length, mode);
}

// Plays one tone of f Hz for t seconds without a command. The tone is heard through C04, C05 and
// C06; C01 and C03 do not look at isPlayFrequencyAndNonCmd_. The silence flag is dropped last,
// after the values a cycle needs are in place.
void AE1_CommandGenerator::GenerateTone_Frequency_playTimeInSecond(double f, double t) {
  freqRate_Prefix_.store(0);
  freqPlayTimeInSecond_Prefix_.store(0);
  freqRate2_.store(f);
  freqPlayTimeInSecond2_.store(t);
  isPlayPrefixFreq_.store(false);
  isPlayFrequencyAndNonCmd_.store(true);
  isNeedToResetPacket_.store(true);
  isPlayZero_.store(false);
}

// Plays f1 for t1 seconds, then f2 for t2 seconds. C04 and C06 play both tones, while C05 ignores
// the prefix flag and plays just the second.
void AE1_CommandGenerator::GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(double f1,
                                                                                                 double t1,
                                                                                                 double f2,
                                                                                                 double t2) {
  freqRate_Prefix_.store(f1);
  freqPlayTimeInSecond_Prefix_.store(t1);
  freqRate2_.store(f2);
  freqPlayTimeInSecond2_.store(t2);
  isPlayPrefixFreq_.store(true);
  isPlayFrequencyAndNonCmd_.store(true);
  isNeedToResetPacket_.store(true);
  isPlayZero_.store(false);
}

// Of the handlers, C01 alone reads this flag. Loading a command does not clear it, so the tone
// goes on beside later commands until GenerateTone_PlayZero.
void AE1_CommandGenerator::GenerateTone_PlayNonStopPowerFreq() {
  isPlayZero_.store(false);
  isPlayFrequencyAndNonCmd_.store(false);
  isPlayNonStopPowerFreq_.store(true);
}

// Silence is asked for first, so that later cycles do not play from tones or buffers that are
// being taken away below.
void AE1_CommandGenerator::GenerateTone_PlayZero() {
  isPlayZero_.store(true);
  isPlayFrequencyAndNonCmd_.store(false);
  isPlayPrefixFreq_.store(false);
  isPlayNonStopPowerFreq_.store(false);
  freqRate_Prefix_.store(0);
  freqPlayTimeInSecond_Prefix_.store(0);
  freqRate2_.store(0);
  freqPlayTimeInSecond2_.store(0);
  Clear();
}

void AE1_CommandGenerator::Clear() {
  // Empty the buffer the render side is not reading, point the render side at it, then empty the
  // other one once the render side has let go of it.
  const int idle = isUseWavResult1_.load() ? 1 : 0;
  waitUntilUnpinned(idle);
  // Swapping with an empty vector gives the memory back, which clear() is not bound to do.
  std::vector<int16_t>().swap(wav_[idle]);
  isUseWavResult1_.store(idle == 0);
  waitUntilUnpinned(1 - idle);
  std::vector<int16_t>().swap(wav_[1 - idle]);
  isUseWavResult1_.store(true);
  isNeedToResetPacket_.store(false);
}

// Spins until no cycle holds this buffer. Callers first make sure that the buffer is not the
// selected one; otherwise new cycles could keep pinning it and the wait might not end.
void AE1_CommandGenerator::waitUntilUnpinned(int index) const {
  while (pinned_.load() == index) std::this_thread::yield();
}

void AE1_CommandGenerator::replaceBuffer(int index, std::vector<int16_t> samples) {
  // The buffer being played is first taken from the render side, which plays the other one for
  // the moment, so that no cycle reads it while it is replaced.
  const bool playing = (isUseWavResult1_.load() ? 0 : 1) == index;
  // For index 0 this selects wav_[1] and the last line selects wav_[0] again. The play position is
  // left alone, so playback carries on inside the new samples.
  if (playing) isUseWavResult1_.store(index != 0);
  waitUntilUnpinned(index);
  wav_[index] = std::move(samples);
  if (playing) isUseWavResult1_.store(index == 0);
}

// `length` is in samples, not frames, and a negative one empties the buffer; a length that cuts
// nothing changes nothing. The kept part is copied and swapped in, since shrinking in place would
// alter a vector that a cycle may be reading.
void AE1_CommandGenerator::cutBuffer(int index, int length) {
  const size_t kept = static_cast<size_t>(std::max(length, 0));
  if (kept >= wav_[index].size()) return;
  replaceBuffer(index, std::vector<int16_t>(wav_[index].begin(), wav_[index].begin() + static_cast<std::ptrdiff_t>(kept)));
}

// ---------------------------------------------------------------------------------------------
// Writers

int AE1_CommandGenerator::WriteByte(const Scratch& s, int current, uint8_t byte, int mode) {
  // Bits go out highest first: 0xA0 is sent as 1, 0, 1, 0, 0, 0, 0, 0. Modes from 2 up use the FSK
  // symbols whatever the output frequency; below that, a frequency within 1 Hz of 11025 takes the
  // symbol tables and any other the computed square wave. The returned position is in frames for
  // WriteBit and in samples for the other two writers, so it has to go back to the same kind of
  // writer.
  const double f = cmdOutputFrequency_.load();
  for (int bit = 7; bit >= 0; --bit) {
    const bool one = (byte >> bit) & 1;
    if (mode >= 2)
      current = WriteBit_FSK(s, current, one, mode);
    else if (f > 11024.0 && f < 11026.0)
      current = WriteBit_11025(s, current, one, mode);
    else
      current = WriteBit(s, current, one);
  }
  return current;
}

// Writes one bit as a clock on the left channel, high then low, and data on the right: the
// opposite of the clock for a one, equal to it for a zero. `current` and the returned end are
// frames.
int AE1_CommandGenerator::WriteBit(const Scratch& s, int current, bool one) {
  const double f = cmdOutputFrequency_.load();
  // A zero, negative, NaN or infinite frequency writes nothing and keeps the position, which
  // leaves the waveform all zeros.
  if (!(f > 0) || !std::isfinite(f)) return current;
  // The end is worked out from the bit's number, not by adding a rounded bit length, so rounding
  // does not pile up. At 4000 Hz a bit lasts 11.025 frames: bits end at 11, 22 and 33, and the
  // fortieth at 441, where steps of 11 would give 440.
  const double nd = std::ceil(static_cast<double>(current) * f / 44100.0);
  // This limit and the one on endd keep the casts to int in range; converting a larger double
  // would be undefined.
  if (nd > 1e9) return current;
  const int n = static_cast<int>(nd);
  const float product = static_cast<float>((n + 1) * 44100.0);
  const double endd = static_cast<double>(product) / f;
  if (endd > 1e9) return current;
  const int end = static_cast<int>(endd);
  const int mid = current + (end - current) / 2;
  // Frames beyond the scratch are dropped while the position still advances, so a too-short length
  // cuts the end of the command.
  const auto put = [&s](int frame, int16_t clock, int16_t data) {
    const int64_t i = 2 * static_cast<int64_t>(frame);
    if (i >= 0 && i + 1 < s.capacity) {
      s.data[i] = clock;
      s.data[i + 1] = data;
    }
  };
  for (int frame = current; frame < mid; ++frame) put(frame, kMax, one ? kMin : kMax);
  for (int frame = mid; frame < end; ++frame) put(frame, kMin, one ? kMax : kMin);
  return end;
}

// An unchanged bit is sent as a whole period (types 0 and 1), a changed bit as half a period
// (types 2 and 3). The wave stays continuous because types 1 and 2 end below zero, so the next
// symbol must start upward, and types 0 and 3 end above it, so the next starts downward. From the
// reset state the bits 1, 1, 0, 0 give types 2, 1, 3, 0.
int AE1_CommandGenerator::WriteBit_11025(const Scratch& s, int current, bool one, int mode) {
  const int p = prevState_[0];
  const int st = prevState_[1];
  const bool same = (one ? 1 : 0) == p;
  const bool risesFirst = st == 1 || st == 2;
  const int type = same ? (risesFirst ? 1 : 0) : (risesFirst ? 3 : 2);
  const int next = WriteSymbol_11025(s, current, type, mode);
  prevState_[0] = one ? 1 : 0;
  prevState_[1] = static_cast<uint8_t>(type);
  return next;
}

// Samples outside the scratch are skipped, but the full count is still added, so later symbols
// keep their place.
int AE1_CommandGenerator::copySymbol(const Scratch& s, int current, const int16_t* symbol, int count) {
  for (int k = 0; k < count; ++k) {
    const int64_t i = static_cast<int64_t>(current) + k;
    if (i >= 0 && i < s.capacity) s.data[i] = symbol[k];
  }
  return current + count;
}

int AE1_CommandGenerator::WriteSymbol_11025(const Scratch& s, int current, int symbolType, int mode) {
  static const Symbol8* const kSine[4] = {&node01_11025, &node10_11025, &node00_11025, &node11_11025};
  static const Symbol8* const kSquare[4] = {&node01_11025_s, &node10_11025_s, &node00_11025_s,
                                            &node11_11025_s};
  // Mode 0 uses the sine tables and other modes that get here the flat ones. The mask keeps the
  // index within the four entries.
  const Symbol8& table = *(mode == 0 ? kSine : kSquare)[symbolType & 3];
  return copySymbol(s, current, table.data(), 8);
}

int AE1_CommandGenerator::WriteBit_FSK(const Scratch& s, int current, bool one, int mode) {
  return WriteSymbol_FSK(s, current, one ? 1 : 0, mode);
}

// A bit is told by the length of its period, in frames for one and zero: 6 and 4 in mode 2, 8 and
// 4 in mode 3, 36 and 24 otherwise. Modes above 4 share the last pair, but loadWaveform leaves
// them the caller's length.
int AE1_CommandGenerator::WriteSymbol_FSK(const Scratch& s, int current, int symbolType, int mode) {
  if (mode == 2) {
    return symbolType == 1 ? copySymbol(s, current, fsk_7350_symbol.data(), 12)
                           : copySymbol(s, current, fsk_11025_symbol.data(), 8);
  }
  if (mode == 3) {
    return symbolType == 1 ? copySymbol(s, current, fsk_5512_symbol.data(), 16)
                           : copySymbol(s, current, fsk_11025_symbol.data(), 8);
  }
  return symbolType == 1 ? copySymbol(s, current, fsk_1225_symbol.data(), 72)
                         : copySymbol(s, current, fsk_1837_symbol.data(), 48);
}

// ---------------------------------------------------------------------------------------------
// Render side

AE1_CommandGenerator::Pinned AE1_CommandGenerator::pinWaveform() {
  int index;
  for (;;) {
    index = isUseWavResult1_.load() ? 0 : 1;
    // The pin is announced first and the selection read again afterwards. If a writer flipped it
    // in between, it may already have passed its wait and be changing this buffer, so the loop
    // pins the other one instead.
    pinned_.store(index);
    if ((isUseWavResult1_.load() ? 0 : 1) == index) break;
  }
  return {wav_[index].data(), static_cast<int>(wav_[index].size())};
}

void AE1_CommandGenerator::unpinWaveform() {
  pinned_.store(-1);
}

bool AE1_CommandGenerator::restartIfNeeded() {
  // The exchange takes the request and clears it in one step, so a request raised by the control
  // side just afterwards is kept for the next cycle.
  if (isNeedToResetPacket_.exchange(false)) {
    totalPlayedPackage_.store(0);
    return true;
  }
  return false;
}

namespace {

// Position bookkeeping of one render cycle: frame i of the cycle plays frame f = i + base.
struct Cursor {
  int64_t base;
  int64_t frame(int i) {
    int64_t f = i + base;
    // 2 * f + 1 is the sample index. Past a thousand million the count starts over from the place
    // within the cycle, which keeps the position within the int it is stored in.
    if (2 * f + 1 > 1000000000) {
      base = 0;
      f = i;
    }
    return f;
  }
  // The next frame of the cycle starts again from frame 0.
  void restartAfter(int i) { base = -static_cast<int64_t>(i) - 1; }
};

// Compares sample indexes, 88200 per second. For 0.01 s the limit is 882: frame 440 gives 881 and
// still plays, frame 441 gives 883 and does not, so 441 frames are heard. A time of 0 plays
// nothing.
inline bool toneRunning(int64_t f, double seconds) {
  return static_cast<double>(2 * f + 1) < seconds * 44100.0 * 2.0;
}

inline int16_t sampleAt(const int16_t* wav, int length, int64_t f, bool* present) {
  // Takes the right-channel sample of the frame, which in WriteBit's waveforms is the data and not
  // the clock. `present` tells a stored zero from the end of the waveform, a difference that
  // squareOf would lose.
  const int64_t index = 2 * f + 1;
  *present = length > 0 && index < length && index >= 0;
  return *present ? wav[index] : 0;
}

}  // namespace

// A code without a handler leaves the output buffer as it came.
void AE1_CommandGenerator::playerCallbackHandler(int frames, platform::AudioBufferList* ioData) {
  if (frames <= 0) return;
  switch (audioCallbackCode_.load()) {
    case 1:
      playerCallbackHandler_C01(frames, ioData);
      break;
    case 3:
      playerCallbackHandler_C03(frames, ioData);
      break;
    case 4:
      playerCallbackHandler_C04(frames, ioData);
      break;
    case 5:
      playerCallbackHandler_C05(frames, ioData);
      break;
    case 6:
      playerCallbackHandler_C06(frames, ioData);
      break;
    default:
      break;
  }
}

namespace {
// Silence at the start of a cycle: zero every frame; very long silences restart the count.
void zeroCycle(uint8_t* out, int frames, std::atomic<int>& total) {
  std::memset(out, 0, static_cast<size_t>(frames) * 4);
  if (total.load() > 10000) total.store(0);
}

// A whole cycle of silence while the generator is asked to play zeros; true when it was played.
bool playSilenceCycle(uint8_t* out, int frames, const std::atomic<bool>& playZero, std::atomic<int>& total) {
  if (!playZero.load()) return false;
  zeroCycle(out, frames, total);
  // Silence moves the position on as well, so whatever plays next relies on isNeedToResetPacket_
  // to begin at frame 0.
  total.fetch_add(frames);
  return true;
}
}  // namespace

// Command on the left channel as a two-level wave, and the 5000 Hz power tone, when switched on,
// on the right. Prefix and timed tones are not played here.
void AE1_CommandGenerator::playerCallbackHandler_C01(int frames, platform::AudioBufferList* ioData) {
  const Output o = outputOf(ioData, frames);
  if (o.frames <= 0) return;
  if (playSilenceCycle(o.bytes, o.frames, isPlayZero_, totalPlayedPackage_)) return;
  if (isPlayNonStopPowerFreq_.load()) {
    for (int n = 0; n < o.frames; ++n) {
      if (isPlayZero_.load())
        zeroFrame(o.bytes, n);
      else
        putRight(o.bytes, n, squareOf(toneSample(5000.0, n)));
    }
  }
  restartIfNeeded();
  const Pinned w = pinWaveform();
  Cursor c{totalPlayedPackage_.load()};
  for (int i = 0; i < o.frames; ++i) {
    const int64_t f = c.frame(i);
    // Checked again for each frame because the control side can ask for silence while the cycle
    // runs.
    if (isPlayZero_.load()) {
      zeroFrame(o.bytes, i);
      continue;
    }
    bool present;
    const int16_t v = sampleAt(w.data, w.length, f, &present);
    putLeft(o.bytes, i, present ? squareOf(v) : int16_t{0});
  }
  unpinWaveform();
  // base + frames is the frame that follows this cycle, and the next cycle takes it as its base.
  totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
}

// Plays the stored samples unchanged on both channels, without tones. Past the end of the waveform
// sampleAt gives 0, so `present` needs no check. Silence is looked at once, at the start, and a
// request made during the cycle takes hold in the next one.
void AE1_CommandGenerator::playerCallbackHandler_C03(int frames, platform::AudioBufferList* ioData) {
  const Output o = outputOf(ioData, frames);
  if (o.frames <= 0) return;
  if (playSilenceCycle(o.bytes, o.frames, isPlayZero_, totalPlayedPackage_)) return;
  restartIfNeeded();
  const Pinned w = pinWaveform();
  Cursor c{totalPlayedPackage_.load()};
  for (int i = 0; i < o.frames; ++i) {
    bool present;
    putBoth(o.bytes, i, sampleAt(w.data, w.length, c.frame(i), &present));
  }
  unpinWaveform();
  totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
}

// Plays either two timed tones in a row or a prefix tone followed by the command, on both
// channels. Tones are squared, while command samples keep their stored levels.
void AE1_CommandGenerator::playerCallbackHandler_C04(int frames, platform::AudioBufferList* ioData) {
  const Output o = outputOf(ioData, frames);
  if (o.frames <= 0) return;
  if (isPlayZero_.load()) zeroCycle(o.bytes, o.frames, totalPlayedPackage_);

  if (isPlayFrequencyAndNonCmd_.load()) {
    restartIfNeeded();
    Cursor c{totalPlayedPackage_.load()};
    for (int i = 0; i < o.frames; ++i) {
      const int64_t f = c.frame(i);
      if (isPlayPrefixFreq_.load()) {
        if (toneRunning(f, freqPlayTimeInSecond_Prefix_.load())) {
          putBoth(o.bytes, i, squareOf(toneSample(freqRate_Prefix_.load(), f)));
        } else {
          isPlayPrefixFreq_.store(false);
          // The next tone starts at its own frame 0 on the following frame. If the prefix ends at
          // i = 99 in a cycle of 512, base becomes -100, frame 100 plays f = 0 and the stored
          // position is 412.
          c.restartAfter(i);
        }
        continue;
      }
      if (toneRunning(f, freqPlayTimeInSecond2_.load()))
        putBoth(o.bytes, i, squareOf(toneSample(freqRate2_.load(), f)));
      else
        zeroFrame(o.bytes, i);
    }
    totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
    return;
  }

  restartIfNeeded();
  const Pinned w = pinWaveform();
  Cursor c{totalPlayedPackage_.load()};
  for (int i = 0; i < o.frames; ++i) {
    if (isPlayZero_.load()) {
      // The pin has to be dropped on this early way out too, or the control side would wait for
      // the buffer until another cycle released it. The position is not stored, so this cycle does
      // not count.
      unpinWaveform();
      return;
    }
    const int64_t f = c.frame(i);
    if (isPlayPrefixFreq_.load()) {
      if (toneRunning(f, freqPlayTimeInSecond_Prefix_.load())) {
        putBoth(o.bytes, i, squareOf(toneSample(freqRate_Prefix_.load(), f)));
      } else {
        // Cleared once the tone has run its time, so the prefix is heard once and the command
        // follows from its first frame.
        isPlayPrefixFreq_.store(false);
        c.restartAfter(i);
      }
      continue;
    }
    bool present;
    putBoth(o.bytes, i, sampleAt(w.data, w.length, f, &present));
  }
  unpinWaveform();
  totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
}

// Plays the second tone or the command on both channels, each as a two-level wave. The prefix tone
// is not played here.
void AE1_CommandGenerator::playerCallbackHandler_C05(int frames, platform::AudioBufferList* ioData) {
  const Output o = outputOf(ioData, frames);
  if (o.frames <= 0) return;
  if (playSilenceCycle(o.bytes, o.frames, isPlayZero_, totalPlayedPackage_)) return;
  if (isPlayFrequencyAndNonCmd_.load()) {
    restartIfNeeded();
    Cursor c{totalPlayedPackage_.load()};
    for (int i = 0; i < o.frames; ++i) {
      const int64_t f = c.frame(i);
      if (toneRunning(f, freqPlayTimeInSecond2_.load()))
        putBoth(o.bytes, i, squareOf(toneSample(freqRate2_.load(), f)));
      else
        zeroFrame(o.bytes, i);
    }
    totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
    return;
  }
  restartIfNeeded();
  const Pinned w = pinWaveform();
  Cursor c{totalPlayedPackage_.load()};
  for (int i = 0; i < o.frames; ++i) {
    if (isPlayZero_.load()) {
      unpinWaveform();
      return;
    }
    bool present;
    const int16_t v = sampleAt(w.data, w.length, c.frame(i), &present);
    // Without this test the end of the waveform would come out as a steady -32760 instead of
    // silence, because squareOf turns 0 into the low level.
    if (present)
      putBoth(o.bytes, i, squareOf(v));
    else
      zeroFrame(o.bytes, i);
  }
  unpinWaveform();
  totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
}

// Keeps the channels apart: tones go to the right as plain sine values, the command goes to the
// left as a two-level wave, and the other channel is zero. A prefix tone is played before the
// second tone but not before a command.
void AE1_CommandGenerator::playerCallbackHandler_C06(int frames, platform::AudioBufferList* ioData) {
  const Output o = outputOf(ioData, frames);
  if (o.frames <= 0) return;
  if (playSilenceCycle(o.bytes, o.frames, isPlayZero_, totalPlayedPackage_)) return;
  if (isPlayFrequencyAndNonCmd_.load()) {
    restartIfNeeded();
    Cursor c{totalPlayedPackage_.load()};
    for (int i = 0; i < o.frames; ++i) {
      const int64_t f = c.frame(i);
      if (isPlayPrefixFreq_.load()) {
        if (toneRunning(f, freqPlayTimeInSecond_Prefix_.load())) {
          putLeft(o.bytes, i, 0);
          putRight(o.bytes, i, toneSample(freqRate_Prefix_.load(), f));
        } else {
          isPlayPrefixFreq_.store(false);
          c.restartAfter(i);
        }
        continue;
      }
      putLeft(o.bytes, i, 0);
      putRight(o.bytes, i,
               toneRunning(f, freqPlayTimeInSecond2_.load()) ? toneSample(freqRate2_.load(), f) : int16_t{0});
    }
    totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
    return;
  }
  restartIfNeeded();
  const Pinned w = pinWaveform();
  Cursor c{totalPlayedPackage_.load()};
  for (int i = 0; i < o.frames; ++i) {
    const int64_t f = c.frame(i);
    bool present;
    const int16_t v = sampleAt(w.data, w.length, f, &present);
    // Both cases write zeros and go on through the cycle, so the pin is released and the position
    // stored at the end as usual.
    if (isPlayZero_.load() || !present) {
      zeroFrame(o.bytes, i);
      continue;
    }
    putLeft(o.bytes, i, squareOf(v));
    putRight(o.bytes, i, 0);
  }
  unpinWaveform();
  totalPlayedPackage_.store(static_cast<int>(c.base + o.frames));
}

}  // namespace lumo::rivar
