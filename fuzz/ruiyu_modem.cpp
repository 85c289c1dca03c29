// Fuzzes the RuiYu reader's demodulator and calibration decoder on arbitrary recorded samples.
// Byte 0 picks the sample rate, card-read mode and the block size; the rest are 16-bit samples,
// fed block by block as the recorder delivers them. Whatever is decoded stays within its buffers:
// a frame is at most 151 bytes, the verdict one of the two verdict bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "readers/ruiyu/PoseeyCalibration.h"
#include "readers/ruiyu/PoseeyModem.h"

using namespace lumo::ruiyu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const uint32_t kRates[] = {44100, 32000, 16000, 8000};
  const uint32_t rate = kRates[data[0] & 3];
  const uint32_t block = 64u << ((data[0] >> 3) & 7);
  std::vector<int16_t> samples((size - 1) / 2);
  std::memcpy(samples.data(), data + 1, samples.size() * 2);

  static AudDecodeState demod;
  static ComCaliState cali;
  if (auddecode_decode_init(&demod, 1024, rate) != 0 || comcali_decode_init(&cali, 2048, rate) != 0) return 0;
  if (data[0] & 4) auddecode_mgcardread_mark(&demod);
  for (size_t at = 0; at < samples.size(); at += block) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(block, samples.size() - at));
    uint8_t frame[kMaxReplyFrame + 16];
    std::memset(frame, 0xEE, sizeof frame);
    uint32_t len = 0;
    const int r = auddecode_decode(&demod, &samples[at], n, frame, &len);
    if (r < 0 || r > 3) __builtin_trap();
    if (r == 1 && (len == 0 || len > kMaxReplyFrame || frame[kMaxReplyFrame] != 0xEE)) __builtin_trap();
    if (r == 1 && auddecode_check_lrc(frame, len) != 0) __builtin_trap();
    uint8_t verdict = 0;
    uint32_t verdictLen = 0;
    if (comcali_decode(&cali, &samples[at], n, &verdict, &verdictLen) == 1 &&
        (verdictLen != 1 || (verdict != kCalibrationAnswered && verdict != kCalibrationUnanswered)))
      __builtin_trap();
  }
  return 0;
}
