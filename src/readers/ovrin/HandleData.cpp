/*
 * Builds the shared packet builder on first use and registers how to discard it.
 */
#include "readers/ovrin/HandleData.h"

#include <memory>

#include "platform/core/Singletons.h"

namespace lumo::ovrin {

HandleData& HandleData::getInstance() {
  static std::unique_ptr<HandleData> instance;
  // Empty again after a reset: the next call builds anew, and references obtained earlier dangle.
  if (!instance) {
    instance = std::make_unique<HandleData>();
    platform::Singletons::registerReset("ovrin.HandleData", [] { instance.reset(); });
  }
  return *instance;
}

}  // namespace lumo::ovrin
