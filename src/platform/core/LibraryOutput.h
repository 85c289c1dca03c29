#pragma once
// What a library writes on the process's standard error by itself (a decoder's own warnings and
// the like) is taken into the log instead: the terminal shows only what the application prints.
#include <functional>
#include <string>

namespace lumo::platform {

class LibraryOutput {
 public:
  // Runs `call` with standard error (descriptor 2) led into a buffer, then puts back the standard
  // error it had and returns what was written meanwhile (at most kMaxBytes of it). Calls are
  // taken one at a time, also from several threads; one inside another hands its text to the
  // inner one alone. What other threads write while a call runs lands in the buffer too, so a
  // call kept here is a short one. When no buffer can be made, `call` runs as it is.
  static std::string capture(const std::function<void()>& call);

  // capture(), and each line written goes into the log as a warning under `tag` (through the
  // log's escape, like every log line).
  static void intoLog(const char* tag, const std::function<void()>& call);

  static constexpr size_t kMaxBytes = 16 * 1024;
};

}  // namespace lumo::platform
