#pragma once
// Shared fixture of the UI tests: a clean environment and a driver; helpers to read the
// recorded life-cycle calls.
#include <string>
#include <vector>

#include "platform/ui/UI.h"
#include "support/LumoTest.h"

namespace lumo::platform::testsupport {

class UiTest : public lumo::testing::LumoTest {
 protected:
  UiDriver driver;

  // "Class.viewWillAppear" ... recorded since `mark`.
  static std::vector<std::string> lifecycleSince(uint64_t mark) {
    std::vector<std::string> out;
    for (auto& e : EventRecorder::since(mark))
      if (e.kind == "lifecycle") out.push_back(e.subject + "." + e.detail);
    return out;
  }
  static std::vector<std::string> kindsSince(uint64_t mark, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& e : EventRecorder::since(mark))
      if (e.kind.rfind(prefix, 0) == 0) out.push_back(e.kind + " " + e.subject);
    return out;
  }
};

}  // namespace lumo::platform::testsupport
