#pragma once
// Page scripts with a step count. The script engine has no time-out of its own, so every script a
// page brings is rewritten before it runs: each loop test and each function entry first calls
// the step function (`ScriptSteps::kStepFunction`), which counts down the page's budget and, once
// it is spent, throws on every call. A loop or a recursion then ends at its next step, however
// it catches errors, and the main loop gets control back.
#include <optional>
#include <string>

namespace lumo::platform::web {

struct ScriptSteps {
  static constexpr const char* kStepFunction = "__lumo_step";

  // `source` with the step calls in, or nullopt when it cannot be counted safely: it names the
  // step function itself or has a `with` statement (either could hide the step function).
  // Scripts with syntax errors come back rewritten as well; the engine reports them.
  static std::optional<std::string> instrument(const std::string& source);
};

}  // namespace lumo::platform::web
