#include "readers/ruiyu/PoseeyModem.h"

#include <algorithm>
#include <cstring>

#include "readers/ruiyu/PoseeyRing.h"

namespace lumo::ruiyu {

// ---------------------------------------------------------------------------------------------
// Modulator

namespace {

constexpr int16_t kModemHigh = 32767;
constexpr int kSymbolSamples = 16;

// The modulator's symbols, 1 ms each at 16000 Hz: A (a 1 bit, the idle and preamble tone, one
// 1000 Hz cycle), B (a 0 bit, two 2000 Hz cycles) and silence.
enum Symbol { kSymbolA = 0, kSymbolB = 1, kSymbolSilent = 2 };
constexpr int16_t H = kModemHigh, L = -kModemHigh;
constexpr int16_t wave_data[3][kSymbolSamples] = {
    {H, H, H, H, H, H, H, H, L, L, L, L, L, L, L, L},
    {H, H, H, H, L, L, L, L, H, H, H, H, L, L, L, L},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

void putSymbol(int16_t*& out, Symbol symbol) {
  std::memcpy(out, wave_data[symbol], sizeof(wave_data[symbol]));
  out += kSymbolSamples;
}

}  // namespace

uint16_t audencode_encode_old(const uint8_t* frame, size_t n, int16_t* out) {
  // A longer frame would run past the caller's 10240-sample buffer, and a missing frame or buffer
  // would be read or written through a null pointer: refused, nothing written.
  if (n > kMaxCommandFrame || (n > 0 && frame == nullptr) || out == nullptr) return 0;
  int16_t* p = out;
  *p++ = 0;
  for (int i = 0; i < 32; ++i) putSymbol(p, kSymbolA);
  for (int i = 0; i < 4; ++i) {
    putSymbol(p, kSymbolB);
    putSymbol(p, kSymbolA);
  }
  for (int i = 0; i < 8; ++i) putSymbol(p, kSymbolA);
  for (size_t k = 0; k < n; ++k)
    for (int bit = 0; bit < 8; ++bit) putSymbol(p, (frame[k] >> bit) & 1 ? kSymbolA : kSymbolB);
  for (int i = 0; i < 20; ++i) putSymbol(p, kSymbolA);
  for (int i = 0; i < 20; ++i) putSymbol(p, kSymbolSilent);
  const uint32_t symbols = 88 + 8 * static_cast<uint32_t>(n);
  return static_cast<uint16_t>((1 + kSymbolSamples * symbols) & ~1u);
}

// ---------------------------------------------------------------------------------------------
// Demodulator

namespace {

constexpr uint32_t kLoudness = 1500;
constexpr uint32_t kHeadBlock = 128;
constexpr uint32_t kPeakStep = 200;
constexpr uint32_t kBadFrameSkip = 160;

bool inRange(uint32_t v, uint32_t lo, uint32_t hi) {
  return v >= lo && v <= hi;
}

enum class BlockKind { Neither, Head, High };

BlockKind auddecode_check_1khead(AudDecodeState& st, const int16_t* s) {
  uint32_t list[kHeadBlock + 1];
  uint32_t count = 0;
  uint32_t quiet = 0;
  for (uint32_t i = 0; i < kHeadBlock; ++i) {
    const int16_t x = s[i];
    if (x >= 0) {
      if (st.negRun > 0 || st.posRun == 0) {
        list[count++] = st.negRun;
        st.negRun = 0;
      }
      ++st.posRun;
    } else {
      if (st.posRun > 0 || st.negRun == 0) {
        list[count++] = st.posRun;
        st.posRun = 0;
      }
      ++st.negRun;
    }
    const uint32_t mag = static_cast<uint32_t>(x < 0 ? -static_cast<int32_t>(x) : x);
    quiet = mag < kLoudness ? quiet + 1 : 0;
    if (quiet > st.N) {
      count = 0;
      quiet = 0;
    }
  }
  uint32_t headRun = 0, highRun = 0;
  for (uint32_t i = 0; i < count; ++i) {
    headRun = inRange(list[i], st.headMin, st.headMax) ? headRun + 1 : 0;
    highRun = inRange(list[i], st.highMin, st.highMax) ? highRun + 1 : 0;
  }
  if (highRun >= st.highRunNeeded) return BlockKind::High;
  if (headRun >= st.headRunNeeded) return BlockKind::Head;
  return BlockKind::Neither;
}

// Loud enough to hold a tone: the sum of the block's magnitudes, shifted right by 6, above 1500.
bool auddecode_check_start(const int16_t* s) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kHeadBlock; ++i) sum += static_cast<uint32_t>(s[i] < 0 ? -s[i] : s[i]);
  return (sum >> 6) > kLoudness;
}

void auddecode_check_head_start(AudDecodeState& st) {
  for (;;) {
    const int16_t* s = ring::peek(st, kHeadBlock);
    if (s == nullptr) {
      if (st.headBlocks == 0) st.readCount = st.writeCount = 0;
      return;
    }
    if (!auddecode_check_start(s)) {
      st.readCount += kHeadBlock;
      continue;
    }
    switch (auddecode_check_1khead(st, s)) {
      case BlockKind::Head:
        st.highBlocks = 0;
        if (++st.headBlocks >= st.headBlocksNeeded) {
          st.posRun = st.negRun = 0;
          st.state = 1;
          st.headBlocks = st.highBlocks = 0;
          st.halfWaveCount = 0;
          st.shortRun = 0;
          return;
        }
        break;
      case BlockKind::High:
        if (++st.highBlocks >= st.highBlocksNeeded) {
          st.highBlocks = 0;
          if (st.cardRead) {
            // Signalled once for this call; the search goes on through what is buffered, so a
            // long hold tone never leaves the decoder behind the recording.
            st.readCount += kHeadBlock;
            st.headBlocks = st.highBlocks = 0;
            st.highTone = true;
            continue;
          }
        } else {
          st.headBlocks = 0;
        }
        break;
      case BlockKind::Neither:
        st.headBlocks = st.highBlocks = 0;
        break;
    }
    st.readCount += kHeadBlock;
  }
}

void addHalfWave(AudDecodeState& st, uint32_t length) {
  st.halfWaves[st.halfWaveCount++] = static_cast<uint8_t>(length);
  st.shortRun = length < st.T ? st.shortRun + 1 : 0;
}

void auddecode_get_peaks(AudDecodeState& st) {
  for (;;) {
    const int16_t* s = ring::peek(st, kPeakStep);
    if (s == nullptr) return;
    for (uint32_t i = 0; i < kPeakStep; ++i) {
      if (s[i] < 0) {
        if (st.posRun > 0) addHalfWave(st, st.posRun);
        st.posRun = 0;
        ++st.negRun;
      } else {
        if (st.negRun > 0) addHalfWave(st, st.negRun);
        st.negRun = 0;
        ++st.posRun;
      }
      // The closing high tone, a full table, or the line gone quiet (no crossing for four
      // low-tone half-waves) ends the collection: the regenerated wave stays flat in silence, so a
      // reply whose closing tone was lost would otherwise wait for the next sound to be decoded.
      const bool quiet = st.halfWaveCount > 0 && std::max(st.posRun, st.negRun) > 4 * st.N;
      if (st.halfWaveCount > 4095 || st.shortRun > 30 || quiet) {
        st.endedByHighTone = st.shortRun > 30 && st.halfWaveCount <= 4095;
        st.shortRun = 0;
        st.state = 4;
        st.readCount += i;
        return;
      }
    }
    st.readCount += kPeakStep;
  }
}

bool auddecode_get_data_start_peak(AudDecodeState& st) {
  const uint32_t n = st.halfWaveCount;
  uint32_t i = 2, run = 0;
  bool found = false;
  for (; i < n; ++i) {
    run = inRange(st.halfWaves[i], st.headMin, st.headMax) ? run + 1 : 0;
    if (run > 10) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  while (i < n && st.halfWaves[i] >= st.T) ++i;
  if (n - i < 50) return false;
  uint32_t j = i;
  while (j < n && st.halfWaves[j] < st.T) ++j;
  st.dataStart = (j - i) % 2 == 1 ? i - 1 : i;
  return true;
}

// Packs 9 bits, first into bit 0; false on odd parity.
bool auddecode_convert_bittobyte(const int bits[9], uint32_t* out) {
  uint32_t v = 0, ones = 0;
  for (int k = 0; k < 9; ++k) {
    v |= static_cast<uint32_t>(bits[k]) << k;
    ones += static_cast<uint32_t>(bits[k]);
  }
  *out = v;
  return ones % 2 == 0;
}

int auddecode_convert_pointtobit_new(const AudDecodeState& st, uint32_t a, uint32_t b) {
  return (a < st.T || b < st.T) ? 1 : 0;
}

int auddecode_convert_pointtobit_new2(const AudDecodeState& st, uint32_t a, uint32_t b) {
  if (a < st.T) return 1;
  if (b > st.T) return 0;
  return a + b < 2 * st.T ? 1 : 0;
}

// The third decider in its 44100 form (also used at 32000) and its 16000 and 8000 forms.
int auddecode_convert_pointtobit3_441k(AudDecodeState& st, uint32_t a, uint32_t b) {
  if (a == st.N || a == st.N / 2) st.drift = 0;
  const auto s = static_cast<uint32_t>(static_cast<int32_t>(a) + st.drift);  // compared unsigned
  int bit;
  if (st.rate >= 32000) {
    if (s > st.T + 1)
      bit = 0;
    else if (s < st.T - 1)
      bit = 1;
    else if (b > st.T + 1)
      bit = 0;
    else if (b < st.T - 1)
      bit = 1;
    else
      bit = a < st.T ? 1 : 0;
  } else {
    const uint32_t oneBelow = st.rate == 16000 ? st.T - 1 : st.T;
    if (s > st.T)
      bit = 0;
    else if (s < oneBelow)
      bit = 1;
    else if (b > st.T)
      bit = 0;
    else if (b < st.T)
      bit = 1;
    else
      bit = a < st.T ? 1 : 0;
    if (bit == 1 && a + b > st.N + 2) bit = 0;
  }
  st.drift += bit ? static_cast<int32_t>(a + b) - static_cast<int32_t>(st.N)
                  : static_cast<int32_t>(a) - static_cast<int32_t>(st.N);
  return bit;
}

int auddecode_convert_pointtobit(AudDecodeState& st, uint32_t a, uint32_t b) {
  if (a == st.N || a == st.N / 2) st.drift = 0;
  return a + b > st.C ? 0 : 1;
}

// Decodes bytes from the half-wave table; true when a frame (complete, or 151 bytes) is held.
// `shortOfData`: the table ended before the frame's length was reached.
bool auddecode_check_data(AudDecodeState& st, bool* shortOfData) {
  st.frameLen = 0;
  *shortOfData = false;
  if (!auddecode_get_data_start_peak(st)) return false;
  while (st.frameLen < kMaxReplyFrame) {
    // A byte needs its 18 half-waves inside the table: entries past the count are left from an
    // earlier reply (or past the table's end), and a byte read from them would be made up.
    if (st.dataStart + 18 > st.halfWaveCount) {
      *shortOfData = true;
      return false;
    }
    st.driftSaved = st.drift;
    const uint8_t* w = &st.halfWaves[st.dataStart];
    int bits[9];
    uint32_t value = 0, second = 0;
    auto run = [&](auto decide) {
      for (int k = 0; k < 9; ++k) bits[k] = decide(w[2 * k], w[2 * k + 1]);
      return auddecode_convert_bittobyte(bits, &value);
    };
    bool ok = run([&](uint32_t a, uint32_t b) { return auddecode_convert_pointtobit_new(st, a, b); });
    if (!ok) {
      ok = run([&](uint32_t a, uint32_t b) { return auddecode_convert_pointtobit_new2(st, a, b); });
      second = value;
    }
    if (!ok) ok = run([&](uint32_t a, uint32_t b) { return auddecode_convert_pointtobit3_441k(st, a, b); });
    if (!ok) {
      st.drift = st.driftSaved;
      ok = run([&](uint32_t a, uint32_t b) { return auddecode_convert_pointtobit(st, a, b); });
    }
    if (!ok) value = second;
    st.frame[st.frameLen++] = static_cast<uint8_t>(value & 0xFF);
    st.dataStart += 18;
    if (st.frameLen > 3 && st.frameLen == static_cast<uint32_t>(st.frame[2]) + 4) return true;
  }
  return true;  // 151 bytes without completion: the frame check decides
}

}  // namespace

int auddecode_decode_init(AudDecodeState* st, uint32_t size, uint32_t sampleRate) {
  if (st == nullptr) return -1;
  std::vector<int16_t> keep;
  keep.swap(st->ring);
  *st = AudDecodeState{};
  // A ring of no samples decodes nothing, and an outsized one would take memory without bound.
  if (size == 0 || size > (1u << 22)) return -1;
  const size_t samples = static_cast<size_t>(size) * 10;
  if (keep.size() == samples)
    st->ring.swap(keep);
  else
    st->ring.assign(samples, 0);
  st->rate = sampleRate;
  struct Row {
    uint32_t T, headMin, headMax, highMin, highMax, headRun, highRun, headBlocks, highBlocks, N, C;
  };
  Row r{3, 3, 6, 1, 3, 29, 13, 3, 2, 4, 11};
  if (sampleRate == 44100) r = {11, 11, 17, 5, 10, 6, 16, 9, 9, 14, 20};
  if (sampleRate == 32000) r = {11, 12, 20, 6, 11, 6, 5, 17, 10, 16, 23};
  if (sampleRate == 16000) r = {6, 6, 10, 3, 5, 14, 13, 8, 5, 8, 11};
  st->T = r.T;
  st->headMin = r.headMin;
  st->headMax = r.headMax;
  st->highMin = r.highMin;
  st->highMax = r.highMax;
  st->headRunNeeded = r.headRun;
  st->highRunNeeded = r.highRun;
  st->headBlocksNeeded = r.headBlocks;
  st->highBlocksNeeded = r.highBlocks;
  st->N = r.N;
  st->C = r.C;
  if (sampleRate != 44100 && sampleRate != 32000 && sampleRate != 16000) st->rate = 8000;
  // The band of the reply's tones: a low-tone half-wave is N samples, a high-tone one N/2.
  const double rate = sampleRate > 0 ? sampleRate : 8000.0;
  st->conditioner.configure(rate, rate / (2.0 * r.N), 1.6 * rate / r.N);
  return 0;
}

int auddecode_decode(AudDecodeState* st, const int16_t* samples, uint32_t count, uint8_t* out,
                     uint32_t* outLen) {
  // Closed (or never initialised): there is no ring to write into, and writing would crash.
  if (st == nullptr || st->ring.empty()) return 0;
  // The ring takes the recording regenerated as a square wave: half-waves measured on the raw
  // recording are moved by noise, DC and hum, and replies were misread (an earlier decision).
  if (samples != nullptr && count > 0) ring::append(*st, st->conditioner.run(samples, count), count);
  if (st->state == 0) {
    auddecode_check_head_start(*st);
    if (st->highTone) {
      st->highTone = false;
      return 2;
    }
  }
  if (st->state == 1) auddecode_get_peaks(*st);
  if (st->state == 4) {
    bool shortOfData = false;
    const bool held = auddecode_check_data(*st, &shortOfData);
    st->state = 0;
    if (!held && shortOfData && st->endedByHighTone) {
      // More than 30 short half-waves inside the data (a long run of 1 bits), not the closing
      // tone: the frame's length says more is to come, so the collection goes on.
      st->endedByHighTone = false;
      st->state = 1;
      auddecode_get_peaks(*st);
      if (st->state == 4) return auddecode_decode(st, nullptr, 0, out, outLen);
      return 0;
    }
    if (!held) {
      ++st->failures;
    } else if (auddecode_check_lrc(st->frame, st->frameLen) == 0) {
      if (out != nullptr) {
        std::memcpy(out, st->frame, st->frameLen);
        if (outLen != nullptr) *outLen = st->frameLen;
      }
      return 1;
    } else {
      // Never past what was written: the unread count would wrap and the next read run off the ring.
      st->readCount = std::min(st->writeCount, st->readCount + kBadFrameSkip);
      ++st->failures;
    }
  }
  if (st->cardRead && st->failures > 2) return 3;
  return 0;
}

void auddecode_decode_restart(AudDecodeState* st) {
  if (st != nullptr) st->state = 0;
}

void auddecode_decode_close(AudDecodeState* st) {
  if (st == nullptr) return;
  std::vector<int16_t>().swap(st->ring);
}

void auddecode_mgcardread_mark(AudDecodeState* st) {
  st->cardRead = true;
  st->failures = 0;
}

void auddecode_mgcardread_unmark(AudDecodeState* st) {
  st->cardRead = false;
  st->failures = 0;
}

uint16_t do_crc_table(const uint8_t* bytes, uint32_t len) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < len; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int k = 0; k < 8; ++k)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

int auddecode_check_lrc(const uint8_t* frame, uint32_t len) {
  // No bytes are no frame: their empty exclusive-or would pass them as valid (and none would be read
  // through).
  if (frame == nullptr || len == 0) return 1;
  // Bytes n-5 and n-4 exist only in a frame of 5 bytes or more (shorter, they would be read before it).
  if (len >= 5 && frame[len - 5] == 0x55 && frame[len - 4] == 0xAA && do_crc_table(frame, len - 1) != 0)
    return 1;
  uint8_t x = 0;
  for (uint32_t i = 0; i < len; ++i) x ^= frame[i];
  return x == 0 ? 0 : 1;
}

}  // namespace lumo::ruiyu
