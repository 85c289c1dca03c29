#include "readers/ruiyu/PoseeyCalibration.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "readers/ruiyu/PoseeyRing.h"

namespace lumo::ruiyu {

namespace {

constexpr int16_t kToneLevel = 32767;
constexpr int32_t kCaliLoud = 1500;
constexpr uint32_t kCaliBlock = 128;
constexpr uint32_t kKeyWithParity = 0x15B;

int32_t magnitude(int16_t x) {
  return x < 0 ? -static_cast<int32_t>(x) : x;
}

// Sign runs of n samples; the first entry is the empty run before the first sample when
// `withEmpty`. A quiet stretch longer than `quietLimit` (0: never) empties the list.
std::vector<uint32_t> halfWaveList(const int16_t* s, uint32_t n, bool withEmpty, uint32_t quietLimit) {
  std::vector<uint32_t> list;
  if (withEmpty) list.push_back(0);
  uint32_t run = 0, quiet = 0;
  bool negative = n > 0 && s[0] < 0;
  for (uint32_t i = 0; i < n; ++i) {
    const bool neg = s[i] < 0;
    if (neg != negative) {
      list.push_back(run);
      run = 0;
      negative = neg;
    }
    ++run;
    quiet = magnitude(s[i]) < kCaliLoud ? quiet + 1 : 0;
    if (quietLimit != 0 && quiet > quietLimit) {
      list.clear();
      quiet = 0;
    }
  }
  return list;
}

// State 0: a run of more than 5 loud samples starts the reply block.
void waitForSignal(ComCaliState& st) {
  while (const int16_t* s = ring::peek(st, kCaliBlock)) {
    uint32_t run = 0;
    for (uint32_t i = 0; i < kCaliBlock; ++i) {
      run = magnitude(s[i]) > kCaliLoud ? run + 1 : 0;
      if (run > 5) {
        st.readCount += i + 1 - run;
        st.state = 1;
        return;
      }
    }
    st.readCount += kCaliBlock;
    if (st.readCount >= st.searchLimit) {
      st.giveUp = true;
      st.attempts = 3;
      return;
    }
  }
}

// State 1: is this a reply block (enough transitions, few long runs, long enough)?
void checkBlock(ComCaliState& st) {
  const int16_t* s = ring::peek(st, st.blockLength);
  if (s == nullptr) return;
  uint32_t pos = 0, neg = 0, transitions = 0, longRuns = 0, quiet = 0, walked = 0;
  for (uint32_t i = 0; i < st.blockLength; ++i) {
    const int16_t x = s[i];
    if (x > kCaliLoud) {
      if (neg > 0) {
        ++transitions;
        longRuns += neg > st.N + 6;
        neg = 0;
      }
      ++pos;
      quiet = 0;
    } else if (x < -kCaliLoud) {
      if (pos > 0) {
        ++transitions;
        longRuns += pos > st.N + 6;
        pos = 0;
      }
      ++neg;
      quiet = 0;
    } else if (++quiet > st.quietEnd) {
      break;
    }
    walked = i + 1;
  }
  if (longRuns <= 2 && transitions >= 81 && walked >= st.minLoud) {
    st.blockEnd = st.readCount + walked;
    st.state = 2;
    ++st.attempts;
  } else {
    st.readCount += kCaliBlock;
    st.state = 0;
  }
}

// State 2: consecutive blocks of head cycles, then the start of a half-wave.
void caliHeadSearch(ComCaliState& st) {
  const uint32_t skip = st.rate == 16000 ? 32 : 0;
  while (st.readCount + kCaliBlock <= st.blockEnd) {
    // A block is examined only when the sign run after it is buffered too: a head found at the
    // end of a recorded block would otherwise be measured one block late.
    if (ring::unread(st) < kCaliBlock + skip + 29) return;
    const int16_t* s = ring::peek(st, kCaliBlock);
    if (s == nullptr) return;
    const auto list = halfWaveList(s, kCaliBlock, true, st.N);
    uint32_t run = 0;
    for (size_t i = 1; i + 1 < list.size();) {
      const uint32_t sum = list[i] + list[i + 1];
      if (sum > st.H - 6 && sum < st.H + 6) {
        ++run;
        i += 2;
      } else {
        run = 0;
        ++i;
      }
    }
    st.headBlocks = run >= st.headCycles ? st.headBlocks + 1 : 0;
    st.readCount += kCaliBlock;
    if (st.headBlocks >= st.headBlocksNeeded) {
      st.readCount += skip;
      const int16_t* next = ring::peek(st, 29);
      if (next == nullptr) return;
      uint32_t first = 1;
      while (first < 29 && (next[first] < 0) == (next[0] < 0)) ++first;
      if (first < 29) {
        // The counter stays: a later reply block of this calibration starts from it.
        st.readCount += first;
        st.state = 3;
        return;
      }
      st.headBlocks = 0;
    }
  }
  st.giveUp = true;
  st.attempts = 3;
}

// State 3: the first short half-wave is the first data bit.
void firstDataBit(ComCaliState& st) {
  if (st.blockEnd <= st.readCount) {
    st.state = 0;
    return;
  }
  const uint32_t n = st.blockEnd - st.readCount;
  const int16_t* s = ring::peek(st, std::min<uint32_t>(n, 5800));
  if (s == nullptr) return;
  const uint32_t len = std::min<uint32_t>(n, 5800);
  uint32_t start = 0, previousStart = 0, previousLen = 0;
  for (uint32_t i = 1; i <= len; ++i) {
    if (i < len && (s[i] < 0) == (s[i - 1] < 0)) continue;
    if (i == len) break;
    const uint32_t run = i - start;
    if (run < st.T) {
      st.backStep = 0;
      uint32_t at = start;
      if (start > 0 && (previousLen == st.T || previousLen == st.T + 1)) {
        st.backStep = st.T;
        at = previousStart;
      }
      st.drift = 0;
      st.replyLen = 0;
      st.readCount += at;
      st.state = 4;
      return;
    }
    previousStart = start;
    previousLen = run;
    start = i;
  }
  st.readCount += len;
  st.state = 0;
}

struct BitResult {
  int bit;
  uint32_t taken;
};

// The single-bit deciders of the key byte: `third` selects the third form.
BitResult singleBit(ComCaliState& st, const int16_t* s, bool third) {
  const auto list = halfWaveList(s, st.bitWindow, true, 0);
  const uint32_t a = list.size() > 1 ? list[1] : st.N;
  const uint32_t b = list.size() > 2 ? list[2] : st.N;
  const uint32_t c = list.size() > 3 ? list[3] : st.N;
  int bit = 0;
  const auto ia = static_cast<int32_t>(a);
  if (st.rate >= 32000) {
    if (a == st.N || a == st.N / 2) st.drift = 0;
    if (ia + st.drift > static_cast<int32_t>(st.T))
      bit = 0;
    else if (a < st.T || b < st.T)
      bit = b <= st.N - 2 ? 1 : 0;
  } else {
    if (third && (a == st.N || a == st.N / 2)) st.drift = 0;
    const int32_t s0 = ia + st.drift;
    if (s0 < static_cast<int32_t>(st.T)) {
      bit = 1;
    } else if (st.rate == 16000 && (a == st.T || a == st.T - 1)) {
      if (third) {
        bit = b > st.T ? 0 : (b < st.T ? 1 : (a < st.T ? 1 : 0));
      } else {
        int32_t v = static_cast<int32_t>(b) + ((b < 6 && c < 6) ? static_cast<int32_t>(c) : 0);
        v = st.drift + v - 8 + ia;
        bit = (v < 7 && v + static_cast<int32_t>(b) < 12) ? 1 : 0;
      }
    } else if (st.rate != 16000 && s0 == static_cast<int32_t>(st.T)) {
      bit = st.drift + ia < 3 ? 1 : (st.drift + ia < 4 ? (b < 3 ? 1 : 0) : 0);
    }
  }
  const uint32_t taken = bit ? a + b : a;
  st.drift += static_cast<int32_t>(taken) - static_cast<int32_t>(st.N);
  return {bit, taken};
}

// Nine bits from `offset` on; their value and the samples they took (0 when short of samples).
uint32_t readKey(ComCaliState& st, uint32_t offset, bool third, uint32_t* taken) {
  st.drift = 0;
  uint32_t value = 0, used = 0;
  for (int k = 0; k < 9; ++k) {
    const int16_t* s = ring::peek(st, st.bitWindow, offset + used);
    if (s == nullptr) {
      *taken = 0;
      return 0;
    }
    const BitResult r = singleBit(st, s, third);
    value |= static_cast<uint32_t>(r.bit) << k;
    used += std::max<uint32_t>(r.taken, 1);
  }
  *taken = used;
  return value;
}

// State 4: the key byte 0x5B (with its parity bit).
void keyByte(ComCaliState& st) {
  if (ring::peek(st, st.byteWindow + st.backStep) == nullptr) return;
  uint32_t taken = 0;
  uint32_t v = readKey(st, 0, false, &taken);
  uint32_t offset = 0;
  if (v != kKeyWithParity) v = readKey(st, 0, true, &taken);
  if (v != kKeyWithParity) {
    offset = st.backStep;
    v = readKey(st, offset, true, &taken);
  }
  if (v == kKeyWithParity && taken > 0) {
    st.reply[0] = 0x5B;
    st.replyLen = 1;
    st.state = 5;
    st.readCount += offset + taken;
  } else {
    st.readCount = std::max(st.readCount, st.blockEnd);
    st.state = 0;
  }
}

// One byte decider over the half-wave list; `invertAt` (or -1) flips the uncertain decision at
// that bit; false when it gives up. Records uncertain positions when `record`.
bool byteDecide(ComCaliState& st, const std::vector<uint32_t>& list, int form, int invertAt, bool record,
                uint32_t* value, uint32_t* taken) {
  uint32_t idx = 0, used = 0, v = 0;
  if (record) st.uncertainCount = 0;
  for (int k = 0; k < 9; ++k) {
    if (idx >= list.size()) return false;
    const uint32_t a = list[idx];
    const uint32_t b = idx + 1 < list.size() ? list[idx + 1] : st.N;
    const bool skipReset = st.skipNextReset;
    st.skipNextReset = false;
    if ((a == st.N && !skipReset) || a == st.N / 2) st.drift = 0;
    const auto s = static_cast<uint32_t>(static_cast<int32_t>(a) + st.drift);
    const bool wide = st.rate >= 32000;
    const uint32_t sHigh = wide ? st.T + 1 : st.T;
    const uint32_t bHigh = wide ? st.T + 1 : st.T;
    const uint32_t bLow = wide ? st.T - 1 : st.T;
    int bit;
    bool unsure = false;
    if (s > sHigh) {
      bit = 0;
    } else if (s < st.T - 1) {
      bit = 1;
    } else {
      unsure = true;
      bit = b > bHigh ? 0 : (b < bLow ? 1 : (a < st.T ? 1 : 0));
    }
    if (unsure && record && st.uncertainCount < 100)
      st.uncertain[st.uncertainCount++] = static_cast<uint32_t>(k);
    if (k == invertAt) bit ^= 1;
    // Below 32000 Hz a 1 longer than N + 2 is reconsidered: the first form keeps it only when a is
    // long yet short with the drift, and a 0 made of a short a spares the next bit the reset on
    // a = N; the third form always makes it a 0.
    if (bit == 1 && !wide && a + b > st.N + 2 && form != 2) {
      const auto ia = static_cast<int32_t>(a);
      const auto iT = static_cast<int32_t>(st.T);
      if (form == 3) {
        bit = 0;
      } else if (!(a > st.T && ia + st.drift < iT)) {
        bit = 0;
        if (a <= st.T && st.drift + ia - static_cast<int32_t>(st.N) < static_cast<int32_t>(b))
          st.skipNextReset = true;
      }
    }
    if (bit == 1 && form == 2 && a + b > st.N + (wide ? 4 : 1)) return false;
    v |= static_cast<uint32_t>(bit) << k;
    const uint32_t t = bit ? a + b : a;
    idx += bit ? 2 : 1;
    used += t;
    st.drift += static_cast<int32_t>(t) - static_cast<int32_t>(st.N);
  }
  *value = v;
  *taken = used;
  return true;
}

bool evenParity(uint32_t v) {
  return __builtin_popcount(v & 0x1FF) % 2 == 0;
}

// State 5: the data bytes; true when the reply is complete.
bool dataBytes(ComCaliState& st) {
  while (const int16_t* s = ring::peek(st, st.byteWindow)) {
    const auto list = halfWaveList(s, st.byteWindow, false, 0);
    st.driftSaved = st.drift;
    // Every reading of this byte starts from the same position, with the same skip of the reset.
    const bool skipSaved = st.skipNextReset;
    uint32_t first = 0, taken = 0;
    if (!byteDecide(st, list, 1, -1, true, &first, &taken)) {
      first = 0;
      taken = st.N * 9;
    }
    uint32_t chosen = first, chosenTaken = taken;
    if (!evenParity(first)) {
      bool found = false;
      const int32_t afterFirst = st.drift;
      const bool skipAfterFirst = st.skipNextReset;
      for (uint32_t u = 0; u < st.uncertainCount && !found; ++u) {
        st.drift = st.driftSaved;
        st.skipNextReset = skipSaved;
        uint32_t v = 0, t = 0;
        if (byteDecide(st, list, 2, static_cast<int>(st.uncertain[u]), false, &v, &t) && evenParity(v)) {
          chosen = v;
          chosenTaken = t;
          found = true;
        }
      }
      if (!found) {
        st.drift = st.driftSaved;
        st.skipNextReset = skipSaved;
        uint32_t v = 0, t = 0;
        if (byteDecide(st, list, 3, -1, false, &v, &t) && evenParity(v)) {
          chosen = v;
          chosenTaken = t;
        } else {
          st.drift = afterFirst;
          st.skipNextReset = skipAfterFirst;
        }
      }
    }
    st.readCount += std::max<uint32_t>(chosenTaken, 1);
    if (st.replyLen < sizeof(st.reply)) st.reply[st.replyLen++] = static_cast<uint8_t>(chosen & 0xFF);
    if ((st.replyLen > 4 && st.replyLen == static_cast<uint32_t>(st.reply[2]) + 4) || st.replyLen >= 14)
      return true;
  }
  return false;
}

}  // namespace

namespace {
// One cycle of the tone: 500 Hz at the 16000 Hz playback rate.
constexpr std::array<int16_t, 32> calibrate_data = [] {
  std::array<int16_t, 32> cycle{};
  for (size_t i = 0; i < cycle.size(); ++i) cycle[i] = i < 16 ? kToneLevel : -kToneLevel;
  return cycle;
}();
}  // namespace

uint32_t comcali_get_calidata(int16_t* out) {
  if (out == nullptr) return 0;
  for (uint32_t i = 0; i < kCalibrationToneSamples; ++i) out[i] = calibrate_data[i % calibrate_data.size()];
  return kCalibrationToneSamples;
}

int comcali_decode_init(ComCaliState* st, uint32_t size, uint32_t sampleRate) {
  if (st == nullptr || size == 0 || size > (1u << 22)) return -1;
  std::vector<int16_t> keep;
  keep.swap(st->ring);
  *st = ComCaliState{};
  const size_t samples = static_cast<size_t>(size) * 10;
  if (keep.size() == samples)
    st->ring.swap(keep);
  else
    st->ring.assign(samples, 0);
  struct Row {
    uint32_t T, N, H, cycles, blocks, length, loud, quiet, bit, byte, limit;
  };
  Row r{5, 4, 8, 5, 1, 960, 720, 25, 15, 50, 8000};
  st->rate = 8000;
  if (sampleRate == 44100) r = {15, 22, 44, 2, 2, 5280, 3960, 220, 45, 250, 44100}, st->rate = 44100;
  if (sampleRate == 32000) r = {11, 16, 32, 2, 2, 3840, 2880, 160, 55, 175, 32000}, st->rate = 32000;
  if (sampleRate == 16000) r = {6, 8, 16, 5, 1, 1920, 1440, 50, 30, 85, 16000}, st->rate = 16000;
  st->T = r.T;
  st->N = r.N;
  st->H = r.H;
  st->headCycles = r.cycles;
  st->headBlocksNeeded = r.blocks;
  st->blockLength = r.length;
  st->minLoud = r.loud;
  st->quietEnd = r.quiet;
  st->bitWindow = r.bit;
  st->byteWindow = r.byte;
  st->searchLimit = r.limit;
  // The band of the reply: a 0 is a half-wave of N samples, a 1 two of N/2.
  const double rate = sampleRate > 0 ? sampleRate : 8000.0;
  st->conditioner.configure(rate, rate / (2.0 * r.N), 1.6 * rate / r.N, true);
  return 0;
}

int comcali_decode(ComCaliState* st, const int16_t* samples, uint32_t count, uint8_t* verdict,
                   uint32_t* verdictLen) {
  if (st == nullptr || st->ring.empty()) return 0;
  // The third valid reply block is decoded like the others: the verdict waits until it has led
  // back to the search, to a give-up, or to complete and checked data (a key byte alone is no
  // answer: taking it as one would report an unchecked reply as valid).
  const auto decided = [st] { return st->attempts >= 3 && (st->giveUp || st->state == 0 || st->replyDone); };
  // The ring takes the regenerated wave, not the raw recording: on a real line noise, DC and hum
  // move the sign changes every half-wave is measured by, and valid replies were misread.
  if (!decided() && samples != nullptr && count > 0)
    ring::append(*st, st->conditioner.run(samples, count), count);
  for (int guard = 0; !decided() && guard < 10000; ++guard) {
    if (st->state == 0) waitForSignal(*st);
    bool again = false;
    using Step = void (*)(ComCaliState&);
    const Step steps[] = {&checkBlock, &caliHeadSearch, &firstDataBit, &keyByte};
    for (int k = 0; k < 4 && !again && !st->giveUp; ++k) {
      if (st->state != k + 1) continue;
      steps[k](*st);
      if (st->state == 0) again = true;
    }
    if (!again || st->attempts >= 3) break;
  }
  if (st->state == 5 && !st->replyDone && !st->giveUp && dataBytes(*st)) {
    if (!comcali_check_valid_data(st->reply, st->replyLen)) st->replyLen = 0;
    st->replyDone = true;
    st->attempts = 3;
  }
  if (!decided()) return 0;
  const uint8_t v = (st->giveUp || st->replyLen == 0) ? kCalibrationUnanswered : kCalibrationAnswered;
  if (verdict != nullptr) verdict[0] = v;
  if (verdictLen != nullptr) *verdictLen = 1;
  return 1;
}

void comcali_decode_close(ComCaliState* st) {
  if (st == nullptr) return;
  std::vector<int16_t>().swap(st->ring);
  st->readCount = st->writeCount = 0;
}

bool comcali_check_valid_data(const uint8_t* bytes, uint32_t len) {
  if (bytes == nullptr || len == 0) return false;
  uint8_t x = 0;
  uint32_t bb = 0;
  bool run = false;
  for (uint32_t i = 0; i < len; ++i) {
    x ^= bytes[i];
    bb = bytes[i] == 0xBB ? bb + 1 : 0;
    run = run || bb > 6;
  }
  return x == 1 || run;
}

}  // namespace lumo::ruiyu
