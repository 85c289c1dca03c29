#include "platform/ui/TerminalCommands.h"

#include <mutex>

namespace lumo::platform {

namespace {

struct AddedCommand {
  std::string name;
  std::string help;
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
  std::lock_guard lock(tableMutex());
  for (auto& e : table())
    if (e.name == name) {
      e.help = help;
      e.handler = std::move(handler);
      return;
    }
  table().push_back({name, help, std::move(handler)});
}

TerminalCommands::Handler TerminalCommands::find(const std::string& name) {
  std::lock_guard lock(tableMutex());
  for (const auto& e : table())
    if (e.name == name) return e.handler;
  return nullptr;
}

std::string TerminalCommands::helpText() {
  std::lock_guard lock(tableMutex());
  std::string out;
  for (const auto& e : table()) out += e.help;
  return out;
}

void TerminalCommands::reset() {
  std::lock_guard lock(tableMutex());
  table().clear();
}

}  // namespace lumo::platform
