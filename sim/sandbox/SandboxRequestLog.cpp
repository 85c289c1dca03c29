/*
 * Turns request entries and event texts into single escaped lines and appends them to log files.
 * The masking functions are separate from the logs: entries are written with their field values as
 * they come, so a caller masks them before add(). The request log also keeps its newest entries in
 * memory and rotates its file by a running byte count, both under one mutex. The event log has its
 * own mutex and can echo to the console.
 */
#include "sim/sandbox/SandboxRequestLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <string_view>

#include "platform/core/Utf8.h"

namespace lumo::sandbox {

namespace {

constexpr size_t kMaxLogged = 160;

// Fields whose value is never written: passwords and their blocks, PINs, card data, SMS codes,
// tokens, identity numbers, signature and identity pictures.
const std::set<std::string>& secretNames() {
  static const std::set<std::string> names = {
      "password", "newPassword", "cardPassword", "cardInfo", "mobileMac", "token",  "certPid", "signPicAscii",
      "sendword", "payPassword", "pin",          "track2",   "cardNo",    "idCard", "cvn2",    "parameter",
      "cardNum",  "passenageInfo", "pic",   "pidImg", "pidAntiImg"};
  return names;
}

// Fields holding a person's name: only its last character is written.
const std::set<std::string>& nameFields() {
  // Matching is exact and case-sensitive, so each spelling needs its own entry.
  static const std::set<std::string> names = {"realName", "cardHolderName", "cardholderName", "holderName",
                                              "accountName", "payeeName", "userRealName", "linkManName"};
  return names;
}

// A line of a log file or of the console: what it quotes from a client passes the terminal's
// escape (platform::terminalSafe), and a line break in it is written "\x0A" like the other
// controls, so that no text a client sends begins a line of its own.
std::string logLine(std::string_view text) {
  std::string out;
  for (;;) {
    // Without a further break lf is npos, and substr then takes all the remaining text.
    const size_t lf = text.find('\n');
    out += platform::terminalSafe(text.substr(0, lf));
    if (lf == std::string_view::npos) return out;
    out += "\\x0A";
    text.remove_prefix(lf + 1);
  }
}

void appendLine(const std::string& path, const std::string& line) {
  if (path.empty()) return;
  // The file is opened anew for each line, so after a rotation the next append creates the fresh
  // file, readable by its owner only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

// One star stands for everything before the last character, so the length stays hidden: "Anna"
// becomes "*a". A name of one character still shows it, after the star.
std::string maskName(const std::string& name) {
  if (name.empty()) return name;
  // Walk back to the start of the last UTF-8 character.
  size_t last = name.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(name[last]) & 0xC0) == 0x80) --last;
  return "*" + name.substr(last);
}

std::string maskDigitRuns(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      size_t n = j - i;
      // Sixteen digits "1234567890123456" become "123456******3456"; at twelve, the shortest
      // masked run, two stars remain. Below ten, n - 10 would wrap around.
      if (n >= 12) {
        out.append(text, i, 6);
        out.append(n - 10, '*');
        out.append(text, j - 4, 4);
      } else {
        out.append(text, i, n);
      }
      i = j;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string maskField(const std::string& name, const std::string& value) {
  if (secretNames().count(name)) return value.empty() ? "" : "(" + std::to_string(value.size()) + " chars)";
  // The empty name is in neither set, so this second pass goes straight to the digit, whitespace
  // and length steps.
  if (nameFields().count(name)) return maskField("", maskName(value));
  // Digits are masked before the cut; the other way round, a card number cut to eleven digits
  // would no longer count as a long run.
  std::string masked = maskDigitRuns(value);
  for (char& c : masked)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (masked.size() > kMaxLogged) {
    size_t cut = kMaxLogged;  // at the start of a character, not inside one
    while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80) --cut;
    masked = masked.substr(0, cut) + "...";
  }
  return masked;
}

RequestLog::RequestLog(std::string path, size_t keep) : RequestLog(std::move(path), keep, Rotation{}) {}

RequestLog::RequestLog(std::string path, size_t keep, Rotation rotation)
    : path_(std::move(path)), keep_(keep), rotation_(rotation) {
  struct stat st {};
  // Starting from the size already on disk makes the rotation limit hold across restarts.
  if (!path_.empty() && ::stat(path_.c_str(), &st) == 0) fileBytes_ = static_cast<uint64_t>(st.st_size);
}

// The caller holds mutex_. With three old files, .3 is deleted, .2 becomes .3, .1 becomes .2 and
// the current file becomes .1.
void RequestLog::rotateLocked() {
  const auto old = [this](int n) { return path_ + "." + std::to_string(n); };
  if (rotation_.oldFiles <= 0) {
    ::unlink(path_.c_str());
  } else {
    ::unlink(old(rotation_.oldFiles).c_str());
    // Going from the highest number down frees each target name first; upwards, a rename would
    // overwrite the next older file.
    for (int n = rotation_.oldFiles - 1; n >= 1; --n) ::rename(old(n).c_str(), old(n + 1).c_str());
    ::rename(path_.c_str(), old(1).c_str());
  }
  fileBytes_ = 0;
}

void RequestLog::add(RequestLogEntry entry) {
  // Formatted before the entry is moved into the deque, and outside the lock to keep that short.
  std::string line = format(entry);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  while (entries_.size() > keep_) entries_.pop_front();
  if (path_.empty()) return;
  // The 1 is the newline. An empty file is never rotated, so a line longer than the limit still
  // gets written, in a file of its own.
  if (fileBytes_ > 0 && fileBytes_ + line.size() + 1 > rotation_.rotateBytes) rotateLocked();
  appendLine(path_, line);
  fileBytes_ += line.size() + 1;
}

std::vector<RequestLogEntry> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::string RequestLog::format(const RequestLogEntry& e) {
  std::string line = e.time + " [" + (e.endpoint >= 0 ? "endpoint " + std::to_string(e.endpoint) : "-") +
                     "] " + (e.operation.empty() ? "?" : e.operation) + " -> " +
                     (e.respCode.empty() ? "-" : e.respCode);
  if (!e.fault.empty()) line += " fault=" + e.fault;
  line += std::string(" sign=") + (e.signChecked ? "checked" : "-");
  line += std::string(" time=") + (e.timeChecked ? "checked" : "-");
  line += std::string(" session=") + (e.sessionChecked ? "checked" : "-");
  line += " blocks=" + std::to_string(e.blocksOpened);
  if (e.repeated) line += " repeated";
  for (const auto& [name, value] : e.fields) line += " " + name + "=" + value;
  // Escaping the finished line covers operation, names and values alike.
  return logLine(line);
}

EventLog::EventLog(std::string path, bool console) : path_(std::move(path)), console_(console) {}

void EventLog::write(const std::string& text) {
  const std::string line = logLine(text);
  // One lock over both outputs keeps file and console in the same order.
  std::lock_guard lock(mutex_);
  appendLine(path_, nowText() + " " + line);
  if (console_) {
    std::fprintf(stdout, "[sandbox] %s\n", line.c_str());
    std::fflush(stdout);
  }
}

}  // namespace lumo::sandbox
