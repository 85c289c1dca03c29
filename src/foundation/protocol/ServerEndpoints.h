#pragma once
// The unified action endpoint and its two fall-back addresses (from the deployment settings),
// chosen by the index kept in the user defaults under "ApiIndex". The application delegate's
// apiURLString, getApiIndexValue and setApiIndexValue are these operations.
#include <cstdint>
#include <string>

namespace lumo {

inline constexpr const char* kApiIndexKey = "ApiIndex";

class ServerEndpoints {
 public:
  // The address for the current index: 0 the primary, 1 the first fall-back, any other value the
  // second. Recomputed on every call. Empty when no deployment is installed.
  static std::string apiURLString();
  static int64_t getApiIndexValue();
  // Moves the index to the next address: 0, 1, 2, then 0 again (one atomic step).
  static void setApiIndexValue();
};

}  // namespace lumo
