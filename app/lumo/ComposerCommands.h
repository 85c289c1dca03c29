#pragma once
// The terminal's side of the mail and text-message composers and the share sheet: `sms` and
// `mail` finish the composer on the screen (send, save, cancel, fail) or list those finished;
// `sheet` chooses a service on the system share sheet (or cancels it).
namespace lumo::app {

void installComposerCommands();

}  // namespace lumo::app
