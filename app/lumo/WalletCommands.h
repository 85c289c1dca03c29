#pragma once
// The terminal's buyer wallet (a second phone with the outside wallet on it): `wallet code` shows
// a one-time pay code as a bar code and a QR code (pictures to `scan`), `wallet pay [FILE]` pays
// the wallet order whose QR code a picture (or the screen) holds, `wallet sound CODE` plays a pay code as tones
// into the phone's microphone.
namespace lumo::app {

void installWalletCommands(int argc, const char* const* argv);

}  // namespace lumo::app
