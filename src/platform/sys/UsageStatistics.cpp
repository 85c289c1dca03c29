/*
 * Records starts, events and the type names of uncaught exceptions in one process-wide object
 * guarded by a mutex. A start with exception reporting on puts terminateHandler in front of the
 * current terminate handler; reset undoes this and clears the records.
 */
#include "platform/sys/UsageStatistics.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/core/Singletons.h"

namespace lumo::platform {

UsageStatistics& UsageStatistics::shared() {
  static UsageStatistics* stats = [] {
    auto* s = new UsageStatistics();  // lives for the process
    Singletons::registerReset("platform.UsageStatistics", [s] { s->reset(); });
    return s;
  }();
  return *stats;
}

void UsageStatistics::start(const UsageStatisticsSettings& settings) {
  std::lock_guard g(mutex_);
  settings_ = settings;
  ++starts_;
  // Without the installed_ check, a second start would save terminateHandler as its own
  // predecessor, and the handler would then call itself without end. A later start with reporting
  // off leaves it installed.
  if (settings.exceptionReporting && !installed_) {
    previous_ = std::set_terminate(&UsageStatistics::terminateHandler);
    installed_ = true;
  }
}

bool UsageStatistics::isStarted() const {
  std::lock_guard g(mutex_);
  return settings_.has_value();
}

std::optional<UsageStatisticsSettings> UsageStatistics::settings() const {
  std::lock_guard g(mutex_);
  return settings_;
}

int UsageStatistics::startCount() const {
  std::lock_guard g(mutex_);
  return starts_;
}

void UsageStatistics::logEvent(const std::string& name) {
  // Takes no lock here, since the overload locks the same non-recursive mutex.
  logEvent(name, std::string());
}

void UsageStatistics::logEvent(const std::string& name, const std::string& label) {
  std::lock_guard g(mutex_);
  // Both lists grow under one lock, so label i belongs to event i.
  events_.push_back(name);
  labels_.push_back(label);
}

std::vector<std::string> UsageStatistics::eventLabels() const {
  std::lock_guard g(mutex_);
  return labels_;
}

std::vector<std::string> UsageStatistics::events() const {
  std::lock_guard g(mutex_);
  return events_;
}

std::vector<std::string> UsageStatistics::reportedExceptions() const {
  std::lock_guard g(mutex_);
  return exceptions_;
}

void UsageStatistics::terminateHandler() {
  auto& self = shared();
  std::string type = "unknown";
  // Null when terminate was reached without a current exception; the type then stays "unknown".
  if (const std::type_info* t = abi::__cxa_current_exception_type()) {
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t->name(), nullptr, nullptr, &status),
                                                std::free);
    type = status == 0 && name ? name.get() : t->name();
  }
  std::terminate_handler previous;
  {
    std::lock_guard g(self.mutex_);
    self.exceptions_.push_back(type);
    previous = self.previous_;
  }
  // Runs outside the lock, so the earlier handler can still use this object.
  if (previous) previous();
  // A terminate handler must not return, so this covers a missing predecessor or one that returns.
  std::abort();
}

void UsageStatistics::reset() {
  std::lock_guard g(mutex_);
  if (installed_) {
    // Only when nobody installed a handler after the reporter.
    if (std::get_terminate() == &UsageStatistics::terminateHandler) std::set_terminate(previous_);
    installed_ = false;
    previous_ = nullptr;
  }
  settings_.reset();
  starts_ = 0;
  events_.clear();
  labels_.clear();
  exceptions_.clear();
}

}  // namespace lumo::platform
