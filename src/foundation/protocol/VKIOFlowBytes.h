#pragma once
// A count of the bytes moved through the network interfaces.
#include <cstdint>

namespace lumo {

struct VKIOFlowBytes {
  // Received plus sent bytes of every non-loopback interface, wrapping at 32 bits; 0 when unknown.
  uint32_t intgetInterfaceBytes() const;
};

}  // namespace lumo
