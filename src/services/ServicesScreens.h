#pragma once
// Registers the card-services screens under their class names.
namespace lumo {

void registerServicesScreens();

}  // namespace lumo
