#include "app/lumo/Terminal.h"

#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Utf8.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/TerminalCommands.h"

namespace lumo::app {

using platform::CommandInterpreter;
using platform::EventRecorder;

namespace {

CommandInterpreter* g_interpreter = nullptr;
bool g_quit = false;
bool g_handlerInstalled = false;
uint64_t g_mark = 0;
volatile std::sig_atomic_t g_interrupted = 0;
// Which signal set g_interrupted: only Ctrl-C (SIGINT) stops a command and leaves lumo running; a
// termination request (SIGTERM, SIGHUP) leaves.
volatile std::sig_atomic_t g_signal = 0;
// Ctrl-C stopped the last command (or its settling): the prompt comes at once, without waiting
// again for what that command started (a reader connecting), so that the next line reaches it.
bool g_promptNow = false;
constexpr const char* kPrompt = "lumo> ";
// How long the terminal waits for a key before it lets the main loop run again.
constexpr int kIdleSliceMillis = 50;
// How long the prompt waits at most for a command's work to settle, and how often it looks.
constexpr int kPromptWaitSeconds = 15;
constexpr int kSettleSliceMillis = 10;

// Set once a termination request came; read by picture decodes on any thread, which stop so that
// leaving never waits for a picture (a lock-free atomic: safe to set in the handler).
std::atomic<bool> g_terminating{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool terminating() {
  return g_terminating.load(std::memory_order_relaxed);
}

void onSignal(int signal) {
  // A termination request is not taken back by a Ctrl-C that follows it.
  if (g_signal != SIGTERM && g_signal != SIGHUP) g_signal = signal;
  if (signal == SIGTERM || signal == SIGHUP) g_terminating.store(true, std::memory_order_relaxed);
  g_interrupted = 1;
}

void onLine(char* raw);

// The hidden read's line once line editing has it (nullopt at the end of input).
bool g_secretDone = false;
std::optional<std::string> g_secret;

void onSecret(char* raw) {
  g_secretDone = true;
  if (raw) {
    g_secret = std::string(raw);
    // Nothing of the secret stays behind in line editing's buffer or in the copy it handed over.
    std::memset(raw, 0, std::strlen(raw));
    std::free(raw);
    if (rl_line_buffer) std::memset(rl_line_buffer, 0, std::strlen(rl_line_buffer));
  }
  rl_callback_handler_remove();
}

void installPrompt() {
  rl_callback_handler_install(kPrompt, onLine);
  g_handlerInstalled = true;
}

// A line from the terminal without echo, read by line editing like every other line, so that it
// is the next line typed, before the prompt showed or after: what line editing holds and what the
// terminal holds are taken in order, and nothing is thrown away. With the terminal's echo off,
// line editing shows neither the line nor the cursor moving, only the prompt. Runs inside a
// command, while the command's line handler is away (onLine).
std::optional<std::string> readSecret(const std::string& prompt) {
  termios saved{};
  const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);  // not TCSAFLUSH: typed-ahead input stays
  }
  g_secretDone = false;
  g_secret.reset();
  const std::string shown = platform::terminalSafe(prompt);
  rl_callback_handler_install(shown.c_str(), onSecret);
  pollfd p{STDIN_FILENO, POLLIN, 0};
  while (!g_secretDone && !g_interrupted)
    if (poll(&p, 1, kIdleSliceMillis) > 0) rl_callback_read_char();
  if (!g_secretDone) {
    // Stopped (Ctrl-C, a termination request): what was typed of the secret goes.
    rl_replace_line("", 1);
    rl_callback_handler_remove();
  }
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::cout << "\n";
  if (g_interrupted) g_secret.reset();
  return std::exchange(g_secret, std::nullopt);
}

// Leaving from inside the line handler: removed here, line editing shows no new prompt after it.
void leaveLineEditing() {
  g_quit = true;
  if (g_handlerInstalled) rl_callback_handler_remove();
  g_handlerInstalled = false;
}

// Ctrl-C drops what was typed ahead while the command ran, as a shell does: the terminal's own
// flush at the interrupt does it too, unless it was told not to (stty noflsh). Keys typed after
// "· interrupted" is printed are kept.
void dropTypedAhead() {
  if (!isatty(STDIN_FILENO)) return;
  tcflush(STDIN_FILENO, TCIFLUSH);
  rl_clear_pending_input();
}

// Ctrl-C during a command, or while its work settles before the prompt, stops that and lumo reads
// on; a termination request (SIGTERM, SIGHUP) leaves. True when it leaves.
bool takeInterrupt() {
  if (!g_interrupted) return false;
  if (g_signal != SIGINT) return true;
  g_interrupted = 0;  // before the signal: a request that comes in between still leaves
  g_signal = 0;
  dropTypedAhead();
  std::cout << "· interrupted\n";
  g_promptNow = true;
  // What the devices are busy with now (a reader connecting) goes on, but neither the next line
  // nor its prompt waits for it again; work that starts later (another reader picked) is waited for.
  platform::TerminalCommands::releaseBusy();
  return false;
}

// Runs one command line. Ctrl-C while it runs stops what the command waits for (a reader, a
// screen, time), not the program, and drops the lines typed meanwhile; at the prompt it leaves as
// quit does. A termination request (SIGTERM, SIGHUP) stops the command and leaves. True when it
// leaves.
bool runLine(const std::string& line) {
  auto outcome = g_interpreter->execute(line);
  const bool leave = outcome.quit || takeInterrupt();
  if (outcome.promptAtOnce) g_promptNow = true;
  std::cout.flush();
  g_mark = EventRecorder::mark();
  return leave;
}

// The command's line handler is taken away while the command runs and its work settles (line
// editing shows no prompt meanwhile); the main loop puts it back.
void onLine(char* raw) {
  if (!raw) {
    leaveLineEditing();
    std::cout << "\n";
    return;
  }
  std::string line(raw);
  if (!line.empty()) add_history(raw);
  std::free(raw);
  if (g_handlerInstalled) rl_callback_handler_remove();
  g_handlerInstalled = false;
  if (runLine(line)) leaveLineEditing();
}

// What stands on the terminal's last line when something is told between commands.
enum class LastLine { Output, Prompt, LineEditing };

// What happened between commands (a toast hiding, a reply or a scan result changing the screen,
// a reader starting a slow step), told above the prompt if one shows: `ran` says the main loop
// ran something. The screen is printed again once its change has settled.
void tellBetweenCommands(bool ran, LastLine last) {
  auto events = EventRecorder::since(g_mark);
  g_mark = EventRecorder::mark();
  std::vector<std::string> lines;
  for (auto& e : events)
    if (CommandInterpreter::notable(e.kind)) lines.push_back("· " + EventRecorder::describe(e));
  for (auto& step : g_interpreter->newSlowSteps()) lines.push_back("· " + step);
  const bool screen = g_interpreter->changeSettled(ran);
  if (lines.empty() && !screen) return;
  char* saved = nullptr;
  int point = 0;
  if (last == LastLine::LineEditing) {
    saved = rl_copy_text(0, rl_end);
    point = rl_point;
    rl_save_prompt();
    rl_replace_line("", 0);
    rl_redisplay();
    std::cout << "\r\33[K";
  } else if (last == LastLine::Prompt) {
    std::cout << "\n";  // ends the prompt's line
  }
  for (auto& l : lines) std::cout << platform::terminalSafe(l) << "\n";
  if (screen) g_interpreter->showIfChanged();
  std::cout.flush();
  if (last == LastLine::LineEditing) {
    rl_restore_prompt();
    rl_replace_line(saved, 0);
    rl_point = point;
    rl_on_new_line();
    rl_redisplay();
    std::free(saved);
  } else if (last == LastLine::Prompt) {
    std::cout << kPrompt << std::flush;
  }
}

// After a command, before the prompt: what the command started and what changes the screen after
// it has returned (a reply, a reader's answer, a detection of seconds, a screen sliding in) is let
// run and printed first, so that the screen comes before the prompt and the prompt is the last
// thing printed. Lines typed meanwhile wait, as during the command. At most kPromptWaitSeconds;
// what comes later is told above the prompt. True when lumo leaves (a termination request).
bool settleBeforePrompt() {
  // Ctrl-C released the prompt, or the command stopped at a moment to act in: what is typed now
  // runs now, as during any command.
  if (std::exchange(g_promptNow, false)) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kPromptWaitSeconds);
  for (;;) {
    // Ctrl-C stops the wait (the prompt comes at once); a termination request leaves.
    if (g_interrupted) {
      const bool leave = takeInterrupt();
      g_promptNow = false;  // the prompt comes now: the next command settles as usual
      return leave;
    }
    const int ran = platform::RunLoop::main().runReady();
    tellBetweenCommands(ran > 0, LastLine::Output);
    if (ran == 0 && !g_interpreter->workUnderway()) return false;
    if (std::chrono::steady_clock::now() >= end) return false;
    poll(nullptr, 0, kSettleSliceMillis);
  }
}

// Input that is not a terminal (a pipe, a file): lines as they come, while the main loop keeps
// running between them, as at the terminal (replies, delayed steps and scans go on; what they
// change is printed).
struct PlainInput {
  std::string buffered;
  bool ended = false;
  // Reads what is there within `millis` (or waits for input when negative).
  void fill(int millis) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (ended || poll(&p, 1, millis) <= 0) return;
    char chunk[4096];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0)
      ended = true;
    else
      buffered.append(chunk, static_cast<size_t>(n));
  }
  std::optional<std::string> line() {
    const size_t end = buffered.find('\n');
    if (end == std::string::npos) {
      if (!ended || buffered.empty()) return std::nullopt;
      std::string last = std::move(buffered);
      buffered.clear();
      return last;
    }
    std::string l = buffered.substr(0, end);
    buffered.erase(0, end + 1);
    return l;
  }
};

int runPlain(CommandInterpreter& ci) {
  PlainInput input;
  ci.setSecretReader([&input](const std::string&) -> std::optional<std::string> {
    for (;;) {
      if (auto l = input.line()) return l;
      if (input.ended || g_interrupted) return std::nullopt;
      input.fill(100);
    }
  });
  if (settleBeforePrompt()) return 0;
  std::cout << kPrompt << std::flush;
  while (!g_interrupted) {
    input.fill(kIdleSliceMillis);
    while (auto l = input.line()) {
      if (runLine(*l) || settleBeforePrompt()) return 0;
      std::cout << kPrompt << std::flush;
    }
    if (input.ended) break;
    const int ran = platform::RunLoop::main().runReady();
    tellBetweenCommands(ran > 0, LastLine::Prompt);
  }
  std::cout << "\n";
  return 0;
}

}  // namespace

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocking read returns, and the program leaves as by quit
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  platform::media::setDecodeInterrupt(terminating);
}

bool interrupted() {
  return g_interrupted != 0;
}

int stoppingSignal() {
  return g_interrupted ? static_cast<int>(g_signal) : 0;
}

int runInteractive(std::function<void()> commandDone) {
  CommandInterpreter ci(std::cout, {false, true, true});
  ci.setCommandDone(std::move(commandDone));
  ci.setInterruptCheck(interrupted);
  ci.setWaitObserver([](double done, double total) {
    std::cout << "\r  … waiting " << done << " of " << total << " s"
              << (done >= total || interrupted() ? "\n" : "") << std::flush;
  });
  // A card command waiting for the reader to ask for the card (seconds on the radio) tells its
  // progress the same way.
  platform::TerminalCommands::setWaitProgress([](double done, double total, bool over) {
    std::cout << "\r  … waiting for the reader " << done << " of at most " << total << " s"
              << (over || interrupted() ? "\n" : "") << std::flush;
  });
  std::cout << "Lumo terminal. Type help for the commands (help COMMAND for one of them).\n";
  g_interpreter = &ci;
  ci.execute("show");
  g_mark = EventRecorder::mark();
  if (!isatty(STDIN_FILENO)) {
    const int status = runPlain(ci);
    g_interpreter = nullptr;
    return status;
  }
  ci.setSecretReader(readSecret);

  // Typing Chinese needs a multi-byte character type for line editing.
  if (!std::setlocale(LC_CTYPE, "") || MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
  rl_initialize();  // the person's inputrc first: the settings below are the terminal's own
  // A pasted block is lines as typed, each run in turn: a bracketed paste would put the whole
  // block, a password on a line of its own included, into one visible line.
  rl_variable_bind("enable-bracketed-paste", "off");
  rl_variable_bind("input-meta", "on");
  rl_variable_bind("output-meta", "on");
  rl_variable_bind("convert-meta", "off");
  rl_catch_signals = 0;  // Ctrl-C is ours: it leaves as quit does
  while (!g_quit && !g_interrupted) {
    // At start and after each command: the prompt once the work under way has settled.
    if (!g_handlerInstalled) {
      if (settleBeforePrompt()) break;
      installPrompt();
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Every key waiting is taken before the main loop runs again (lines typed during a command
    // included), up to the end of a line: its command runs, and the prompt waits for it.
    while (g_handlerInstalled && !g_quit && !g_interrupted && poll(&p, 1, 0) > 0) rl_callback_read_char();
    if (g_quit || g_interrupted) break;
    if (!g_handlerInstalled || poll(&p, 1, kIdleSliceMillis) > 0) continue;
    const int ran = platform::RunLoop::main().runReady();
    tellBetweenCommands(ran > 0, LastLine::LineEditing);
  }
  if (g_handlerInstalled) rl_callback_handler_remove();
  g_handlerInstalled = false;
  if (g_interrupted) std::cout << "\n";
  g_interpreter = nullptr;
  return 0;
}

}  // namespace lumo::app
