#pragma once
// Registers the bill screens by class name (the utility bills).

namespace lumo {

void registerBillScreens();

}  // namespace lumo
