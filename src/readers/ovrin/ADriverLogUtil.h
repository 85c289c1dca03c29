#pragma once
// The reader driver's logging switchboard: one receiver for the process; debug and info lines
// pass only while their switch is on (both off at start), error lines always; nothing without a
// receiver.
//
// Threads: any; the state is locked, and the receiver is called outside the lock.
#include <memory>
#include <optional>
#include <string>

namespace lumo::ovrin {

class ADriverLog {
 public:
  virtual ~ADriverLog() = default;
  virtual void logDebug(const std::string& tag, const std::string& message, const std::optional<std::string>& exception) = 0;
  virtual void logInfo(const std::string& tag, const std::string& message, const std::optional<std::string>& exception) = 0;
  virtual void logError(const std::string& tag, const std::string& message, const std::optional<std::string>& exception) = 0;
};

class ADriverLogUtil {
 public:
  static void setAdriverLog(std::shared_ptr<ADriverLog> receiver);
  static void setDebugFlag(bool on);
  static void setInfoFlag(bool on);
  static void logDebug(const std::string& tag, const std::string& message,
                       const std::optional<std::string>& exception = std::nullopt);
  static void logInfo(const std::string& tag, const std::string& message,
                      const std::optional<std::string>& exception = std::nullopt);
  static void logError(const std::string& tag, const std::string& message,
                       const std::optional<std::string>& exception = std::nullopt);
};

}  // namespace lumo::ovrin
