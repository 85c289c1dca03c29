#pragma once
// Registers the bill screens by class name (utility bills and traffic fines).

namespace lumo {

void registerBillScreens();

}  // namespace lumo
