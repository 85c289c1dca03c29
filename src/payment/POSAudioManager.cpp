#include "payment/POSAudioManager.h"

#include <mutex>

#include "foundation/services/HeadsetListener.h"
#include "payment/PaymentTexts.h"
#include "readers/adapter/ReaderAdapters.h"
#include "platform/core/Singletons.h"

namespace lumo {

namespace {
struct Shared {
  std::mutex mutex;
  std::shared_ptr<POSAudioManager> instance;
};
Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("POSAudioManager", [p] {
      std::lock_guard lock(p->mutex);
      p->instance.reset();
    });
    return p;
  }();
  return *s;
}

bool isAudioAdapterCode(int code) {
  return code >= 1 && code <= kDefaultAudioPOSType;
}
}  // namespace

std::shared_ptr<POSAudioManager> POSAudioManager::sharedPOSAudioManager() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) s.instance = std::make_shared<POSAudioManager>();
  return s.instance;
}

bool POSAudioManager::linkIsUp() const {
  return HeadsetListener::hasHeadphone();
}

const char* POSAudioManager::linkDownText() const {
  return kInsertReaderText;
}

std::shared_ptr<AudioBaseManager> POSAudioManager::adapterFor(AdapterOp op, int code) const {
  switch (op) {
    case AdapterOp::Serial:
      // Codes without an adapter of their own are asked as the default IC-card reader.
      return ReaderAdapters::adapterFor(isAudioAdapterCode(code) ? code : kDefaultAudioPOSType);
    case AdapterOp::Detach:
    case AdapterOp::CardNumber:
    case AdapterOp::CardData:
    case AdapterOp::Stop:
      // A stop also reaches the Ovrin readers of codes 2 and 3: otherwise their adapter keeps
      // listening after the caller was told the read ended.
      return isAudioAdapterCode(code) ? ReaderAdapters::adapterFor(code) : nullptr;
    case AdapterOp::HostResult:
      return code == kDefaultAudioPOSType ? ReaderAdapters::adapterFor(code) : nullptr;
  }
  return nullptr;
}

void POSAudioManager::requestSerial(AudioBaseManager& adapter, int code) {
  if (code == 2 || code == 3)
    adapter.getExtKsn();
  else
    adapter.getKsn();
}

void POSAudioManager::posPrint(const std::string& text) {
  if (currentPOSType_ != kPrinterPOSType || text.empty()) return;
  auto adapter = ReaderAdapters::adapterFor(kPrinterPOSType);
  if (!adapter) return;
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    lines.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  adapter->print(lines, 2);
}

}  // namespace lumo
