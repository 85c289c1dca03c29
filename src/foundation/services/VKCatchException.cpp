#include "foundation/services/VKCatchException.h"

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

namespace {

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

std::unique_ptr<VKCatchException>& sharedSlot() {
  static auto* slot = new std::unique_ptr<VKCatchException>();
  return *slot;
}

std::string formatTime(platform::WallTime t, bool utc, const char* format) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (utc)
    gmtime_r(&tt, &tm);
  else
    localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

std::string threadName() {
  char buf[64] = {0};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isTokenChar(char c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' || c == '/' || c == '-' ||
         c == '_';
}

}  // namespace

VKCatchException::VKCatchException() = default;

VKCatchException& VKCatchException::sharedVKCatchException() {
  VKCatchException* created = nullptr;
  {
    std::lock_guard g(sharedMutex());
    static const bool registered = [] {
      platform::Singletons::registerReset("VKCatchException", [] {
        std::unique_ptr<VKCatchException> old;
        {
          std::lock_guard g2(sharedMutex());
          old.swap(sharedSlot());
        }
        if (old && std::get_terminate() == &VKCatchException::uncaughtExceptionHandler)
          std::set_terminate(nullptr);
      });
      return true;
    }();
    (void)registered;
    auto& slot = sharedSlot();
    if (slot) return *slot;
    slot = std::make_unique<VKCatchException>();
    created = slot.get();
  }
  // The handler that was installed before is neither kept nor called.
  std::set_terminate(&VKCatchException::uncaughtExceptionHandler);
  created->printAllCrashInfo();
  return *created;
}

std::optional<CrashException> VKCatchException::currentException() {
  std::exception_ptr current = std::current_exception();
  if (!current) return std::nullopt;
  CrashException e;
  const std::type_info* type = abi::__cxa_current_exception_type();
  e.name = type ? demangle(type->name()) : "unknown";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& ex) {
    e.reason = ex.what() ? ex.what() : "";
  } catch (...) {
  }
  // The platform's exceptions carry no call stack of their own: the failing thread's stack at the
  // handler stands for it.
  void* frames[64];
  const int n = backtrace(frames, 64);
  if (n > 0) {
    char** symbols = backtrace_symbols(frames, n);
    if (symbols) {
      for (int i = 0; i < n; ++i) e.callStackSymbols.emplace_back(symbols[i] ? symbols[i] : "");
      std::free(symbols);
    }
  }
  return e;
}

void VKCatchException::uncaughtExceptionHandler() {
  // The terminate handler also runs for a bare std::terminate() with no exception in flight; that is no
  // uncaught exception, so nothing is recorded.
  if (auto exception = currentException()) {
    VKCatchException* recorder;
    {
      std::lock_guard g(sharedMutex());
      recorder = sharedSlot().get();
    }
    // A test reset drops the recorder before it uninstalls the handler: no use of a freed recorder.
    if (!recorder) std::abort();
    recorder->done_ = false;
    // The failing thread itself writes the record and so is held until it is on disk. It does not
    // wait for the main thread to mark the writing done: a main thread that waits on the failing
    // one (a lock, a join) would never do so and the process would hang instead of ending, and a
    // failing main thread would have to run its queued work inside the terminate handler.
    recorder->saveExceptionJson(*exception);
  }
  std::abort();
}

std::string VKCatchException::cleanReason(const std::string& text) {
  // Every long token-like run holding a digit (card and identity numbers, keys, tokens, blocks in
  // hexadecimal or Base64) and every other run of four or more digits (PINs) is masked; the
  // platform's redaction runs last for anything left.
  const std::string& masked = text;
  std::string out;
  size_t i = 0;
  while (i < masked.size()) {
    if (!isTokenChar(masked[i])) {
      out.push_back(masked[i++]);
      continue;
    }
    size_t j = i;
    size_t digits = 0;
    while (j < masked.size() && isTokenChar(masked[j])) digits += isDigit(masked[j++]);
    const std::string run = masked.substr(i, j - i);
    if (run.size() >= 16 && digits > 0) {
      out += "****";
    } else {
      // Inside shorter runs, mask digit groups of four or more.
      size_t k = 0;
      while (k < run.size()) {
        if (!isDigit(run[k])) {
          out.push_back(run[k++]);
          continue;
        }
        size_t m = k;
        while (m < run.size() && isDigit(run[m])) ++m;
        out += m - k >= 4 ? std::string(m - k, '*') : run.substr(k, m - k);
        k = m;
      }
    }
    i = j;
  }
  return platform::redact(out);
}

std::optional<std::string> VKCatchException::saveExceptionJson(const CrashException& exception) {
  platform::Value record = platform::Value::dict();
  record["APP_NAME"] = platform::Bundle::displayName();
  record["APP_VERSION"] = platform::Bundle::infoValue("CFBundleVersion").asString();
  record["Exception_DATE"] = formatTime(platform::Clock::wallNow(), false, "%Y-%m-%d %H:%M:%S");
  record["Exception_Thread"] = threadName();
  record["Exception_Name"] = exception.name;
  // Records stay on the device unencrypted: card numbers, PINs and keys in the text are masked.
  record["Exception_Reason"] = cleanReason(exception.reason);
  platform::Value stack = platform::Value::array();
  for (const auto& s : exception.callStackSymbols) stack.push(s);  // program text only
  record["Exception_CallStackSymbols"] = stack;

  std::optional<std::string> written;
  const auto json = dic2Json(record);
  const auto path = filePath();
  // Mode 0600: a record may still carry user data in names or stack symbols.
  if (json && path && platform::writeFileAtomically(*path, *json, 0600))
    written = path;
  else if (path)
    ::unlink(path->c_str());  // give the reserved name back
  // Set here rather than posted to the main thread: the failing thread writes its own record and
  // waits for no one (see uncaughtExceptionHandler), so a main thread blocked on it cannot hang it.
  setDone();
  return written;
}

std::optional<std::string> VKCatchException::dic2Json(const platform::Value& dict) {
  if (!dict.isDict()) return std::nullopt;  // a Value may hold any kind; only a dictionary is a record
  try {
    return dict.toJsonString(false);
  } catch (...) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::optional<platform::Value> VKCatchException::json2Dic(const std::string& text) {
  return platform::Value::parseJson(text);
}

std::optional<std::string> VKCatchException::folderPath() {
  const std::string folder = platform::Paths::appCrash();
  if (!platform::Paths::ensureDir(folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> VKCatchException::filePath() {
  const auto folder = folderPath();
  if (!folder) return std::nullopt;
  const std::string base = formatTime(platform::Clock::wallNow(), true, "%Y-%m-%d %H:%M:%S +0000");
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? base : base + " " + std::to_string(n);
    const std::string path = platform::Paths::join(*folder, name);
    // Reserve the name, so that two crashes in one second never share a file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> VKCatchException::printAllCrashInfo() {
  std::vector<std::string> paths;
  const auto folder = folderPath();
  if (!folder) return paths;
  DIR* dir = ::opendir(folder->c_str());
  if (!dir) return paths;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    paths.push_back(platform::Paths::join(*folder, name));
  }
  ::closedir(dir);
  return paths;
}

void VKCatchException::setDone() {
  done_ = true;
}

}  // namespace lumo
