#pragma once
// Registers the gift packet screens under their class names.
namespace lumo {

void registerGiftScreens();

}  // namespace lumo
