#pragma once
// The terminal's merchant till: `order new AMOUNT` makes a merchant's order (fen) for the user
// logged in, through the sandbox's admin interface, and prints its number with QR pictures of its
// two payment codes (the three-part code and the payment link) to hold before the camera.
namespace lumo::app {

void installOrderCommands(int argc, const char* const* argv);

}  // namespace lumo::app
