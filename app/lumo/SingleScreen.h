#pragma once
// `lumo --screen CLASS`: one registered screen as the window's root. Against a deployment's
// servers a screen needs someone logged in (its requests carry the user's number and session), so
// the login screen comes first; once it closes (logged in, or left), the screen opens. The screens
// met before a login (guide, login, registration, password retrieval) open at once.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace lumo::app {

std::shared_ptr<platform::Window> openSingleScreen(platform::ViewControllerRef screen, bool withServers);

}  // namespace lumo::app
