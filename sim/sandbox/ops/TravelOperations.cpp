// Travel domain: train, air and hotel booking. Its operations register here as they are built.
#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {

void registerTravelOperations(OperationTable&) {}

}  // namespace lumo::sandbox
