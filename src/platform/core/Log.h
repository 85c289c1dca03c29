#pragma once
// Logging with levels. Off in tests (level None) unless LUMO_LOG=debug|info|warn|error.
// Never pass a PIN, password, block, card number, track, key, token or identity number: use the
// redaction helpers.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace lumo::platform {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, None = 4 };

class Log {
 public:
  static void setLevel(LogLevel level);
  static LogLevel level();
  static bool enabled(LogLevel level);
  static void write(LogLevel level, std::string_view tag, std::string_view message);
  // Where lines go (stderr by default); tests can capture.
  using Sink = void (*)(LogLevel, std::string_view tag, std::string_view message);
  static void setSink(Sink sink);  // null restores stderr
  // Appends lines to a file (created 0600) instead of stderr; false when it cannot be opened.
  static bool setFile(const std::string& path);
  // Tests: level None (or LUMO_LOG), stderr sink.
  static void resetForTest();
};

// "6222021234567890123" -> "622202*********0123" (first six, last four kept). Numbers shorter
// than 13 keep only the last four, shorter than 8 nothing.
std::string maskCardNumber(std::string_view pan);
// "******" of the same length, or "(n chars)" for long secrets.
std::string maskSecret(std::string_view secret);
// Masks every run of 12 or more digits in free text as a card number.
std::string redact(std::string_view text);

}  // namespace lumo::platform

#define LUMO_LOG(level, tag, ...)                                         \
  do {                                                                    \
    if (::lumo::platform::Log::enabled(level))                            \
      ::lumo::platform::Log::write(level, tag, fmt::format(__VA_ARGS__)); \
  } while (0)
#define LOG_DEBUG(tag, ...) LUMO_LOG(::lumo::platform::LogLevel::Debug, tag, __VA_ARGS__)
#define LOG_INFO(tag, ...) LUMO_LOG(::lumo::platform::LogLevel::Info, tag, __VA_ARGS__)
#define LOG_WARN(tag, ...) LUMO_LOG(::lumo::platform::LogLevel::Warn, tag, __VA_ARGS__)
#define LOG_ERROR(tag, ...) LUMO_LOG(::lumo::platform::LogLevel::Error, tag, __VA_ARGS__)
