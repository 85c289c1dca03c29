#include "platform/ui/TerminalCommands.h"

#include <mutex>

namespace lumo::platform {

namespace {

struct AddedCommand {
  std::string name;
  TerminalCommands::HelpLines help;
  TerminalCommands::Handler handler;
};

std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}

std::vector<AddedCommand>& table() {
  static auto* entries = new std::vector<AddedCommand>();
  return *entries;
}

}  // namespace

void TerminalCommands::add(const std::string& name, const std::string& help, Handler handler) {
  add(name, HelpLines([help] { return help; }), std::move(handler));
}

void TerminalCommands::add(const std::string& name, HelpLines help, Handler handler) {
  if (!help) help = [] { return std::string(); };
  std::lock_guard lock(tableMutex());
  for (auto& e : table())
    if (e.name == name) {
      e.help = std::move(help);
      e.handler = std::move(handler);
      return;
    }
  table().push_back({name, std::move(help), std::move(handler)});
}

TerminalCommands::Handler TerminalCommands::find(const std::string& name) {
  std::lock_guard lock(tableMutex());
  for (const auto& e : table())
    if (e.name == name) return e.handler;
  return nullptr;
}

std::string TerminalCommands::helpText() {
  // The lines are made outside the lock: making them may read what other commands added.
  std::vector<HelpLines> helps;
  {
    std::lock_guard lock(tableMutex());
    for (const auto& e : table()) helps.push_back(e.help);
  }
  std::string out;
  for (const auto& help : helps) out += help();
  return out;
}

void TerminalCommands::reset() {
  std::lock_guard lock(tableMutex());
  table().clear();
}

}  // namespace lumo::platform
