#pragma once
// The kinds of simulated device that can be put on the radio by name ("ble add NAME KIND"), each
// with a line that describes it. "rivar" (the one-byte link's reader, SimLinkReader) is always
// there; reader families add theirs.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ble/Radio.h"

namespace lumo::sim {

class SimRadioKinds {
 public:
  using Factory = std::function<std::shared_ptr<platform::ble::SimPeripheral>()>;
  static constexpr const char* kDefaultKind = "rivar";

  static void add(const std::string& kind, const std::string& description, Factory factory);
  // Registration put off until the kinds are first needed (make or list): `addKinds` then runs
  // once and adds its kinds with `add` (it must not call addLater). Kinds that need a file read
  // stay off the start this way.
  static void addLater(std::function<void()> addKinds);
  // A new device of the kind; null for an unknown kind.
  static std::shared_ptr<platform::ble::SimPeripheral> make(const std::string& kind);
  // Kind and description, in the order they were added.
  static std::vector<std::pair<std::string, std::string>> list();
};

}  // namespace lumo::sim
