/*
 * Catches what a call writes to descriptor 2 by pointing the descriptor at an in-memory file for
 * the duration, then reading that file back. The logging variant splits the result into lines. The
 * descriptor belongs to the whole process, so one mutex is held from the redirection to the read.
 */
#include "platform/core/LibraryOutput.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/core/Log.h"

namespace lumo::platform {

namespace {

// Recursive, so that a captured call may capture again on the same thread without deadlock.
std::recursive_mutex& captureMutex() {
  static std::recursive_mutex m;
  return m;
}

// Everything written to `fd` from its start, at most `limit` bytes.
std::string readBack(int fd, size_t limit) {
  std::string out;
  // Both descriptors share one file offset, which the writes left at the end.
  if (::lseek(fd, 0, SEEK_SET) != 0) return out;
  char buffer[4096];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace

std::string LibraryOutput::capture(const std::function<void()>& call) {
  std::lock_guard lock(captureMutex());
  // Text already buffered in stdio goes to the real standard error, not into the capture.
  std::fflush(stderr);
  const int buffer = ::memfd_create("library-output", MFD_CLOEXEC);
  const int saved = buffer >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
  if (saved < 0 || ::dup2(buffer, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    if (buffer >= 0) ::close(buffer);
    call();
    return {};
  }
  call();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text = readBack(buffer, kMaxBytes);
  ::close(buffer);
  return text;
}

void LibraryOutput::intoLog(const char* tag, const std::function<void()>& call) {
  // Logging starts after the descriptor is restored, so a sink on standard error does not write
  // into this capture.
  const std::string text = capture(call);
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Blank lines are skipped: "a\n\nb" logs "a" and "b", the last one without needing a newline.
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) Log::write(LogLevel::Warn, tag, line);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

}  // namespace lumo::platform
