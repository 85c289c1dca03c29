#pragma once
// The request log: operation, time, endpoint, outcome, which checks ran, and the fields with
// every secret, identity number and card number masked. Kept in memory (the last entries) and
// appended to a file in the data folder. Beside it, the event log (SMS codes, start and stop).
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lumo::sandbox {

struct RequestLogEntry {
  std::string time;  // local "yyyy-MM-dd HH:mm:ss"
  int endpoint = -1;
  std::string operation;
  std::string respCode;
  std::string fault;            // injected fault, if any
  bool signChecked = false;     // the request sign was verified
  bool timeChecked = false;     // transDate and transTime were checked against the clock
  bool sessionChecked = false;  // phone and token were matched to a live session
  int blocksOpened = 0;         // password and PIN blocks decrypted with a good layout
  bool repeated = false;        // the duplicate check found the request seen before
  std::vector<std::pair<std::string, std::string>> fields;  // masked
};

// Every run of twelve or more digits (a card number) becomes first six, stars, last four.
std::string maskDigitRuns(const std::string& text);
// The logged form of one field or attribute value.
std::string maskField(const std::string& name, const std::string& value);
// A person's name as shown in a log or to another user: every character but the last hidden.
std::string maskName(const std::string& name);

class RequestLog {
 public:
  // The file rotates: once it holds `rotateBytes`, it becomes PATH.1 (PATH.1 becomes PATH.2 ...)
  // and a new one is begun; `oldFiles` old files are kept, older ones deleted.
  struct Rotation {
    uint64_t rotateBytes = 16 * 1024 * 1024;
    int oldFiles = 3;
  };
  // An empty path keeps the log in memory only.
  explicit RequestLog(std::string path, size_t keep = 2000);
  RequestLog(std::string path, size_t keep, Rotation rotation);
  void add(RequestLogEntry entry);
  std::vector<RequestLogEntry> entries() const;
  void clear();
  // The entry as one line of the file: what came from the client passes the terminal's escape,
  // its line breaks included.
  static std::string format(const RequestLogEntry& entry);

 private:
  void rotateLocked();

  std::string path_;
  size_t keep_;
  Rotation rotation_;
  uint64_t fileBytes_ = 0;  // the size of the current file
  mutable std::mutex mutex_;
  std::deque<RequestLogEntry> entries_;
};

class EventLog {
 public:
  EventLog(std::string path, bool console);
  // One line (the text through the same escape as a request line) to the file and the console.
  void write(const std::string& text);

 private:
  std::string path_;
  bool console_;
  std::mutex mutex_;
};

}  // namespace lumo::sandbox
