#pragma once
// The composition root. A subsystem that needs something of a higher one offers a hook (a
// function or an object slot); this is the one place that fills the hooks:
//   - screen registration: the shell's stand-ins and the feature screens (account, home, payment);
//   - reader adapters: the adapter of each reader type code;
//   - message refresh: a successful login refreshes the message store;
//   - guide factory: the start-up shows the guide pages;
//   - agreement texts: the train search's "须知" opens the package's text on the agreement screen;
//   - URL opener: addresses leave for the system through openURL (version check, home, calls);
//   - request location source: every request carries the location service's texts;
//   - UI hooks: the request layer's visible effects on the real screens, or recorded (opening the
//     login screen then logs the user out, as the login screen does when it comes into view);
//   - headset route: the headset listener follows the audio session's route.
// `lumo`'s main calls install() before anything starts; the test fixture calls it after every
// reset of the environment, which empties the hooks.
#include <string>

namespace lumo {

class AppWiring {
 public:
  struct Options {
    // The feature screens are registered, the guide pages shown at start-up and the message store
    // refreshed after a login; otherwise the shell's stand-ins answer for the screens.
    bool featureScreens = true;
    // Effects on the real screens and the audio session's headset route; otherwise effects are
    // recorded and the headset route is the scripted one.
    bool screenEffects = true;
  };

  static void install(Options options);
  static void install() { install(Options{}); }

  // Hands an address to the system (web browser, telephone). The stand-in platform records it as
  // the event "openURL".
  static bool openURL(const std::string& url);
};

}  // namespace lumo
