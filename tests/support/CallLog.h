#pragma once
// What a test double was told, one line per call, from any thread; take() hands the lines over
// and starts a new log.
#include <mutex>
#include <string>
#include <vector>

namespace lumo::testing {

class CallLog {
 public:
  using Calls = std::vector<std::string>;

  void add(std::string line) {
    std::lock_guard g(mutex_);
    calls_.push_back(std::move(line));
  }
  Calls take() {
    std::lock_guard g(mutex_);
    Calls out;
    out.swap(calls_);
    return out;
  }

 private:
  std::mutex mutex_;
  Calls calls_;
};

}  // namespace lumo::testing
