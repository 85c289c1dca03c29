#pragma once
// The terminal's commands for web pages and the outside world: `web` (show, tap, type, back) on
// the page of the top screen, `open URL` (another application opening an address of ours) and
// `shares` (what reached the messaging service).
namespace lumo::app {

void installWebCommands();

}  // namespace lumo::app
