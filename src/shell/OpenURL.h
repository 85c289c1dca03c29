#pragma once
#include <string>

namespace lumo {

// Hands an address to the system (web browser, telephone). The stand-in platform records it as
// the event "openURL".
bool openURL(const std::string& url);

}  // namespace lumo
