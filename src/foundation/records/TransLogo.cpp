#include "foundation/records/TransLogo.h"

#include <fmt/format.h>

#include <mutex>

#include "platform/core/UserDefaults.h"

namespace lumo {

std::string TransLogo::getTransLogo() {
  // Read, increment and write are one step inside the class's region: two requests taking a
  // serial at once never get the same one.
  std::lock_guard lock(platform::ClassLock::of("RQPOSManager"));
  int64_t next = platform::UserDefaults::standard().integer(kTransLogoKey, 0) + 1;
  setTransLogo(next);
  return fmt::format("{:06d}", next);
}

void TransLogo::setTransLogo(int64_t value) {
  std::lock_guard lock(platform::ClassLock::of("RQPOSManager"));
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kTransLogoKey, value);
  defaults.synchronize();
}

}  // namespace lumo
