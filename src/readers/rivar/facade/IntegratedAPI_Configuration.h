#pragma once
// The version registry of the RIVAR reader library: the version (or build) text of each of its
// three public controllers in one dictionary, keyed "RUzoved" (the swipe-only reader's
// controller), "ZedAveri" and "DiviRod" (the integrated controller's two facades). A query
// creates a controller that does not exist yet.
#include "platform/core/Value.h"

namespace lumo::rivar {

class IntegratedAPI_Configuration {
 public:
  static platform::Value getIntegratedApiVersion();
  static platform::Value getIntegratedApiBuildNumber();
  // Lets the integrated controller answer the same two queries (it sits below the facades).
  static void installIntoController();
};

// Holds nothing: the library's global scope.
class IntegratedAPI_Global {};

}  // namespace lumo::rivar
