/*
 * Registers a command that turns the bills.json beside the deployment file into printed lines. The
 * folder is worked out once, at installation, and copied into both callbacks. The index itself is
 * parsed anew when either callback runs, so help and command follow changes to it.
 */
#include "app/lumo/BillCommands.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/protocol/Deployment.h"
#include "platform/ui/TerminalCommands.h"

namespace lumo::app {

namespace {

using platform::TerminalCommands;

// One line per bill picture of bills.json in `dir`; empty when there is none.
std::string billLines(const std::filesystem::path& dir) {
  std::ifstream in(dir / "bills.json");
  if (!in) return {};
  // With exceptions turned off, malformed JSON gives a discarded value, which is no array, so a
  // broken index ends like an absent one: in empty text.
  const auto index = nlohmann::json::parse(in, nullptr, false);
  if (!index.is_array()) return {};
  std::ostringstream out;
  for (const auto& b : index) {
    if (!b.is_object() || !b["file"].is_string()) continue;
    out << "  " << (dir / b["file"].get<std::string>()).string() << "\n    " << b.value("company", "") << "  "
        << b.value("amount", "") << "元  账期 " << b.value("month", "") << (b.value("paid", false) ? "  已缴费" : "")
        << "\n";
  }
  return out.str();
}

}  // namespace

void installBillCommands(int argc, const char* const* argv) {
  std::filesystem::path dir;
  if (const auto deployment = Deployment::pathFromArguments(argc, argv))
    dir = std::filesystem::path(*deployment).parent_path();
  // The bills are read when help or the command is asked for, not at start.
  TerminalCommands::add("bills",
                        TerminalCommands::HelpLines([dir] {
                          return "Paper utility bills (公共缴费: show one to the camera with scan FILE):\n"
                                 "  bills                   the sandbox's bills and their bar-code pictures\n" +
                                 (dir.empty() ? std::string() : billLines(dir));
                        }),
                        [dir](const std::vector<std::string>& words, std::ostream& out) -> TerminalCommands::Result {
                          if (words.size() != 1) return {false, "bills"};
                          // An empty folder must not reach billLines: it would then look for
                          // bills.json in the working directory.
                          const std::string lines = dir.empty() ? std::string() : billLines(dir);
                          // The same answer covers no deployment argument, an unreadable index and
                          // an index without a usable entry.
                          if (lines.empty()) return {false, "no bills: the sandbox's data folder holds no bills.json"};
                          out << lines;
                          return {};
                        });
}

}  // namespace lumo::app
