#pragma once
// Small classes of the reader library that hold nothing of the link itself.
#include "readers/rivar/modem/AE1_UIDeviceHardware.h"

namespace lumo::rivar {

// The library's configuration and public-enum holders: empty.
class GA_Configuration {};
class GA_PublicEnum {};

// The engine's copy of the modem's hardware name: the same reading and the same mapping.
using GA_UIDeviceHardware = AE1_UIDeviceHardware;

}  // namespace lumo::rivar
