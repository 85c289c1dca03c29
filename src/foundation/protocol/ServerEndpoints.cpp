#include "foundation/protocol/ServerEndpoints.h"

#include <mutex>

#include "foundation/protocol/Deployment.h"
#include "platform/core/UserDefaults.h"

namespace lumo {
namespace {
std::recursive_mutex& region() {
  return platform::ClassLock::of("LumoAppDelegate");
}
}  // namespace

int64_t ServerEndpoints::getApiIndexValue() {
  std::lock_guard lock(region());
  return platform::UserDefaults::standard().integer(kApiIndexKey, 0);
}

void ServerEndpoints::setApiIndexValue() {
  std::lock_guard lock(region());
  int64_t index = getApiIndexValue();
  auto& defaults = platform::UserDefaults::standard();
  // (index + 1) mod 3 kept within 0..2 whatever is stored (a damaged defaults file): the plain
  // sum would overflow at the largest integer and would keep a negative index negative.
  defaults.set(kApiIndexKey, ((index % 3) + 3 + 1) % 3);
  defaults.synchronize();
}

std::string ServerEndpoints::apiURLString() {
  auto endpoints = Deployment::current().endpoints;
  // A deployment naming fewer than three addresses would be read past its end (a crash): its
  // first address, or none, serves every index.
  if (endpoints.size() < 3) return endpoints.empty() ? std::string() : endpoints.front();
  int64_t index = getApiIndexValue();
  if (index == 0) return endpoints[0];
  if (index == 1) return endpoints[1];
  return endpoints[2];
}

}  // namespace lumo
