#pragma once
// The payment screens by class name, for the screen registry (the home screen's apps, the pay
// hand-off and the reader manager open them by name), and the screen that presents the payment
// flow's modal screens.
#include "platform/ui/ViewController.h"

namespace lumo {

void registerPaymentScreens();

// The root screen of the application's window (the key window's when no application delegate
// runs), which presents the reader chooser and the PIN screen; null when there is none.
platform::ViewController* applicationRootScreen();

}  // namespace lumo
