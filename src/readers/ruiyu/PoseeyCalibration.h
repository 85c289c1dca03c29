#pragma once
// The calibration of the RuiYu audio link: the tone the phone plays (`comcali_get_calidata`,
// 400 cycles of a 500 Hz square wave at 16000 Hz) and the decoder of the reader's reply
// (`comcali_decode`). The reply is two-frequency coded: a 0 is one half-wave of about N samples,
// a 1 two of about N/2; after a loud head of cycles of about 2N comes the key byte 0x5B and the
// data bytes (9 bits each, even parity), byte 2 giving the length L of an L + 4 byte reply (at
// most 14). The decoder reduces it to one verdict byte: 0x45 for a valid reply, 0x55 for none.
// All of its state is in one ComCaliState.
#include <cstdint>
#include <vector>

#include "readers/ruiyu/LineConditioner.h"

namespace lumo::ruiyu {

inline constexpr uint32_t kCalibrationToneSamples = 12800;
inline constexpr uint8_t kCalibrationAnswered = 0x45;
inline constexpr uint8_t kCalibrationUnanswered = 0x55;

// Writes the 12,800-sample tone into `out` (which must hold them) and returns 12800.
uint32_t comcali_get_calidata(int16_t* out);

struct ComCaliState {
  // What the ring holds: the recording regenerated as a clean square wave.
  LineConditioner conditioner;
  std::vector<int16_t> ring;
  uint32_t writeCount = 0;
  uint32_t readCount = 0;
  int16_t scratch[5800] = {};
  int state = 0;
  uint32_t attempts = 0;
  bool giveUp = false;
  uint32_t blockEnd = 0;
  uint32_t headBlocks = 0;
  uint8_t reply[160] = {};
  uint32_t replyLen = 0;
  int32_t drift = 0;
  int32_t driftSaved = 0;
  uint32_t backStep = 0;
  uint32_t uncertain[100] = {};
  uint32_t uncertainCount = 0;
  bool skipNextReset = false;
  bool replyDone = false;  // the data bytes are complete and checked
  // Per-rate constants.
  uint32_t rate = 44100;
  uint32_t T = 15, N = 22, H = 44, headCycles = 2, headBlocksNeeded = 2;
  uint32_t blockLength = 5280, minLoud = 3960, quietEnd = 220, bitWindow = 45, byteWindow = 250;
  uint32_t searchLimit = 44100;
};

// 0, or -1 when the ring cannot be had. A ring of another size is made anew.
int comcali_decode_init(ComCaliState* st, uint32_t size, uint32_t sampleRate);
// 0 while undecided; 1 with the verdict in verdict[0] and 1 in *verdictLen, again on every later
// call until the next init.
int comcali_decode(ComCaliState* st, const int16_t* samples, uint32_t count, uint8_t* verdict,
                   uint32_t* verdictLen);
void comcali_decode_close(ComCaliState* st);
// Valid when the exclusive-or of all bytes is 1, or more than 6 bytes in a row are 0xBB.
bool comcali_check_valid_data(const uint8_t* bytes, uint32_t len);

}  // namespace lumo::ruiyu
