#pragma once
// The crash recorder: for every exception that escapes to the top of a thread it writes one
// crash record, a compact JSON file in Library/appCrash/ named after the time of the crash, and
// only then lets the process end. Records stay on the device; nothing reads them back. Reasons
// are cleaned of anything that looks like a card number, PIN, key or token before writing.
#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo {

struct CrashException {
  std::string name;    // the exception's type
  std::string reason;  // what() of a standard exception, else ""
  std::vector<std::string> callStackSymbols;
};

class VKCatchException {
 public:
  // Created once; creation installs the uncaught-exception handler and walks the stored records.
  static VKCatchException& sharedVKCatchException();

  // The installed handler (the process's terminate handler): records the exception in flight, if
  // any, then ends the process.
  static void uncaughtExceptionHandler();
  // The exception in flight described as a record (nullopt when there is none).
  static std::optional<CrashException> currentException();

  // Builds and writes one crash record; returns its path (nullopt when nothing was written).
  // Sets `done` when finished, written or not.
  std::optional<std::string> saveExceptionJson(const CrashException& exception);
  static std::optional<std::string> dic2Json(const platform::Value& dict);
  static std::optional<platform::Value> json2Dic(const std::string& text);
  // Library/appCrash/, created when missing; nullopt when it cannot be created.
  static std::optional<std::string> folderPath();
  // folderPath plus the date-description name of now ("2026-01-15 02:30:00 +0000"); a name
  // already taken gets " 2", " 3" ... so no record is ever overwritten.
  static std::optional<std::string> filePath();
  // Lists the stored records (full paths), without reading or removing them.
  std::vector<std::string> printAllCrashInfo();

  void setDone();
  bool done() const { return done_.load(); }

  // Text of a crash record member with secrets masked.
  static std::string cleanReason(const std::string& text);

  VKCatchException();

 private:
  std::atomic<bool> done_{true};
};

}  // namespace lumo
