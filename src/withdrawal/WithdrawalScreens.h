#pragma once
// Registers the withdrawal and identity screens under their class names.
namespace lumo {

void registerWithdrawalScreens();

}  // namespace lumo
