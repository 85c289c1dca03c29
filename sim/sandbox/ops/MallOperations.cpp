// Mall domain: the goods mall and gift packets. Its operations register here as they are built.
#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {

void registerMallOperations(OperationTable& t) { registerGiftBagOperations(t); }

}  // namespace lumo::sandbox
