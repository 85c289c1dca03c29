#pragma once
// An interactive lumo session in a detached tmux on a server of its own (its own socket, killed
// with the session): keys are sent, the pane is read back, and every wait polls the pane against
// a deadline.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "support/Subprocess.h"
#include "tests/e2e/terminal/TmuxControlClient.h"

namespace lumo::testing {

// Why lumo cannot be played against a sandbox process in a tmux pane here (LUMO_BIN_DIR unset, lumo
// or the sandbox not built, tmux not installed); empty where it can, with lumo's path in `lumo`.
inline std::string tmuxPlayMissing(std::string& lumo) {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) return "LUMO_BIN_DIR is not set (run through CTest)";
  lumo = std::string(dir) + "/lumo";
  if (!std::filesystem::exists(lumo) || sandbox::SandboxProcess::defaultProgram().empty()) return "not built";
  if (runCommand("command -v tmux").status != 0) return "tmux is not installed";
  return {};
}

class TmuxSession {
 public:
  TmuxSession(const std::string& command, const std::string& envPrefix) : env_(envPrefix) {
    static std::atomic<int> sessions{0};
    socket_ = "lumo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    // The history limit is set before the session is made: a pane keeps the limit it was made with.
    started_ =
        runCommand(
            env_ + "tmux -L " + socket_ +
            " start-server \\; set-option -g history-limit 20000 \\; new-session -d -s t -x 120 -y 60 " +
            shellQuote(command))
            .status == 0;
    // A detached tmux server outlives the test program: were the program killed (a time-out) or
    // crashed, the server and the lumo in it would run on. A watcher outside the program's
    // process tree kills the server once the program has gone (and ends with the server).
    if (started_)
      runCommand("(while kill -0 " + std::to_string(getpid()) + " && tmux -L " + socket_ +
                 " has-session; do sleep 5; done; tmux -L " + socket_ +
                 " kill-server) </dev/null >/dev/null 2>&1 &");
  }
  ~TmuxSession() {
    control_.reset();
    runCommand("tmux -L " + socket_ + " kill-server");
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  void type(const std::string& line) {
    runCommand(env_ + "tmux -L " + socket_ + " send-keys -t t -l " + shellQuote(line));
    runCommand("tmux -L " + socket_ + " send-keys -t t Enter");
  }
  // Types several lines at once, as a person types ahead: lumo takes each as the one before ends.
  void typeAll(const std::vector<std::string>& lines) {
    std::string keys;
    for (const auto& l : lines) keys += l + "\n";
    runCommand(env_ + "tmux -L " + socket_ + " send-keys -t t -l " + shellQuote(keys));
  }
  void interrupt() { runCommand("tmux -L " + socket_ + " send-keys -t t C-c"); }
  std::string pane() {
    const char* capture = "capture-pane -p -J -t t -S -20000";
    if (auto text = control().ask(capture)) return *text;
    return runCommand(env_ + "tmux -L " + socket_ + " " + capture).output;
  }
  // Polls the pane until it shows `text` (at most `seconds` of real time).
  bool waitFor(const std::string& text, double seconds = 10) {
    return waitUntil([&](const std::string& p) { return p.find(text) != std::string::npos; }, seconds);
  }
  // Polls the pane until `holds` is true of it (at most `seconds`, every `pollMillis`).
  template <class Check>
  bool waitUntil(Check holds, double seconds, int pollMillis = 100) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    for (;;) {
      if (holds(pane())) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMillis));
    }
  }
  // Types a command and waits until it has run: its line is echoed after the prompt and the
  // prompt is back, idle, on the last line.
  bool run(const std::string& line, double seconds = 20) {
    const std::string echoed = "lumo> " + line;
    const size_t before = count(pane(), echoed);
    type(line);
    return waitUntil([&](const std::string& p) { return count(p, echoed) > before && promptIdle(p); },
                     seconds);
  }
  // Types a command that waits and returns once lumo has taken its line (echoed, and the cursor
  // moved to the start of the next line, as line editing does just before it runs the command):
  // a Ctrl-C sent after this reaches the command, not the prompt the line still sat at.
  bool startWaiting(const std::string& line, double seconds = 20) {
    const std::string echoed = "lumo> " + line;
    const size_t before = count(pane(), echoed);
    type(line);
    // A waiting command's progress line ("… waiting") also shows the line was taken: on a busy
    // machine it can follow the echo before the cursor is ever seen at the start of a line.
    return waitUntil(
        [&](const std::string& p) {
          if (count(p, echoed) <= before) return false;
          const size_t at = p.rfind(echoed);
          return cursorColumn() == 0 || p.find("… waiting", at) != std::string::npos;
        },
        seconds);
  }
  int cursorColumn() {
    const char* cursor = "display-message -p -t t '#{cursor_x}'";
    if (auto text = control().ask(cursor)) return !text->empty() ? std::atoi(text->c_str()) : -1;
    const auto r = runCommand("tmux -L " + socket_ + " " + cursor);
    return r.status == 0 && !r.output.empty() ? std::atoi(r.output.c_str()) : -1;
  }
  // From now on, what the pane's program writes goes to `path` as written (escapes included).
  bool record(const std::string& path) {
    return runCommand("tmux -L " + socket_ + " pipe-pane -t t -o " + shellQuote("cat >> " + shellQuote(path)))
               .status == 0;
  }
  bool alive() { return runCommand("tmux -L " + socket_ + " has-session -t t").status == 0; }
  // The process the pane runs (its command), or -1.
  int panePid() {
    const auto r = runCommand("tmux -L " + socket_ + " display-message -p -t t '#{pane_pid}'");
    return r.status == 0 && !r.output.empty() ? std::atoi(r.output.c_str()) : -1;
  }
  // Closes the terminal, as a terminal window is closed: the pane's terminal hangs up.
  void close() {
    control_.reset();
    runCommand("tmux -L " + socket_ + " kill-server");
  }

  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  // The last line that is not blank is the bare prompt.
  static bool promptIdle(const std::string& p) {
    size_t end = p.find_last_not_of(" \n");
    if (end == std::string::npos) return false;
    size_t start = p.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return p.substr(start, end + 1 - start) == "lumo>";
  }

 private:
  // The control client the frequent questions go through, attached at the first of them; a
  // question it cannot answer (the session gone, say) is asked the old way, through the shell.
  TmuxControlClient& control() {
    if (!control_) control_ = std::make_unique<TmuxControlClient>(env_, socket_);
    return *control_;
  }

  std::string socket_, env_;
  bool started_ = false;
  std::unique_ptr<TmuxControlClient> control_;
};

}  // namespace lumo::testing
