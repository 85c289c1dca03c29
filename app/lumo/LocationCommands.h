#pragma once
// The phone's position in the terminal: a default fix when LUMO_LOCATION names none (so that a
// payment needing the position works in `lumo` started by hand), and the `location` command.
namespace lumo::app {

void installLocation();

}  // namespace lumo::app
