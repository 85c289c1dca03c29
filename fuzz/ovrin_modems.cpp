// Fuzzes the Ovrin demodulators (1000 bit/s and 4000 bit/s two-tone, 1200 bit/s FSK) on arbitrary
// recorded samples. Byte 0 picks the demodulator and the block size; the rest are 16-bit samples,
// fed block by block as the recorder delivers them. Whatever comes out is a checked reply frame
// within the receivers' storage.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/OvrinLink.h"
#include "readers/ovrin/TwoToneModem.h"

using namespace lumo::ovrin;

namespace {

void checkFrame(const std::vector<uint8_t>& f) {
  if (f.empty() || f.size() > kMaxReplyFrame || f[0] != kReplyHead) __builtin_trap();
  if (!CheckDocode(f.data(), f.size())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int which = data[0] % 3;
  const size_t block = 128u << ((data[0] >> 2) & 7);
  std::vector<int16_t> samples((size - 1) / 2);
  std::memcpy(samples.data(), data + 1, samples.size() * 2);
  F2fDecoder f2f;
  Ovrin4kDecoder fourK;
  fskdecode::Decoder fsk;
  for (size_t at = 0; at < samples.size(); at += block) {
    const size_t n = std::min(block, samples.size() - at);
    if (which == 0 && f2f.inputsample(&samples[at], n) == 1 && f2f.getsamples() == F2fDecoder::kValid)
      checkFrame(f2f.f2f_res());
    if (which == 1 && fourK.ovrin_4k_inputsample(&samples[at], n) == 1) {
      fourK.ovrin_4k_getsamples();
      for (int r; (r = fourK.ovrin_4k_GetFskData()) != -1;) {
        if (r == 2)
          checkFrame(fourK.ovrin_4k_f2f_res());
        else if (r != 3) __builtin_trap();
      }
    }
    if (which == 2 && fsk.inputsample(&samples[at], n) == 1 && fsk.getsamples() == fskdecode::kReady) {
      const auto frame = fsk.GetFskData();
      checkFrame(frame);
      if (frame.size() > fskdecode::kMaxBytes) __builtin_trap();
    }
  }
  return 0;
}
