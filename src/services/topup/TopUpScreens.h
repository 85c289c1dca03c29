#pragma once
// Registers the top-up screens under their class names.
namespace lumo {

void registerTopUpScreens();

}  // namespace lumo
