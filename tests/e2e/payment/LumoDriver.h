// lumo driven line by line, as a person at its terminal would: through a pipe (on the virtual
// clock, each line's output read up to the next prompt) or at a real terminal (tmux, the real
// clock, lines typed ahead). Shared by the generated tables of the payment roads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "support/DemoScript.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace lumo::testing::drive {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A number of seconds as text ("1.5").
inline std::string seconds(double s) {
  std::ostringstream o;
  o << s;
  return o.str();
}

// Lines joined, each ended by a newline.
inline std::string join(const Lines& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\n";
  return t;
}

// The lumo program a play drives ($LUMO_BIN_DIR/lumo, with the sandbox built beside it), or empty
// with the reason the play is skipped in `skip`.
inline std::string lumoProgramOrSkip(std::string* skip) {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) {
    *skip = "LUMO_BIN_DIR is not set (run through CTest)";
    return {};
  }
  const std::string program = std::string(dir) + "/lumo";
  if (!fs::exists(program) || sandbox::SandboxProcess::defaultProgram().empty()) {
    *skip = "programs not built";
    return {};
  }
  return program;
}

// A running lumo taking one line at a time: the line's output, or nothing when the prompt did not
// come back.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual std::optional<std::string> run(const std::string& line, double seconds = 120) = 0;
  virtual std::string transcript() = 0;
};

// lumo on pipes: one line at a time, its output read up to the next prompt.
class PipedLumo : public Driver {
 public:
  static constexpr const char* kPrompt = "lumo> ";

  PipedLumo(const std::string& lumo, const fs::path& root, const std::string& deployment, bool virtualClock) {
    // A lumo that ended must not end the test with it when a line is written to it.
    signal(SIGPIPE, SIG_IGN);
    // Everything the child needs is made before the fork: other threads of this program may hold
    // the allocator's lock, and the child may only call what is safe then.
    std::vector<std::string> args{lumo, "--deployment", deployment};
    if (virtualClock) args.push_back("--virtual-clock");
    std::vector<std::string> env{"LUMO_HOME=" + (root / "home").string(), "LC_ALL=C.UTF-8",
                                 "LUMO_LOCATION=31.230416,121.473701"};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("LUMO_HOME=", 0) != 0 && v.rfind("LC_ALL=", 0) != 0 && v.rfind("LUMO_LOCATION=", 0) != 0)
        env.push_back(v);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = root.string();
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      if (chdir(dir.c_str()) != 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]), close(out[1]);
    to_ = in[1], from_ = out[0];
    if (pid_ < 0) return;
    started_ = readToPrompt(120).has_value();
  }
  ~PipedLumo() override {
    if (pid_ <= 0) return;
    if (to_ >= 0) {
      const std::string quit = "quit\n";
      (void)!write(to_, quit.data(), quit.size());
      close(to_);
    }
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        close(from_);
        return;
      }
      drain(100);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(from_);
  }
  PipedLumo(const PipedLumo&) = delete;
  PipedLumo& operator=(const PipedLumo&) = delete;

  bool started() const { return started_; }
  // Runs one line; its output (nullopt when no prompt came back within `seconds` of real time).
  std::optional<std::string> run(const std::string& line, double seconds = 120) override {
    transcript_ += "> " + line + "\n";
    const std::string l = line + "\n";
    if (write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    auto out = readToPrompt(seconds);
    transcript_ += "[" +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()) +
                   " ms]\n";
    return out;
  }
  std::string transcript() override { return transcript_; }

 private:
  void drain(int millis) {
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, millis) <= 0) return;
    char chunk[8192];
    const ssize_t n = read(from_, chunk, sizeof chunk);
    if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
  }
  std::optional<std::string> readToPrompt(double seconds) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    std::string told;
    for (;;) {
      const size_t at = buffer_.find(kPrompt);
      if (at != std::string::npos) {
        std::string out = buffer_.substr(0, at);
        buffer_.erase(0, at + std::string(kPrompt).size());
        transcript_ += out;
        // What happened between two commands (a reply, a reader's report, an alert) is told above
        // a prompt printed again, starting on a line of its own: that prompt is not the line's. It
        // belongs to what the line shows; its output comes after it.
        if (!out.empty() && out.front() == '\n') {
          told += out;
          continue;
        }
        return told + out;
      }
      if (std::chrono::steady_clock::now() >= end) {
        transcript_ += buffer_ + "\n[no prompt within " + std::to_string(seconds) + " s]\n";
        buffer_.clear();
        return std::nullopt;
      }
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char chunk[8192];
        const ssize_t n = read(from_, chunk, sizeof chunk);
        if (n <= 0) {
          transcript_ += buffer_ + "\n[lumo ended]\n";
          buffer_.clear();
          return std::nullopt;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
      }
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool started_ = false;
  std::string buffer_, transcript_;
};

// lumo at a terminal (tmux): the line's output is what the pane shows after its echo.
class TerminalLumo : public Driver {
 public:
  TerminalLumo(const std::string& lumo, const fs::path& root, const std::string& deployment)
      : session_("cd " + testing::shellQuote(root.string()) +
                     " && env LUMO_HOME=" + testing::shellQuote((root / "home").string()) +
                     " LC_ALL=C.UTF-8 TERM=xterm LUMO_LOCATION=31.230416,121.473701 " +
                     testing::shellQuote(lumo) + " --deployment " + testing::shellQuote(deployment),
                 "LC_ALL=C.UTF-8 ") {
    started_ = session_.started() && session_.waitFor("lumo>", 120);
  }
  ~TerminalLumo() override {
    if (!started_) return;
    session_.type("quit");
    session_.waitUntil([&](const std::string&) { return !session_.alive(); }, 30);
  }
  bool started() const { return started_; }
  // At the terminal no line takes longer than its own bound (15 s) and its settle (15 s), on a
  // busy machine too: a line that lost its way fails within this, not in two minutes.
  static constexpr double kLineSeconds = 45;
  std::optional<std::string> run(const std::string& line, double seconds = kLineSeconds) override {
    if (!session_.run(line, std::min(seconds, kLineSeconds))) return std::nullopt;
    return since(line);
  }
  // Types `lines` together (typed ahead, run back to back) and returns each one's output once the
  // last has run (nothing when the prompt did not come back after it within `seconds`).
  std::vector<std::optional<std::string>> runTogether(const Lines& lines, double seconds = kLineSeconds) {
    std::vector<std::optional<std::string>> outs(lines.size());
    if (lines.empty()) return outs;
    const std::string last = kEcho + lines.back();
    const size_t before = testing::TmuxSession::count(session_.pane(), last);
    session_.typeAll(lines);
    if (!session_.waitUntil(
            [&](const std::string& p) {
              return testing::TmuxSession::count(p, last) > before && testing::TmuxSession::promptIdle(p);
            },
            seconds))
      return outs;
    // Each line's echo after the prompt, found from the last one back; its output runs to the
    // next prompt.
    const std::string pane = session_.pane();
    std::vector<size_t> at(lines.size());
    size_t end = pane.size();
    for (size_t i = lines.size(); i-- > 0;) {
      at[i] = end == 0 ? std::string::npos : pane.rfind(kEcho + lines[i], end - 1);
      if (at[i] == std::string::npos) return outs;
      end = at[i];
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      // The first line's with what was told above its prompt before it ran.
      const size_t from = i == 0 ? std::min(lastPromptLine_, at[0]) : at[i] + kEcho.size() + lines[i].size();
      const bool last = i + 1 == lines.size();
      std::string out = pane.substr(from, (last ? pane.size() : at[i + 1]) - from);
      // The last line's output runs to the prompt it came back to. Another's ends where the next
      // line's echo begins: cut at its last "lumo>", the first line's (which starts above its own
      // echo) lost everything it told.
      const size_t prompt = last ? out.rfind("lumo>") : std::string::npos;
      if (prompt != std::string::npos) out.resize(prompt);
      outs[i] = out;
    }
    markPrompt(pane);
    return outs;
  }
  // Types a line that holds the prompt (a pick that connects) and returns once lumo has taken it.
  // Types a line that holds the prompt (a pick that connects) and tells once lumo has taken it:
  // Held (it holds the prompt), Over (it ran and its prompt is back already: a connect quicker
  // than a busy machine's look at the pane), or NotTaken.
  enum class Start { Held, Over, NotTaken };
  Start start(const std::string& line) {
    const std::string echoed = kEcho + line;
    const size_t before = testing::TmuxSession::count(session_.pane(), echoed);
    session_.type(line);
    Start seen = Start::NotTaken;
    session_.waitUntil(
        [&](const std::string& p) {
          if (testing::TmuxSession::count(p, echoed) <= before) return false;
          const size_t at = p.rfind(echoed);
          if (p.find("… waiting", at) != std::string::npos)
            seen = Start::Held;
          else if (testing::TmuxSession::promptIdle(p.substr(at + echoed.size())))
            seen = Start::Over;
          else if (session_.cursorColumn() == 0)
            seen = Start::Held;
          return seen != Start::NotTaken;
        },
        kLineSeconds);
    return seen;
  }
  testing::TmuxSession& session() { return session_; }
  std::string transcript() override { return session_.pane(); }

 private:
  // What the pane shows after the line's last echo, up to the prompt it came back to, with what
  // was told above the prompt before the line was typed (an alert that came while lumo waited at
  // the prompt): from the line of the prompt the last output ended at.
  std::string since(const std::string& line) {
    const std::string pane = session_.pane();
    const size_t at = pane.rfind(kEcho + line);
    if (at == std::string::npos) return {};
    const size_t from = std::min(lastPromptLine_, at);
    std::string out = pane.substr(from);
    const size_t prompt = out.rfind("lumo>");
    if (prompt != std::string::npos) out.resize(prompt);
    markPrompt(pane);
    return out;
  }
  // The start of the line the pane's last prompt stands on: what is told between commands
  // overwrites that line, so the next output is taken from there.
  void markPrompt(const std::string& pane) {
    const size_t prompt = pane.rfind("lumo>");
    if (prompt == std::string::npos) return;
    const size_t line = pane.rfind('\n', prompt);
    lastPromptLine_ = line == std::string::npos ? 0 : line + 1;
  }
  size_t lastPromptLine_ = std::string::npos;
  inline static const std::string kEcho = "lumo> ";
  testing::TmuxSession session_;
  bool started_ = false;
};

inline bool failed(const std::optional<std::string>& out) {
  return !out || out->find("✗") != std::string::npos;
}

// The alerts a command's output told, as "TEXT ( [BUTTON])".
inline Lines alertsIn(const std::string& out) {
  return testing::alertsTold(out);
}

inline std::string buttonOf(const std::string& alert) {
  const size_t open = alert.rfind('['), close = alert.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return "确定";
  return alert.substr(open + 1, close - open - 1);
}

// The radio's line for a device in `ble readers`, and whether it has a link.
inline std::string deviceLine(const std::string& readers, const std::string& name) {
  std::istringstream in(readers);
  for (std::string line; std::getline(in, line);)
    if (line.find("  " + name + " (") == 0) return line;
  return {};
}
inline bool linked(const std::string& readers, const std::string& name) {
  return deviceLine(readers, name).find(", connected") != std::string::npos;
}
// The names of the devices with a link up.
inline Lines links(const std::string& readers) {
  Lines up;
  std::istringstream in(readers);
  for (std::string line; std::getline(in, line);)
    if (line.find(", connected") != std::string::npos) {
      const size_t from = line.find_first_not_of(' '), to = line.find(" (");
      up.push_back(line.substr(from, to - from));
    }
  return up;
}
inline std::string topScreen(Driver& lumo) {
  const auto out = lumo.run("screens");
  if (!out) return {};
  std::istringstream in(*out);
  std::string last;
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(' ') != std::string::npos) last = line.substr(line.find_first_not_of(' '));
  return last;
}

}  // namespace lumo::testing::drive
