/*
 * Gives each capture array its full fixed size on first access, and wipes and frees it on
 * clearing.
 */
#include "readers/rivar/modem/AE1_WavBuffer.h"

#include <cstring>

namespace lumo::rivar {

std::vector<uint8_t>& AE1_WavBuffer::array(int index) {
  auto& a = arrays_[index];
  if (a.empty()) a.assign(kSizes[index], 0);
  return a;
}

void AE1_WavBuffer::Clear() {
  for (int i = 0; i < 5; ++i) {
    counts_[i] = 0;
    if (!arrays_[i].empty()) {
      std::memset(arrays_[i].data(), 0xFF, arrays_[i].size());
      std::memset(arrays_[i].data(), 0x00, arrays_[i].size());
      // Swapping with an empty vector releases the memory; clear() would keep the capacity.
      std::vector<uint8_t>().swap(arrays_[i]);
    }
  }
}

}  // namespace lumo::rivar
