#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::rivar {

// Capture record: five sample arrays with their counts and two flags. Arrays are allocated when
// first used.
class AE1_WavBuffer {
 public:
  static constexpr size_t kSizes[5] = {10584000, 882, 882, 882, 10628100};
  ~AE1_WavBuffer() { Clear(); }
  // The array `index` (0-4), allocated on first use.
  std::vector<uint8_t>& array(int index);
  int& count(int index) { return counts_[index]; }
  bool flag1 = false;
  bool flag2 = false;
  // Counts to 0; each present array is overwritten with 0xFF, then 0x00, and released.
  void Clear();

 private:
  std::vector<uint8_t> arrays_[5];
  int counts_[5] = {};
};

}  // namespace lumo::rivar
