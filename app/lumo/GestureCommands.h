#pragma once
// Gestures and device data the screens need that the terminal's own verbs do not make: a finger
// pulling a list past its end (`pull up|down [NAME]`), a date turned on a date panel
// (`date [NAME] YYYY-MM-DD|+N|-N`) and people put into the phone's address book
// (`contacts add NAME NUMBER`, `contacts`).
namespace lumo::app {

void installGestureCommands();

}  // namespace lumo::app
