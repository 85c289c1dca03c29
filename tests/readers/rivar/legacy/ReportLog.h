#pragma once
// The reports of a recording delegate (one with take()), gathered while the virtual clock moves.
#include <string>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::testing {

template <class Recorder>
struct ReportLog {
  explicit ReportLog(Recorder& r) : recorder(r) {}

  // Moves the clock until a report starting with `prefix` arrives (at most `seconds`); every
  // report so far is kept in `seen`, the next wait looks after the one found.
  bool waitFor(const std::string& prefix, double seconds = 5.0) {
    for (double t = 0; t < seconds; t += 0.05) {
      platform::Clock::advance(platform::seconds(0.05));
      for (auto& call : recorder.take()) seen.push_back(call);
      for (size_t i = checked; i < seen.size(); ++i)
        if (seen[i].rfind(prefix, 0) == 0) {
          checked = i + 1;
          return true;
        }
    }
    return false;
  }
  void clear() {
    seen.clear();
    checked = 0;
  }

  Recorder& recorder;
  std::vector<std::string> seen;
  size_t checked = 0;
};

}  // namespace lumo::testing
