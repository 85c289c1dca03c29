/*
 * Loads a library with its functions resolved up front, so an unresolved one fails here.
 */
#include "platform/core/SharedLibrary.h"

#include "platform/core/Log.h"

namespace lumo::platform {

void* SharedLibrary::open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() clears the error it reports, so it is called once.
    const char* why = dlerror();
    LOG_WARN("platform", "cannot load {}: {}", soname, why ? why : "unknown error");
  }
  return handle;
}

}  // namespace lumo::platform
