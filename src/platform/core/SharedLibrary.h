#pragma once
// Shared libraries loaded when a feature first needs them rather than by the dynamic loader at
// start-up: each costs start-up time (mapping, relocation, its own dependencies) that a session
// that never uses the feature should not pay.
#include <dlfcn.h>

namespace lumo::platform {

class SharedLibrary {
 public:
  // The library by its soname (RTLD_NOW | RTLD_LOCAL); null, with a warning in the log, when it
  // cannot be loaded. A library once loaded stays loaded.
  static void* open(const char* soname);

  // Looks up `name` in `handle` into the function pointer `slot`; false when it is missing.
  template <class F>
  static bool bind(void* handle, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
  }
};

}  // namespace lumo::platform
