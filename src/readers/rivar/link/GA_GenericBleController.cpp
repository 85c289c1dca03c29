#include "readers/rivar/link/GA_GenericBleController.h"

#include <memory>

#include "platform/core/Singletons.h"

namespace lumo::rivar {

namespace {
// Never destroyed, as the audio engine's holder (tests drop the engine through the reset).
std::unique_ptr<GA_GenericBleController>& bleInstance() {
  static auto* engine = new std::unique_ptr<GA_GenericBleController>();
  return *engine;
}
}  // namespace

GA_GenericBleController::GA_GenericBleController() : GA_GenericAudioController(false) {}

GA_GenericBleController& GA_GenericBleController::sharedController() {
  auto& engine = bleInstance();
  if (!engine) {
    engine.reset(new GA_GenericBleController());
    platform::Singletons::registerReset("rivar.GA_GenericBleController", [] { bleInstance().reset(); });
  }
  return *engine;
}

}  // namespace lumo::rivar
