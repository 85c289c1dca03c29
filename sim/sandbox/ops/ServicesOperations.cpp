// Services domain: card and bill services (repayment, transfers, top-ups, bills, fines, vouchers). Its operations register here as they are built.
#include "sim/sandbox/ops/Operation.h"

namespace lumo::sandbox {

void registerServicesOperations(OperationTable&) {}

}  // namespace lumo::sandbox
