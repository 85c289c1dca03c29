#include "readers/ovrin/HFManager.h"

#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "readers/ovrin/ADriverLogUtil.h"
#include "readers/ovrin/OvrinCommunicationManagerBase.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kFacadeTag = "HFManager";

std::unique_ptr<HFManager>& facadeInstance() {
  static auto* p = new std::unique_ptr<HFManager>();
  return *p;
}

OvrinCommunicationManagerBase& controller() { return OvrinCommunicationManagerBase::getInstance(); }

}  // namespace

HFManager& HFManager::getIntanceManager() {
  auto& f = facadeInstance();
  if (!f) {
    f = std::make_unique<HFManager>();
    platform::Singletons::registerReset("ovrin.HFManager", [] { facadeInstance().reset(); });
  }
  return *f;
}

HFManager::HFManager() {
  controller().setCommunication(this);
  controller().setDebug(1);
}

HFManager::~HFManager() {
  if (auto* c = OvrinCommunicationManagerBase::existing(); c && c->communication() == this) c->setCommunication(nullptr);
}

std::string HFManager::HexValueHF(const uint8_t* bytes, size_t count) { return BinToHex(bytes, 0, count); }

void HFManager::wake() {
  { std::lock_guard lock(mutex_); }
  changed_.notifyAll();
}

void HFManager::ended() {
  commandEnded_ = true;
  wake();
}

void HFManager::arm(std::atomic<bool>& flag) {
  flag = false;
  commandEnded_ = false;
}

bool HFManager::waitFor(const std::atomic<bool>& flag) {
  auto done = [&] { return flag.load() || commandEnded_.load(); };
  if (platform::RunLoop::isMainThread()) {
    platform::RunLoop::main().runUntil(done, platform::seconds(kLongestWaitSeconds));
  } else {
    std::unique_lock lock(mutex_);
    changed_.waitFor(lock, platform::seconds(kLongestWaitSeconds), done);
  }
  return flag.load();
}

ADriverOpenDivceResult HFManager::openDevice(const std::string& identifier) {
  {
    std::lock_guard lock(mutex_);
    openResult_ = {};
  }
  if (controller().openDevice_cbDelegate_timeout(identifier, this, kOpenTimeoutMs) != 0) {
    ADriverLogUtil::logError(kFacadeTag, "open failed");
    return {};
  }
  {
    std::lock_guard lock(mutex_);
    openResult_.success = true;
  }
  arm(hasKsn_);
  if (controller().Request_GetKsn() == 0) waitFor(hasKsn_);
  std::lock_guard lock(mutex_);
  return openResult_;
}

void HFManager::closeDevice() {
  controller().closeDevice();
  const auto deadline = platform::Clock::now() + platform::seconds(ITBluetoothController::kCloseWaitSeconds);
  auto down = [] { return !controller().isConnected(); };
  if (platform::RunLoop::isMainThread()) {
    platform::RunLoop::main().runUntil(down, deadline - platform::Clock::now());
  } else {
    std::unique_lock lock(mutex_);
    changed_.waitUntil(lock, deadline, down);
  }
}

bool HFManager::isConnect() { return controller().isConnected(); }

ADriverDeviceInfoResult HFManager::getDeviceInfo() {
  {
    std::lock_guard lock(mutex_);
    deviceInfoResult_ = {};
  }
  arm(hasTerminalComplete_);
  if (controller().getTerminalType() == 0) waitFor(hasTerminalComplete_);
  std::lock_guard lock(mutex_);
  return deviceInfoResult_;
}

ADriverResult HFManager::loadKey(const ADriverKey& key) {
  ADriverResult result;
  std::string text(key.keyData.begin(), key.keyData.end());
  text.append(key.checkValue.begin(), key.checkValue.end());
  auto bytes = text.size() <= 2 * kKeyBytes ? HexToBin(text) : std::nullopt;
  if (!bytes) {
    ADriverLogUtil::logError(kFacadeTag, "key refused: not hexadecimal or longer than the key buffer");
    result.errorCode = "-1";
    return result;
  }
  arm(hasKeyComplete_);
  int sent = -1;
  switch (key.keyType) {
    case ADriverKey::Type::Main: sent = controller().Request_ReNewTMK(*bytes, 10); break;
    case ADriverKey::Type::Data: sent = controller().Request_ReNewKey(0, {}, {}, *bytes); break;
    case ADriverKey::Type::Pin: sent = controller().Request_ReNewKey(0, *bytes, {}, {}); break;
    case ADriverKey::Type::Mac: sent = controller().Request_ReNewKey(0, {}, *bytes, {}); break;
    default: break;
  }
  result.success = sent == 0 && waitFor(hasKeyComplete_);
  if (!result.success) result.errorCode = "-1";
  return result;
}

void HFManager::dataArrive(const ParsedReply* record, int status) {
  switch (status) {
    case -1: ADriverLogUtil::logDebug(kFacadeTag, "接收数据的格式错误"); break;
    case -2: ADriverLogUtil::logDebug(kFacadeTag, "耳机没有插入"); break;
    case -3: ADriverLogUtil::logDebug(kFacadeTag, "通信超时"); break;
    default: break;
  }
  if (status != 0 || !record) return ended();
  if (record->status != 0) {
    ADriverLogUtil::logDebug(kFacadeTag, "cmd exec error:" + std::to_string(record->status));
    return ended();
  }
  const std::string code = record->codeText();
  if (code == "091B") {
    ADriverLogUtil::logDebug(kFacadeTag, "获取设备类型命令");
    {
      std::lock_guard lock(mutex_);
      deviceInfoResult_.success = true;
      deviceInfoResult_.ksn = HexValueHF(record->ksn.bytes.data(), static_cast<size_t>(record->ksn.len));
      deviceInfoResult_.initMasterKey = (record->masterKeyLoaded & 0xFF) != 0;
      deviceInfoResult_.initDataKey = (record->dataKeyLoaded & 0xFF) != 0;
      deviceInfoResult_.initPinKey = (record->pinKeyLoaded & 0xFF) != 0;
      deviceInfoResult_.initMacKey = (record->macKeyLoaded & 0xFF) != 0;
    }
    hasTerminalComplete_ = true;
  } else if (code == "0210" || code == "0926") {
    if (code == "0210") ADriverLogUtil::logDebug(kFacadeTag, "更新工作秘钥命令");
    hasKeyComplete_ = true;
  } else if (code == "0200") {
    // The long form of the serial reply (the controller's device kind is not 5).
    std::lock_guard lock(mutex_);
    openResult_.ksn = HexValueHF(record->ksn.bytes.data(), static_cast<size_t>(record->ksn.len));
    hasKsn_ = true;
  }
  ended();
}

void HFManager::onGetKsnCompleted(const std::string& ksn) {
  {
    std::lock_guard lock(mutex_);
    openResult_.ksn = ksn;
  }
  hasKsn_ = true;
  wake();
}

void HFManager::onGetKsnAndVersionCompleted(const std::vector<std::string>& ksnAndVersion) {
  if (ksnAndVersion.empty()) return;
  onGetKsnCompleted(ksnAndVersion.front());
}

void HFManager::onDeviceKind(int kind) { ADriverLogUtil::logDebug(kFacadeTag, "设备类型 ： " + std::to_string(kind)); }

void HFManager::onError(int code, const std::string&) {
  // A lost link ends whatever waits.
  if (code != 0) ended();
}

void HFManager::closeOk() {
  ADriverLogUtil::logDebug(kFacadeTag, "closeOk");
  wake();
}

}  // namespace lumo::ovrin
