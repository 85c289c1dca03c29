/*
 * Filters log lines by level, passes them to the one current sink, and offers masking for
 * sensitive text. A line below the level is dropped before the sink mutex is taken. The built-in
 * sinks, standard error and a file, share one line writer that escapes, stamps and flushes.
 * Writing does not mask anything by itself: callers apply the masking functions first.
 */
#include "platform/core/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/core/Utf8.h"

namespace lumo::platform {

namespace {

// Matching is exact and in lower case; an unknown word counts as unset.
LogLevel levelFromEnvironment(LogLevel fallback) {
  const char* env = std::getenv("LUMO_LOG");
  if (!env) return fallback;
  std::string_view v(env);
  if (v == "debug") return LogLevel::Debug;
  if (v == "info") return LogLevel::Info;
  if (v == "warn") return LogLevel::Warn;
  if (v == "error") return LogLevel::Error;
  if (v == "none" || v == "off") return LogLevel::None;
  return fallback;
}

std::atomic<LogLevel>& currentLevel() {
  // The environment is read once, on first use; after that only setLevel or resetForTest changes
  // the level.
  static std::atomic<LogLevel> level{levelFromEnvironment(LogLevel::Info)};
  return level;
}

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

const char* levelLetter(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "D";
    case LogLevel::Info:
      return "I";
    case LogLevel::Warn:
      return "W";
    case LogLevel::Error:
      return "E";
    default:
      return "-";
  }
}

// A line read at the terminal or in the file: what it quotes from outside passes terminalSafe.
void writeLine(std::FILE* to, LogLevel level, std::string_view tagIn, std::string_view messageIn) {
  const std::string tag = terminalSafe(tagIn), message = terminalSafe(messageIn);
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The remainder is the millisecond part of the second: 1768444200123 gives 123.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  std::fprintf(to, "%s.%03d %s %.*s: %.*s\n", stamp, static_cast<int>(ms), levelLetter(level),
               static_cast<int>(tag.size()), tag.data(), static_cast<int>(message.size()), message.data());
  std::fflush(to);
}

void stderrSink(LogLevel level, std::string_view tag, std::string_view message) {
  writeLine(stderr, level, tag, message);
}

std::FILE* gFile = nullptr;  // guarded by sinkMutex()

void fileSink(LogLevel level, std::string_view tag, std::string_view message) {
  if (gFile) writeLine(gFile, level, tag, message);
}

// Also guarded by sinkMutex(). A null passed to setSink becomes this default.
Log::Sink gSink = &stderrSink;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void Log::setLevel(LogLevel level) {
  currentLevel() = level;
}
LogLevel Log::level() {
  return currentLevel();
}

bool Log::enabled(LogLevel level) {
  // As a threshold None is above every real level and so silences them all. It is refused as a
  // line's own level, since 4 >= 4 would otherwise pass.
  return level != LogLevel::None && static_cast<int>(level) >= static_cast<int>(currentLevel().load());
}

void Log::write(LogLevel level, std::string_view tag, std::string_view message) {
  if (!enabled(level)) return;
  std::lock_guard g(sinkMutex());
  // The sink runs with the mutex held, which keeps lines from different threads whole. The mutex
  // is not recursive, so a sink must not write to the log or change the sink.
  if (gSink) gSink(level, tag, message);
}

void Log::setSink(Sink sink) {
  std::lock_guard g(sinkMutex());
  gSink = sink ? sink : &stderrSink;
}

bool Log::setFile(const std::string& path) {
  // O_NOFOLLOW refuses a path whose last part is a symbolic link. The 0600 mode applies only when
  // the file is created here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::FILE* file = ::fdopen(fd, "a");
  if (!file) {
    ::close(fd);
    return false;
  }
  std::lock_guard g(sinkMutex());
  // The new file is open by now, so a failure above leaves the old file and sink in use. Under the
  // mutex no sink can be writing to the file being closed.
  if (gFile) std::fclose(gFile);
  gFile = file;
  gSink = &fileSink;
  return true;
}

void Log::resetForTest() {
  setLevel(levelFromEnvironment(LogLevel::None));
  setSink(nullptr);
}

std::string maskCardNumber(std::string_view pan) {
  const size_t n = pan.size();
  std::string out(pan);
  // With 13 digits, indices 6 to 8 are masked; with 19, indices 6 to 14. Both masking branches
  // have n >= 8, so n - 4 cannot wrap.
  if (n >= 13) {
    for (size_t i = 6; i < n - 4; ++i) out[i] = '*';
  } else if (n >= 8) {
    for (size_t i = 0; i < n - 4; ++i) out[i] = '*';
  } else {
    out.assign(n, '*');
  }
  return out;
}

std::string maskSecret(std::string_view secret) {
  // Sixteen characters give sixteen stars; seventeen give "(17 chars)".
  if (secret.size() > 16) return "(" + std::to_string(secret.size()) + " chars)";
  return std::string(secret.size(), '*');
}

std::string redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!isDigit(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && isDigit(text[j])) ++j;
    std::string_view run = text.substr(i, j - i);
    // A run of 11 digits stays as it is. One of exactly 12 falls under the shorter rule and shows
    // only its last four.
    out += run.size() >= 12 ? maskCardNumber(run) : std::string(run);
    i = j;
  }
  return out;
}

}  // namespace lumo::platform
