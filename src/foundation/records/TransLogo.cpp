#include "foundation/records/TransLogo.h"

#include <fmt/format.h>

#include <mutex>

#include "platform/core/UserDefaults.h"

namespace lumo {

std::string TransLogo::getTransLogo() {
  // The read and the increment happen outside the region; only the write is guarded.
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
