#pragma once
// The table from reader type code to the shared instance of its adapter. Adapters live with their
// reader libraries and are registered by the application's wiring; a code with no registered
// adapter has none (its detection fails and its reads end at once).
#include <functional>
#include <memory>

#include "readers/adapter/AudioBaseManager.h"

namespace lumo {

class ReaderAdapters {
 public:
  using SharedInstance = std::function<std::shared_ptr<AudioBaseManager>()>;
  // Registers the adapter serving a reader type code (the accessor is called on first use).
  static void registerAdapter(int posType, SharedInstance sharedInstance);
  // Registers an adapter class by its own type code and shared instance.
  template <class Adapter>
  static void registerShared() {
    registerAdapter(Adapter::kPosType, [] { return std::shared_ptr<AudioBaseManager>(Adapter::sharedAudioPosInstance()); });
  }
  // The shared adapter instance for the code, or none.
  static std::shared_ptr<AudioBaseManager> adapterFor(int posType);
  static bool hasAdapter(int posType);
  // Forgets every registration (tests).
  static void reset();
};

}  // namespace lumo
