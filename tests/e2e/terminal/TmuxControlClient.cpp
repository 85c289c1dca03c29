#include "tests/e2e/terminal/TmuxControlClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace lumo::testing {

namespace {

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The command number of a "%begin TIME NUMBER FLAGS" (or %end, %error) line.
std::string numberOf(const std::string& line) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) return {};
  const size_t third = line.find(' ', second + 1);
  return line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

}  // namespace

TmuxControlClient::TmuxControlClient(const std::string& envPrefix, const std::string& socket) {
  // A socket pair rather than pipes: a write to a client that has gone fails with EPIPE
  // (MSG_NOSIGNAL) instead of raising SIGPIPE in the test program.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    broken_ = true;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string command =
      envPrefix + "exec tmux -L " + socket + " -C attach-session -t t -f no-output,ignore-size";
  char sh[] = "/bin/sh";
  char dashC[] = "-c";
  char* argv[] = {sh, dashC, command.data(), nullptr};
  const int rc = posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  fd_ = ends[0];
  if (rc != 0) {
    pid_ = -1;
    broken_ = true;
    return;
  }
  // The attach's own reply comes first: read past it, so that the first question's reply is the
  // next block.
  bool ok = false;
  readReply(nowMs() + 10000, &ok);
  if (!ok) broken_ = true;
}

TmuxControlClient::~TmuxControlClient() {
  shutDown();
}

void TmuxControlClient::shutDown() {
  if (fd_ >= 0) {
    close(fd_);  // the client detaches at the end of its input
    fd_ = -1;
  }
  if (pid_ > 0) {
    // Gone within a second once its input ended or its session did; stopped otherwise.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::optional<std::string> TmuxControlClient::readLine(long long deadline) {
  for (;;) {
    // A reply of thousands of lines is read line by line from `read_` on: the buffer is cut only
    // once what is left is read, not shifted after every line.
    const size_t nl = buffer_.find('\n', read_);
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(read_, nl - read_);
      read_ = nl + 1;
      if (read_ == buffer_.size()) {
        buffer_.clear();
        read_ = 0;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    buffer_.erase(0, read_);
    read_ = 0;
    const long long left = deadline - nowMs();
    if (left <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // the client has gone
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<std::string> TmuxControlClient::readReply(long long deadline, bool* ok) {
  *ok = false;
  // Notifications ("%session-changed …", "%exit", …) come between replies; a reply is the lines
  // between a %begin and the %end (or %error) of the same command number.
  std::string number;
  for (;;) {
    auto line = readLine(deadline);
    if (!line) return std::nullopt;
    if (startsWith(*line, "%begin ")) {
      number = numberOf(*line);
      break;
    }
    if (startsWith(*line, "%exit")) return std::nullopt;
  }
  std::string text;
  for (;;) {
    auto line = readLine(deadline);
    if (!line) return std::nullopt;
    const bool end = startsWith(*line, "%end ");
    if ((end || startsWith(*line, "%error ")) && numberOf(*line) == number) {
      if (!end) return std::nullopt;
      *ok = true;
      return text;
    }
    text += *line;
    text += '\n';
  }
}

std::optional<std::string> TmuxControlClient::ask(const std::string& command, double seconds) {
  std::lock_guard lock(mutex_);
  if (broken_ || fd_ < 0) return std::nullopt;
  const std::string line = command + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  bool ok = false;
  auto reply = readReply(nowMs() + static_cast<long long>(seconds * 1000), &ok);
  if (!ok) broken_ = true;  // out of step with the client from here on
  return reply;
}

}  // namespace lumo::testing
