#pragma once
// The engine's copy of the modem's hardware name: the same reading and the same mapping.
#include "readers/rivar/modem/AE1_UIDeviceHardware.h"

namespace lumo::rivar {

using GA_UIDeviceHardware = AE1_UIDeviceHardware;

}  // namespace lumo::rivar
