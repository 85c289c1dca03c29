#include "app/lumo/Terminal.h"

#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/core/RunLoop.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/EventRecorder.h"

namespace lumo::app {

using platform::CommandInterpreter;
using platform::EventRecorder;

namespace {

CommandInterpreter* g_interpreter = nullptr;
bool g_quit = false;
uint64_t g_mark = 0;

// Events worth telling about when they happen between commands.
bool notable(const std::string& kind) {
  return kind == "toast.show" || kind == "toast.hide" || kind == "overlay.show" || kind == "overlay.hide" ||
         kind == "alert.show" || kind == "sheet.show" || kind == "push" || kind == "pop" ||
         kind == "present" || kind == "dismiss";
}

void onLine(char* raw) {
  if (!raw) {
    g_quit = true;
    std::cout << "\n";
    return;
  }
  std::string line(raw);
  if (!line.empty()) add_history(raw);
  std::free(raw);
  auto outcome = g_interpreter->execute(line);
  if (outcome.quit) g_quit = true;
  std::cout.flush();
  g_mark = EventRecorder::mark();
}

void tellBetweenCommands() {
  auto events = EventRecorder::since(g_mark);
  g_mark = EventRecorder::mark();
  bool any = false;
  for (auto& e : events) any = any || notable(e.kind);
  if (!any) return;
  char* saved = rl_copy_text(0, rl_end);
  int point = rl_point;
  rl_save_prompt();
  rl_replace_line("", 0);
  rl_redisplay();
  std::cout << "\r\33[K";
  for (auto& e : events)
    if (notable(e.kind)) std::cout << "· " << EventRecorder::describe(e) << "\n";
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
  while (std::getline(std::cin, line)) {
    if (ci.execute(line).quit) return 0;
    platform::RunLoop::main().runReady();
    std::cout << "lumo> " << std::flush;
  }
  return 0;
}

}  // namespace

int runInteractive() {
  CommandInterpreter ci(std::cout, {false, true});
  ci.setWaitObserver([](double done, double total) {
    std::cout << "\r  … waiting " << done << " of " << total << " s" << (done >= total ? "\n" : "")
              << std::flush;
  });
  std::cout << "Lumo terminal. Type help for the commands.\n";
  ci.execute("show");
  if (!isatty(STDIN_FILENO)) return runPlain(ci);

  // Typing Chinese needs a multi-byte character type for line editing.
  if (!std::setlocale(LC_CTYPE, "") || MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
  rl_variable_bind("input-meta", "on");
  rl_variable_bind("output-meta", "on");
  rl_variable_bind("convert-meta", "off");
  g_interpreter = &ci;
  g_mark = EventRecorder::mark();
  rl_callback_handler_install("lumo> ", onLine);
  while (!g_quit) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r > 0) rl_callback_read_char();
    if (g_quit) break;
    platform::RunLoop::main().runReady();
    tellBetweenCommands();
  }
  rl_callback_handler_remove();
  g_interpreter = nullptr;
  return 0;
}

}  // namespace lumo::app
