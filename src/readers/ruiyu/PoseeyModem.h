#pragma once
// The two line codes of the RuiYu audio-jack reader.
//
// Phone to reader (`audencode_encode_old`): square-wave symbols of 16 samples at 16000 Hz, symbol
// A (one 1000 Hz cycle) for a 1 bit and the idle tone, symbol B (two 2000 Hz cycles) for a 0 bit:
// a preamble, the frame bytes least significant bit first, a tail of A and a stretch of silence.
//
// Reader to phone (`auddecode_decode`): one cycle per bit, a low-tone cycle (two half-waves of
// about N samples) for 0 and a high-tone cycle (two of about N/2) for 1; 9-bit bytes (8 data bits,
// least significant first, and an even-parity bit), after a run of head tone and before a closing
// high tone. The demodulator works on half-wave lengths; all of its state is in one
// AudDecodeState, so several demodulators may live side by side.
#include <cstdint>
#include <vector>

#include "readers/ruiyu/LineConditioner.h"

namespace lumo::ruiyu {

inline constexpr uint32_t kModemPlayRate = 16000;
inline constexpr size_t kMaxCommandFrame = 68;  // what the 10,240-sample command buffer holds
inline constexpr size_t kMaxReplyFrame = 151;

// Writes 1 + 16 x (88 + 8n) samples into `out` and returns 16 x (88 + 8n); a frame of more than
// kMaxCommandFrame bytes is refused (0, nothing written).
uint16_t audencode_encode_old(const uint8_t* frame, size_t n, int16_t* out);

struct AudDecodeState {
  // What the ring holds: the recording regenerated as a clean square wave.
  LineConditioner conditioner;
  // Sample ring.
  std::vector<int16_t> ring;
  uint32_t writeCount = 0;
  uint32_t readCount = 0;
  int16_t scratch[520] = {};
  // Decoder.
  int state = 0;
  uint32_t headBlocks = 0;
  uint32_t highBlocks = 0;
  uint32_t posRun = 0;
  uint32_t negRun = 0;
  uint8_t halfWaves[4096] = {};
  uint32_t halfWaveCount = 0;
  uint32_t shortRun = 0;
  bool endedByHighTone = false;  // the collection stopped at a run of short half-waves
  uint32_t dataStart = 0;
  int32_t drift = 0;
  int32_t driftSaved = 0;
  uint8_t frame[kMaxReplyFrame] = {};
  uint32_t frameLen = 0;
  bool cardRead = false;
  bool highTone = false;
  uint32_t failures = 0;
  // Per-rate constants.
  uint32_t rate = 44100;
  uint32_t T = 11, headMin = 11, headMax = 17, highMin = 5, highMax = 10;
  uint32_t headRunNeeded = 6, highRunNeeded = 16, headBlocksNeeded = 9, highBlocksNeeded = 9;
  uint32_t N = 14, C = 20;
};

// 0, or -1 when the ring cannot be had (size 0 or too large).
int auddecode_decode_init(AudDecodeState* st, uint32_t size, uint32_t sampleRate);
// 0 nothing yet, 1 a frame (copied to `out`, which must hold kMaxReplyFrame bytes; its length to
// `outLen`), 2 the reader's high tone in card-read mode, 3 more than two bad frames in card-read
// mode.
int auddecode_decode(AudDecodeState* st, const int16_t* samples, uint32_t count, uint8_t* out,
                     uint32_t* outLen);
void auddecode_decode_restart(AudDecodeState* st);
void auddecode_decode_close(AudDecodeState* st);
void auddecode_mgcardread_mark(AudDecodeState* st);
void auddecode_mgcardread_unmark(AudDecodeState* st);
// 0 valid, 1 invalid: the exclusive-or of all bytes is 0 and, when bytes n-5, n-4 are 55 AA (a
// frame of 5 bytes or more), the CRC-16 of the first n-1 bytes is 0.
int auddecode_check_lrc(const uint8_t* frame, uint32_t len);
// CRC-16, polynomial 0x1021, initial 0, no reflection, no final exclusive-or.
uint16_t do_crc_table(const uint8_t* bytes, uint32_t len);

}  // namespace lumo::ruiyu
