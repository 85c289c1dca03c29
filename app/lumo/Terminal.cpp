#include "app/lumo/Terminal.h"

#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/EventRecorder.h"

namespace lumo::app {

using platform::CommandInterpreter;
using platform::EventRecorder;

namespace {

CommandInterpreter* g_interpreter = nullptr;
bool g_quit = false;
bool g_handlerInstalled = false;
uint64_t g_mark = 0;
volatile std::sig_atomic_t g_interrupted = 0;

void onSignal(int) {
  g_interrupted = 1;
}

// A line from the terminal without echo (read byte by byte, so nothing beyond the line is taken
// from line editing's input).
std::optional<std::string> readSecret(const std::string& prompt) {
  std::cout << prompt << std::flush;
  termios saved{};
  const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ICANON;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool got = false;
  char c = 0;
  while (!g_interrupted && read(STDIN_FILENO, &c, 1) == 1) {
    got = true;
    if (c == '\n' || c == '\r') break;
    line.push_back(c);
  }
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cout << "\n";
  if (!got || g_interrupted) return std::nullopt;
  return line;
}

// Leaving from inside the line handler: removed here, line editing shows no new prompt after it.
void leaveLineEditing() {
  g_quit = true;
  if (g_handlerInstalled) rl_callback_handler_remove();
  g_handlerInstalled = false;
}

void onLine(char* raw) {
  if (!raw) {
    leaveLineEditing();
    std::cout << "\n";
    return;
  }
  std::string line(raw);
  if (!line.empty()) add_history(raw);
  std::free(raw);
  auto outcome = g_interpreter->execute(line);
  std::cout.flush();
  if (outcome.quit) {
    leaveLineEditing();
    return;
  }
  g_mark = EventRecorder::mark();
}

// What happened between commands (a toast hiding, a reply arriving), told above the prompt.
// `refreshed`: a reply arrived and its work is done; the screen it filled in is printed again.
void tellBetweenCommands(bool refreshed) {
  auto events = EventRecorder::since(g_mark);
  g_mark = EventRecorder::mark();
  bool any = false, screenChanged = refreshed;
  for (auto& e : events) {
    any = any || CommandInterpreter::notable(e.kind);
    screenChanged = screenChanged || CommandInterpreter::changesScreen(e.kind);
  }
  if (!any && !(refreshed && g_interpreter->screenDiffers())) return;
  char* saved = rl_copy_text(0, rl_end);
  int point = rl_point;
  rl_save_prompt();
  rl_replace_line("", 0);
  rl_redisplay();
  std::cout << "\r\33[K";
  for (auto& e : events)
    if (CommandInterpreter::notable(e.kind)) std::cout << "· " << EventRecorder::describe(e) << "\n";
  // A screen that came to the front after a delay (a pop after a message) is shown at once.
  if (screenChanged) g_interpreter->showIfChanged();
  std::cout.flush();
  rl_restore_prompt();
  rl_replace_line(saved, 0);
  rl_point = point;
  rl_on_new_line();
  rl_redisplay();
  std::free(saved);
}

int runPlain(CommandInterpreter& ci) {
  std::string line;
  std::cout << "lumo> " << std::flush;
  while (!g_interrupted && std::getline(std::cin, line)) {
    if (ci.execute(line).quit) return 0;
    platform::RunLoop::main().runReady();
    std::cout << "lumo> " << std::flush;
  }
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
}

bool interrupted() {
  return g_interrupted != 0;
}

int runInteractive(std::function<void()> commandDone) {
  CommandInterpreter ci(std::cout, {false, true, true});
  ci.setCommandDone(std::move(commandDone));
  ci.setInterruptCheck(interrupted);
  ci.setWaitObserver([](double done, double total) {
    std::cout << "\r  … waiting " << done << " of " << total << " s" << (done >= total ? "\n" : "")
              << std::flush;
  });
  std::cout << "Lumo terminal. Type help for the commands.\n";
  ci.execute("show");
  if (!isatty(STDIN_FILENO)) {
    ci.setSecretReader([](const std::string&) -> std::optional<std::string> {
      std::string line;
      if (!std::getline(std::cin, line)) return std::nullopt;
      return line;
    });
    return runPlain(ci);
  }
  ci.setSecretReader(readSecret);

  // Typing Chinese needs a multi-byte character type for line editing.
  if (!std::setlocale(LC_CTYPE, "") || MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
  rl_variable_bind("input-meta", "on");
  rl_variable_bind("output-meta", "on");
  rl_variable_bind("convert-meta", "off");
  rl_catch_signals = 0;  // Ctrl-C is ours: it leaves as quit does
  g_interpreter = &ci;
  g_mark = EventRecorder::mark();
  rl_callback_handler_install("lumo> ", onLine);
  g_handlerInstalled = true;
  // A reply that arrives between commands (or a reader's long connection that ends) fills in the
  // screen: once the work it started has been quiet for a moment, the screen is printed again.
  bool replyWork = false;
  int quietTurns = 0;
  while (!g_quit && !g_interrupted) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r > 0) rl_callback_read_char();
    if (g_quit || g_interrupted) break;
    const bool waiting = platform::Clock::pendingExternalWork() > 0;
    const int ran = platform::RunLoop::main().runReady();
    if (waiting && ran > 0) replyWork = true;
    quietTurns = ran > 0 || waiting ? 0 : quietTurns + 1;
    const bool refreshed = replyWork && quietTurns >= 4;
    if (refreshed) replyWork = false;
    tellBetweenCommands(refreshed);
  }
  if (g_handlerInstalled) rl_callback_handler_remove();
  g_handlerInstalled = false;
  if (g_interrupted) std::cout << "\n";
  g_interpreter = nullptr;
  return 0;
}

}  // namespace lumo::app
