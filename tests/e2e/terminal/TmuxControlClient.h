#pragma once
// One tmux client in control mode (`tmux -C`) attached to a test's session, for the questions a
// test asks many times a second (the pane's text, the cursor): each is a line written to the
// client and its answer read back. Asked through a shell and a tmux client of its own each time,
// the starts of those two programs were most of the CPU time of a terminal test.
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

namespace lumo::testing {

class TmuxControlClient {
 public:
  // Attaches to session "t" of the server on `socket`, with `envPrefix` ("NAME=value " assignments)
  // in the client's environment. The client does not size the session's window and receives no
  // pane output.
  TmuxControlClient(const std::string& envPrefix, const std::string& socket);
  ~TmuxControlClient();
  TmuxControlClient(const TmuxControlClient&) = delete;
  TmuxControlClient& operator=(const TmuxControlClient&) = delete;

  // The output of the tmux command `command`; nothing when the client is gone (the session
  // ended), tmux answered with an error, or no answer came within `seconds`. After a failure the
  // client is not asked again.
  std::optional<std::string> ask(const std::string& command, double seconds = 10);

 private:
  // The next whole line the client wrote (without its newline), by `deadline` (steady-clock ms).
  std::optional<std::string> readLine(long long deadline);
  // Reads up to the end of the next reply block: its lines, or nothing on an error reply.
  std::optional<std::string> readReply(long long deadline, bool* ok);
  void shutDown();

  std::mutex mutex_;
  int fd_ = -1;  // our end of the client's standard input and output
  pid_t pid_ = -1;
  bool broken_ = false;
  std::string buffer_;  // what the client wrote and was not read yet, from `read_` on
  size_t read_ = 0;
};

}  // namespace lumo::testing
