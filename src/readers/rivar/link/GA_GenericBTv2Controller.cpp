#include "readers/rivar/link/GA_GenericBTv2Controller.h"

#include <cctype>
#include <memory>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/core/Singletons.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_EADSessionController.h"

namespace lumo::rivar {

namespace {

std::mutex& bt2Mutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::unique_ptr<GA_GenericBTv2Controller>& bt2Holder() {
  static auto* c = new std::unique_ptr<GA_GenericBTv2Controller>();
  return *c;
}

std::mutex& sessionMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::unique_ptr<GA_EADSessionController>& sessionHolder() {
  static auto* s = new std::unique_ptr<GA_EADSessionController>();
  return *s;
}

}  // namespace

// ---- GA_GenericBTv2Controller ----

GA_GenericBTv2Controller& GA_GenericBTv2Controller::sharedInstance() {
  std::lock_guard g(bt2Mutex());
  auto& c = bt2Holder();
  if (!c) {
    c.reset(new GA_GenericBTv2Controller());
    platform::Singletons::registerReset("rivar.GA_GenericBTv2Controller", [] { releaseSharedController(); });
  }
  return *c;
}

void GA_GenericBTv2Controller::releaseSharedController() {
  std::unique_ptr<GA_GenericBTv2Controller> old;
  std::lock_guard g(bt2Mutex());
  old.swap(bt2Holder());
}

GA_GenericBTv2Controller::~GA_GenericBTv2Controller() {
  closeBTv2SessionAndReset();
}

void GA_GenericBTv2Controller::closeBTv2SessionAndReset() {
  connected_.store(false);
}

void GA_GenericBTv2Controller::performSelector_onBTv2DeviceConnectedAndOpenedSession() {
  connected_.store(true);
  if (auto* d = delegate_.load()) d->onBTv2DeviceConnectedAndOpenedSession();
}

void GA_GenericBTv2Controller::onBTv2Error(int code) {
  if (code == 0 || code == 1) connected_.store(false);
  if (auto* d = delegate_.load()) d->onBTv2Error(code);
}

bool GA_GenericBTv2Controller::isAccessoryNameValid(const std::string& name, const std::vector<std::string>& filters) {
  if (filters.empty()) return true;
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& f : filters)
    if (f.empty() || lower(name).find(lower(f)) != std::string::npos) return true;
  return false;
}

GA_GenericBTv2Controller::Bytes GA_GenericBTv2Controller::wrapFrame(const Bytes& data) {
  const auto length = static_cast<uint8_t>(data.size() & 0xFF);
  unsigned sum = 0;
  for (uint8_t b : data) sum += b;
  Bytes out{0x95, 0x19, static_cast<uint8_t>(length + 8), 0x1B, 0x12, 0x82, length};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(static_cast<uint8_t>((245u - sum - 2u * length) & 0xFF));
  return out;
}

std::optional<GA_GenericBTv2Controller::Bytes> GA_GenericBTv2Controller::unwrapFrame(const Bytes& frame) {
  if (frame.size() < 10) return std::nullopt;
  return Bytes(frame.begin() + 8, frame.end() - 1);
}

void GA_GenericBTv2Controller::sendBTv2Data(const Bytes& data) {
  GA_EADSessionController::sharedController().writeData(wrapFrame(data));
}

void GA_GenericBTv2Controller::onBTv2RawDataReceived(const Bytes& frame) {
  const auto payload = unwrapFrame(frame);
  if (!payload) {
    LOG_WARN(kGALogTag, "ERROR - BTv2 - Invalid command format (9519)");
    return;
  }
  const int code = clientCode_.load();
  if (code != 5 && code != 7 && code != 13) {
    LOG_WARN(kGALogTag, "*** Not yet implemented ***");
    return;
  }
  if (auto* d = delegate_.load()) d->onBTv2DataReceived(*payload);
}

// ---- GA_EADSessionController ----

GA_EADSessionController& GA_EADSessionController::sharedController() {
  std::lock_guard g(sessionMutex());
  auto& s = sessionHolder();
  if (!s) {
    s.reset(new GA_EADSessionController());
    platform::Singletons::registerReset("rivar.GA_EADSessionController", [] {
      std::unique_ptr<GA_EADSessionController> old;
      std::lock_guard g2(sessionMutex());
      old.swap(sessionHolder());
    });
  }
  return *s;
}

void GA_EADSessionController::closeSession() {
  std::lock_guard g(mutex_);
  writeData_.clear();
  readData_.clear();
}

void GA_EADSessionController::writeData(const Bytes& data) {
  std::lock_guard g(mutex_);
  writeData_.insert(writeData_.end(), data.begin(), data.end());
}

std::optional<GA_EADSessionController::Bytes> GA_EADSessionController::readData(size_t length) {
  std::lock_guard g(mutex_);
  if (readData_.size() < length) return std::nullopt;
  Bytes out(readData_.begin(), readData_.begin() + static_cast<std::ptrdiff_t>(length));
  readData_.erase(readData_.begin(), readData_.begin() + static_cast<std::ptrdiff_t>(length));
  return out;
}

size_t GA_EADSessionController::readBytesAvailable() const {
  std::lock_guard g(mutex_);
  return readData_.size();
}

GA_EADSessionController::Bytes GA_EADSessionController::writtenData() const {
  std::lock_guard g(mutex_);
  return writeData_;
}

void GA_EADSessionController::appendReadData(const Bytes& data) {
  std::lock_guard g(mutex_);
  readData_.insert(readData_.end(), data.begin(), data.end());
}

std::string GA_EADSessionController::protocolString() const {
  std::lock_guard g(mutex_);
  return protocolString_;
}

void GA_EADSessionController::setProtocolString(std::string text) {
  std::lock_guard g(mutex_);
  protocolString_ = std::move(text);
}

}  // namespace lumo::rivar
