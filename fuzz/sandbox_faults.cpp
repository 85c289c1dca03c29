// Fuzzes the fault table's JSON reading (the admin interface's input) and its writing back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/sandbox/SandboxFaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::sandbox;
  auto faults = FaultTable::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!faults) return 0;
  FaultTable table;
  for (const auto& f : *faults) table.add(f);
  (void)table.take("UserLogin", 0);
  (void)FaultTable::parse(FaultTable::toJson(table.list()));
  return 0;
}
