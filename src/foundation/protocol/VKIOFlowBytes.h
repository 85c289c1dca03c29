#pragma once
// A count of the bytes moved through the network interfaces.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo {

struct VKIOFlowBytes {
  // One link-level entry of the interface list.
  struct LinkEntry {
    std::string name;
    bool up = false;       // the interface is up
    bool running = false;  // the interface is running
    // Received and sent byte counts; absent when the entry carries no statistics.
    std::optional<std::pair<uint32_t, uint32_t>> bytes;
  };

  // Received plus sent bytes of every link-level entry that is up or running, has statistics and
  // whose name does not begin with "lo"; wraps at 32 bits; 0 when the list cannot be had.
  uint32_t intgetInterfaceBytes() const;
  // The same rule over a given list.
  static uint32_t sumBytes(const std::vector<LinkEntry>& entries);
};

}  // namespace lumo
