/*
 * Prefixes each message with its severity and the caller's tag, then passes it to the platform log
 * if that level is enabled.
 */
#include "readers/zf200/arq/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/core/Log.h"

namespace lumo::zf200 {

namespace {
constexpr const char* kArqLogTag = "arq";
}

void Log::e(const char* tag, const char* format, ...) {
  if (!platform::Log::enabled(platform::LogLevel::Error)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // A null tag becomes empty text, because appending a null pointer to a std::string is undefined.
  platform::Log::write(platform::LogLevel::Error, kArqLogTag,
                       std::string("ERROR: ") + (tag ? tag : "") + ", " + line);
}

// Unlike e, takes no format: a % in the text is written literally.
void Log::i(const char* tag, const char* text) {
  if (!platform::Log::enabled(platform::LogLevel::Info)) return;
  platform::Log::write(platform::LogLevel::Info, kArqLogTag,
                       std::string("INFO: ") + (tag ? tag : "") + ", " + (text ? text : ""));
}

}  // namespace lumo::zf200
