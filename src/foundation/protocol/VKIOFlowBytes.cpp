#include "foundation/protocol/VKIOFlowBytes.h"

#include <fstream>
#include <sstream>
#include <string>

namespace lumo {

uint32_t VKIOFlowBytes::intgetInterfaceBytes() const {
  std::ifstream in("/proc/net/dev");
  if (!in) return 0;
  std::string line;
  uint32_t total = 0;
  int lineNo = 0;
  while (std::getline(in, line)) {
    if (++lineNo <= 2) continue;  // headers
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name.rfind("lo", 0) == 0) continue;
    std::istringstream fields(line.substr(colon + 1));
    uint64_t v[9] = {};
    for (auto& x : v) fields >> x;
    total += static_cast<uint32_t>(v[0]) + static_cast<uint32_t>(v[8]);  // received, sent bytes
  }
  return total;
}

}  // namespace lumo
