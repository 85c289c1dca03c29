#pragma once
// Stand-in for the usage-statistics reporter: it keeps the settings it was started with, counts
// sessions and logged events, and, with exception reporting on, installs its own handler for
// uncaught exceptions. That handler notes the exception's type only (never its text, which may
// hold user data) and then hands over to the handler that was installed before it, so crash
// records written by the application are still made.
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform {

struct UsageStatisticsSettings {
  std::string appId;
  std::string channel;
  bool exceptionReporting = false;
  int reportPolicy = 0;  // 0: the first sending strategy
  bool debug = false;
  bool wifiOnly = false;  // false: reports go over any network
  double sessionResumeSeconds = 30;
};

class UsageStatistics {
 public:
  static UsageStatistics& shared();

  void start(const UsageStatisticsSettings& settings);
  bool isStarted() const;
  std::optional<UsageStatisticsSettings> settings() const;
  int startCount() const;

  void logEvent(const std::string& name);
  // An event with its label (the service keeps both; events() lists the names).
  void logEvent(const std::string& name, const std::string& label);
  std::vector<std::string> events() const;
  // The label of each event, in order ("" for an event logged without one).
  std::vector<std::string> eventLabels() const;

  // Exception types noted by the reporter's handler (kept in memory for the process).
  std::vector<std::string> reportedExceptions() const;

  // Drops the settings and records; puts the handler that was there before the reporter's back.
  void reset();

 private:
  UsageStatistics() = default;
  static void terminateHandler();

  mutable std::mutex mutex_;
  std::optional<UsageStatisticsSettings> settings_;
  int starts_ = 0;
  std::vector<std::string> events_;
  std::vector<std::string> labels_;
  std::vector<std::string> exceptions_;
  bool installed_ = false;
  std::terminate_handler previous_ = nullptr;
};

}  // namespace lumo::platform
