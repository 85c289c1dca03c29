#pragma once
// A data receiver that ignores what it is given.
#include <cstddef>
#include <cstdint>

namespace lumo {

struct PyV {
  void parseData(const uint8_t* data, size_t length) {}
};

}  // namespace lumo
