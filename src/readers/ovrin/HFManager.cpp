#include "readers/ovrin/HFManager.h"

#include <algorithm>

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

OvrinCommunicationManagerBase& controller() {
  return OvrinCommunicationManagerBase::getInstance();
}

}  // namespace

HFManager& HFManager::getIntanceManager() {
  auto& f = facadeInstance();
  if (!f) {
    f = std::make_unique<HFManager>();
    platform::Singletons::registerReset("ovrin.HFManager", [] { facadeInstance().reset(); });
  }
  return *f;
}

HFManager::HFManager() : hfCommManager_(&controller()) {
  hfCommManager_->setCommunication(this);
  hfCommManager_->setDebug(1);
}

HFManager::~HFManager() {
  if (auto* c = OvrinCommunicationManagerBase::existing(); c && c->communication() == this)
    c->setCommunication(nullptr);
}

std::string HFManager::BinToHexHF(const uint8_t* bytes, size_t offset, size_t count) {
  // The text is returned rather than written into one shared buffer: replies arrive on other
  // threads than the calls that read the records, and would overwrite each other's text.
  return BinToHex(bytes, offset, count);
}

std::string HFManager::HexValueHF(const uint8_t* bytes, size_t count) {
  return BinToHexHF(bytes, 0, count);
}

void HFManager::wake() {
  { std::lock_guard lock(mutex_); }
  changed_.notifyAll();
}

void HFManager::ended() {
  commandEnded_ = true;
  wake();
}

void HFManager::arm(std::atomic<bool>& flag, std::vector<std::string> codes) {
  {
    std::lock_guard lock(mutex_);
    awaitedCodes_ = std::move(codes);
  }
  flag = false;
  commandEnded_ = false;
}

bool HFManager::awaited(const std::string& code) {
  std::lock_guard lock(mutex_);
  return std::find(awaitedCodes_.begin(), awaitedCodes_.end(), code) != awaitedCodes_.end();
}

ADriverOpenDivceResult HFManager::adOpenDivceResult() {
  std::lock_guard lock(mutex_);
  return openResult_;
}

void HFManager::setAdOpenDivceResult(const ADriverOpenDivceResult& result) {
  std::lock_guard lock(mutex_);
  openResult_ = result;
}

ADriverDeviceInfoResult HFManager::adDevInfoResult() {
  std::lock_guard lock(mutex_);
  return deviceInfoResult_;
}

void HFManager::setAdDevInfoResult(const ADriverDeviceInfoResult& result) {
  std::lock_guard lock(mutex_);
  deviceInfoResult_ = result;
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
  if (hfCommManager().openDevice_cbDelegate_timeout(identifier, this, kOpenTimeoutMs) != 0) {
    ADriverLogUtil::logError(kFacadeTag, "open failed");
    // Returned failed: the record's success flag, left by an earlier open, would report this one
    // as opened. The record itself is left as it was.
    return {};
  }
  {
    // Begun afresh, so that an earlier reader's serial is never returned for this one.
    std::lock_guard lock(mutex_);
    openResult_ = {};
    openResult_.success = true;
  }
  arm(hasKsn_, {"0200"});
  if (hfCommManager().Request_GetKsn() == 0) waitFor(hasKsn_);
  std::lock_guard lock(mutex_);
  return openResult_;
}

void HFManager::closeDevice() {
  hfCommManager().closeDevice();
  const auto deadline = platform::Clock::now() + platform::seconds(ITBluetoothController::kCloseWaitSeconds);
  auto down = [this] { return !hfCommManager().isConnected(); };
  if (platform::RunLoop::isMainThread()) {
    platform::RunLoop::main().runUntil(down, deadline - platform::Clock::now());
  } else {
    std::unique_lock lock(mutex_);
    changed_.waitUntil(lock, deadline, down);
  }
}

bool HFManager::isConnect() {
  return hfCommManager().isConnected();
}

ADriverDeviceInfoResult HFManager::getDeviceInfo() {
  {
    // Cleared first: a request left unanswered returns a failed record, not an earlier reply's.
    std::lock_guard lock(mutex_);
    deviceInfoResult_ = {};
  }
  arm(hasTerminalComplete_, {"091B"});
  if (hfCommManager().getTerminalType() == 0) waitFor(hasTerminalComplete_);
  std::lock_guard lock(mutex_);
  return deviceInfoResult_;
}

std::optional<ADriverResult> HFManager::loadKey(const ADriverKey& key) {
  std::string text(key.keyData.begin(), key.keyData.end());
  text.append(key.checkValue.begin(), key.checkValue.end());
  // A text past the 100-byte key buffer, or one that is not hexadecimal, is not sent at all.
  auto bytes = text.size() <= 2 * kKeyBytes ? HexToBin(text) : std::nullopt;
  if (!bytes) {
    ADriverLogUtil::logError(kFacadeTag, "key refused: not hexadecimal or longer than the key buffer");
    return std::nullopt;
  }
  // Only the four kinds are read: an empty or unreadable kind would read as 0 and replace the
  // terminal main key, so any other text sends nothing.
  const std::string& kind = key.keyType;
  if (kind != "0" && kind != "1" && kind != "2" && kind != "3") return std::nullopt;
  arm(hasKeyComplete_, {kind == "0" ? "0926" : "0210"});
  int sent = -1;
  if (kind == "0")
    sent = hfCommManager().Request_ReNewTMK(*bytes, 10);
  else if (kind == "1")
    sent = hfCommManager().Request_ReNewKey(0, {}, {}, *bytes);
  else if (kind == "2")
    sent = hfCommManager().Request_ReNewKey(0, *bytes, {}, {});
  else
    sent = hfCommManager().Request_ReNewKey(0, {}, *bytes, {});
  if (sent == 0) waitFor(hasKeyComplete_);
  return std::nullopt;
}

void HFManager::dataArrive(const ParsedReply* record, int status) {
  if (status != 0 || !record) {
    switch (status) {
      case -1:
        ADriverLogUtil::logDebug(kFacadeTag, "接收数据的格式错误");
        break;
      case -2:
        ADriverLogUtil::logDebug(kFacadeTag, "耳机没有插入");
        break;
      case -3:
        ADriverLogUtil::logDebug(kFacadeTag, "通信超时");
        // The command's reply time-out passed: no reply will end its wait any more.
        ended();
        break;
      default:
        break;
    }
    return;
  }
  const std::string code = record->codeText();
  if (record->status != 0) {
    ADriverLogUtil::logDebug(kFacadeTag, "cmd exec error:" + std::to_string(record->status) + "\n");
    // The reader refused the command waited for: its wait ends (a refusal of another command does not).
    if (awaited(code)) ended();
    return;
  }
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
    // The long form of the serial reply (the controller's device kind is not 5) carries the serial
    // too: left unread, the open would wait for a serial report that never comes.
    std::lock_guard lock(mutex_);
    openResult_.ksn = HexValueHF(record->ksn.bytes.data(), static_cast<size_t>(record->ksn.len));
    hasKsn_ = true;
  } else {
    return;  // a reply to another command: the wait goes on
  }
  wake();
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

void HFManager::onDeviceKind(int kind) {
  ADriverLogUtil::logDebug(kFacadeTag, "设备类型 ： " + std::to_string(kind));
}

void HFManager::onError(int code, const std::string&) {
  // A lost link ends whatever waits.
  if (code != 0) ended();
}

void HFManager::closeOk() {
  ADriverLogUtil::logDebug(kFacadeTag, "closeOk");
  wake();
}

}  // namespace lumo::ovrin
