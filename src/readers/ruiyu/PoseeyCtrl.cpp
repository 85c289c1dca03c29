#include "readers/ruiyu/PoseeyCtrl.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo::ruiyu {

using platform::AudioSession;
using platform::AudioSessionProperty;

namespace {
constexpr const char* kCtrlTag = "ruiyu.ctrl";
constexpr size_t kPanField = 20;
constexpr size_t kPinDataField = 20;
constexpr int kLastAdapterIndex = 12;

std::string settingsPath() {
  return platform::Paths::join(platform::Paths::documents(), PoseeyCtrl::kSettingsFile);
}

bool isHeadsetRoute(const std::string& route) {
  return route == platform::kRouteHeadphone || route == platform::kRouteHeadsetInOut ||
         route == platform::kRouteHeadphonesAndMicrophone;
}
}  // namespace

std::string Split(const uint8_t* bytes, size_t count) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  if (bytes == nullptr) return out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

PoseeyCtrl& PoseeyCtrl::getPoseeyCtrl() {
  static PoseeyCtrl* ctrl = [] {
    auto* made = new PoseeyCtrl();
    made->initPoseeyCtrl();
    platform::Singletons::registerReset("ruiyu.PoseeyCtrl", [made] {
      if (made->detectTimer_) made->detectTimer_->invalidate();
      if (made->autoAdapterTimer_) made->autoAdapterTimer_->invalidate();
      made->detectTimer_.reset();
      made->autoAdapterTimer_.reset();
      AudioSession::shared().removePropertyListener(AudioSessionProperty::AudioRouteChange,
                                                    &PoseeyCtrl::audioRouteChangeListenerCallback, made);
      made->routeListener_ = false;
      *made = PoseeyCtrl();
      made->initPoseeyCtrl();
    });
    return made;
  }();
  return *ctrl;
}

void PoseeyCtrl::initPoseeyCtrl() {
  msrType_ = 2;
  if (mAtCmd_ == nullptr) mAtCmd_ = &AtCmd::getAtCmd();
  poseeyFlag_ = false;
  detectTimeout_ = 15;
  mAtCmd_->setCmdRspDelegate(this);
}

void PoseeyCtrl::startConn() {
  startDetectedTimer();
  restart();
  if (mAtCmd_->isFirstCali())
    mAtCmd_->startAudioCalibrate();
  else
    audioLevelRequest(30);
}

void PoseeyCtrl::restart() {
  mAtCmd_->mIO()->restart();
}

void PoseeyCtrl::close() {
  if (autoAdapterTimer_) {
    autoAdapterTimer_->invalidate();
    autoAdapterTimer_.reset();
  }
  mAtCmd_->close();
}

std::string PoseeyCtrl::currentRoute() const {
  auto& session = AudioSession::shared();
  session.initialize(nullptr, nullptr);
  std::string route;
  session.getRouteName(&route);
  return route;
}

void PoseeyCtrl::mediaInit() {
  // A reader plugged in before start-up is found under any of the headset routes, as a plug-in
  // event would find it (else a plugged reader is refused until pulled out and plugged in again);
  // one already found is left as it is: checking it again would save the 0.8 the plug-in set as
  // the person's volume (restored wrongly on unplug) and cut off the link it is using.
  if (!poseeyFlag_ && isHeadsetRoute(currentRoute()) && poseeyPluggedDelegate != nullptr) {
    musicVolume_ = AudioSession::shared().applicationMusicPlayerVolume();
    readAutoAdapter();
    poseeyFlag_ = true;
    close();
    poseeyPluggedDelegate->poseeyPluggedCallback();
  }
  auto& session = AudioSession::shared();
  session.initialize(nullptr, nullptr);
  // Registered once: a second registration would hear every change twice (and save the volume
  // the first one had set).
  if (!routeListener_) {
    routeListener_ = session.addPropertyListener(AudioSessionProperty::AudioRouteChange,
                                                 &PoseeyCtrl::audioRouteChangeListenerCallback, this) == 0;
  }
}

void PoseeyCtrl::audioRouteChangeListenerCallback(void* self, AudioSessionProperty property) {
  if (property != AudioSessionProperty::AudioRouteChange) return;
  auto& session = AudioSession::shared();
  const auto reason = static_cast<uint32_t>(session.routeChangeReason());
  if (reason == 3) return;  // a category change: nothing, not even the route is read
  auto* ctrl = static_cast<PoseeyCtrl*>(self);
  const std::string route = ctrl->currentRoute();
  // Delivered on the main loop, whatever thread moved the route.
  platform::RunLoop::main().post([ctrl, reason, route] { ctrl->routeChanged(reason, route); });
}

void PoseeyCtrl::routeChanged(uint32_t reason, const std::string& route) {
  if (reason == 2) {
    if (poseeyUnpluggedDelegate != nullptr) {
      // Only the volume saved when a reader was found goes back: any other device pulled out
      // (no reader found, or after the reader's own unplug) would set the volume to 0 or a stale one.
      if (poseeyFlag_) AudioSession::shared().setApplicationMusicPlayerVolume(musicVolume_);
      mAtCmd_->setIsFirstCali(false);
      poseeyUnpluggedDelegate->poseeyUnpluggedCallback();
    }
    poseeyFlag_ = false;
    close();
    return;
  }
  if (reason != 1) return;
  close();
  if (isHeadsetRoute(route) && poseeyPluggedDelegate != nullptr) {
    musicVolume_ = AudioSession::shared().applicationMusicPlayerVolume();
    mAtCmd_->setIsOldFirstCheck(true);
    readAutoAdapter();
    poseeyFlag_ = true;
    close();
    AudioSession::shared().setApplicationMusicPlayerVolume(kReaderVolume);
    poseeyPluggedDelegate->poseeyPluggedCallback();
  }
}

void PoseeyCtrl::readAutoAdapter() {
  auto content = platform::readFile(settingsPath());
  if (!content || content->empty()) return;
  const int index = static_cast<int8_t>((*content)[0]);
  // Only 0 to 12 are ever written: another index would read outside the adaption table.
  if (index < 0 || index > kLastAdapterIndex) {
    LUMO_LOG(platform::LogLevel::Warn, kCtrlTag, "{} holds an index out of range; ignored", kSettingsFile);
    return;
  }
  recvAutoAdapterVolumeIndex_ = index;
  mAtCmd_->setIsFirstCali(false);
}

void PoseeyCtrl::writeAutoAdapter() const {
  const char byte = static_cast<char>(recvAutoAdapterVolumeIndex_ & 0xFF);
  if (!platform::writeFileAtomically(settingsPath(), std::string_view(&byte, 1)))
    LUMO_LOG(platform::LogLevel::Warn, kCtrlTag, "cannot write {}", kSettingsFile);
}

void PoseeyCtrl::startDetectedTimer() {
  if (detectTimer_) detectTimer_->invalidate();
  detectTimer_ = platform::RunLoop::main().scheduleTimer(platform::seconds(detectTimeout_), false,
                                                         [this](platform::Timer&) { TimerForDetected(); });
}

void PoseeyCtrl::stopDetectedTimer() {
  if (detectTimer_) detectTimer_->invalidate();
  detectTimer_.reset();
}

void PoseeyCtrl::TimerForDetected() {
  detectTimer_.reset();
  close();
  if (bootDelegate) bootDelegate->bootCallback(kStatusDetectTimeout, nullptr, 0, "", "");
}

void PoseeyCtrl::startAutoAdapter() {
  if (autoAdapterTimer_) autoAdapterTimer_->invalidate();
  autoAdapterTimer_ = platform::RunLoop::main().scheduleTimer(
      platform::seconds(kAutoAdapterSeconds), false, [this](platform::Timer&) { TimerForAutoAdapter(); });
}

void PoseeyCtrl::TimerForAutoAdapter() {
  if (!autoAdapterFlag_) {
    if (autoAdapterTimer_) autoAdapterTimer_->invalidate();
    autoAdapterTimer_.reset();
    return;
  }
  recvAutoAdapterVolumeIndex_ =
      recvAutoAdapterVolumeIndex_ >= kLastAdapterIndex ? 0 : recvAutoAdapterVolumeIndex_ + 1;
  close();
  restart();
  audioLevelRequest(recvAutoAdapterVolume[static_cast<size_t>(recvAutoAdapterVolumeIndex_)]);
}

bool PoseeyCtrl::checkExecAble() const {
  return mAtCmd_->getPoseeyCmdCount() == 0 && poseeyFlag_;
}

void PoseeyCtrl::setPinDesBefore(const uint8_t* b) {
  if (b) std::memcpy(pinDesBefore_, b, sizeof(pinDesBefore_));
}

// ---------------------------------------------------------------------------------------------
// Requests

void PoseeyCtrl::audioLevelRequest(uint8_t level) {
  if (!checkExecAble()) return;
  autoAdapterFlag_ = true;
  startAutoAdapter();
  mAtCmd_->audioLevelCmd(level);
}

void PoseeyCtrl::getPanRequest() {
  if (!checkExecAble()) return;
  msrType_ = 1;
  mAtCmd_->getPanCmd();
}

void PoseeyCtrl::getDesMsrRequest(const uint8_t* data, uint8_t dataLen) {
  if (!checkExecAble()) return;
  msrType_ = 2;
  mAtCmd_->msrBeginCmd(2, data, dataLen);
}

void PoseeyCtrl::cancelMsrRequest() {
  if (!poseeyFlag_) return;
  mAtCmd_->cmdListRemove();
  mAtCmd_->mIO()->stopResend();
  mAtCmd_->stopSwiper();
}

void PoseeyCtrl::getPSAMInfoRequest() {
  if (checkExecAble()) mAtCmd_->getPoseeyStatusCmd();
}

void PoseeyCtrl::desMsrRequest() {
  if (checkExecAble()) mAtCmd_->desMsrCmd(255);
}

void PoseeyCtrl::desPinRequest(const uint8_t* data, uint8_t n) {
  if (!checkExecAble()) return;
  desDataType_ = 0;
  mAtCmd_->encryptDataCmd(0, 255, data, n);
}

void PoseeyCtrl::calMacRequest(const uint8_t* data, uint8_t n) {
  if (!checkExecAble()) return;
  desDataType_ = 2;
  mAtCmd_->encryptDataCmd(2, 255, data, n);
}

void PoseeyCtrl::initialRequest(const uint8_t* data, uint8_t n) {
  if (checkExecAble()) mAtCmd_->initialCmd(data, n);
}

void PoseeyCtrl::powerOffRequest() {
  if (checkExecAble()) mAtCmd_->devicePowerOffCmd();
}

void PoseeyCtrl::getRsaPublicKeyRequest() {
  if (checkExecAble()) mAtCmd_->getRsaPublicKeyCmd(1);
}

void PoseeyCtrl::desPinRequestSecurity(const uint8_t* data, uint8_t n) {
  std::memset(pinDesBefore_, 0, sizeof(pinDesBefore_));  // no byte of an earlier PIN goes with this one
  if (data) std::memcpy(pinDesBefore_, data, std::min<size_t>(n, sizeof(pinDesBefore_)));
  if (!checkExecAble()) return;
  desDataType_ = 4;
  getRsaPublicKeyRequest();
}

int PoseeyCtrl::rsaPublicEncry(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*) {
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Replies. F[i] is byte i of the reply; fields end before `end` (LEN + 3, where the LRC sits).

void PoseeyCtrl::cmdRspDelegate(PoseeyCmd_T f) {
  const uint8_t code = f.data[0];
  const uint8_t status = f.data[1];
  const size_t end = std::min<size_t>(static_cast<size_t>(f.len) + 3, 258);
  auto within = [&](size_t first, size_t count) { return first + count <= end; };
  auto F = [&](size_t i) { return f.at(i); };
  // Byte i, or 0 where the reply's data has ended.
  auto F0 = [&](size_t i) -> uint8_t { return within(i, 1) ? F(i) : 0; };
  switch (code) {
    case 0x00: {
      stopDetectedTimer();
      autoAdapterFlag_ = false;
      if (f.len < 15) return;
      // A reply of LEN 15 or 16 ends before the versions: what lies past its data (the LRC) is
      // read as 0, not taken for a version digit; it is reported and remembered all the same.
      uint8_t psam[8];
      for (size_t i = 0; i < 8; ++i) psam[i] = F0(7 + i);
      const uint8_t battery = F0(15);
      const uint8_t hw[2] = {F0(16), F0(17)};
      const uint8_t sw[2] = {F0(18), F0(19)};
      if (bootDelegate) bootDelegate->bootCallback(status, psam, battery, Split(sw, 2), Split(hw, 2));
      writeAutoAdapter();
      return;
    }
    case 0x03:
      dispatchCardRead(f, status, end);
      return;
    case 0x05: {
      if (desDataType_ == 0 || desDataType_ == 4) {
        uint8_t data[kPinDataField] = {};
        uint8_t n = F0(5);
        uint8_t st = status;
        // Longer than the 20-byte field or than the reply: no data, as copying it would run past either.
        if (n > kPinDataField || !within(6, n)) {
          st = status == 0 ? kStatusNoData : status;
          n = 0;
        }
        for (size_t i = 0; i < n; ++i) data[i] = F(6 + i);
        if (desPinDelegate) desPinDelegate->desPinCallback(st, data, n);
      } else if (desDataType_ == 2) {
        uint8_t mac[8] = {};
        // Only within LEN: past it lie the LRC and an earlier reply's bytes, which would go on as a MAC.
        if (within(5, 1) && F(5) != 0 && within(6, 8))
          for (size_t i = 0; i < 8; ++i) mac[i] = F(6 + i);
        if (calMacDelegate) calMacDelegate->calMacCallback(status, mac, 8);
      }
      return;
    }
    case 0x0A:
      if (powerOffDelegate) powerOffDelegate->powerOffCallback(status);
      return;
    case 0x0E: {
      // A key reply too short for its two values carries no key: nothing is encrypted or sent.
      if (status == 0 && within(5, 64)) {
        uint8_t modulus[32], exponent[32], out[256] = {};
        for (size_t i = 0; i < 32; ++i) {
          modulus[i] = F(5 + i);
          exponent[i] = F(37 + i);
        }
        rsaPublicEncry(exponent, modulus, pinDesBefore_, 8, out);
        if (checkExecAble()) {
          desDataType_ = 4;
          mAtCmd_->encryptDataCmd(4, 255, out, 0);
        }
      }
      // The key reply ends the PIN's way through the RSA path: the PIN held for it is wiped.
      std::memset(pinDesBefore_, 0, sizeof(pinDesBefore_));
      return;
    }
    case 0x0F:
      if (initialDelegate) initialDelegate->initialCallback(status);
      return;
    case 0xFE:
      if (cancelCmdDelegate) cancelCmdDelegate->cancelCmdCallback(status);
      return;
    default:
      return;
  }
}

void PoseeyCtrl::dispatchCardRead(const PoseeyCmd_T& f, uint8_t status, size_t end) {
  auto within = [&](size_t first, size_t count) { return first + count <= end; };
  auto F = [&](size_t i) { return f.at(i); };
  // Byte i, or 0 where the reply's data has ended.
  auto F0 = [&](size_t i) -> uint8_t { return within(i, 1) ? F(i) : 0; };
  if (msrType_ == 1) {
    uint8_t pan[kPanField + 1] = {};
    uint8_t n = F0(5);
    uint8_t st = status;
    if (!within(5, 1) || n > kPanField || !within(6, n)) {
      // Longer than its field or than the reply (a link failure's length byte is 0xA5): no number,
      // and no length a callee would read past the 20-byte field with.
      n = 0;
      if (st == 0) st = kStatusNoData;
    } else if (n == 0 && st == 0) {
      st = kStatusNoData;  // a success without a card number is a failed read
    }
    for (size_t i = 0; i < n; ++i) pan[i] = F(6 + i);
    if (getPanDelegate) getPanDelegate->getPanCallback(st, pan, n);
    return;
  }
  if (msrType_ == 2) {
    uint8_t expiry[2] = {}, masked[20] = {}, trackRandom[4] = {}, macRandom[4] = {}, mac[4] = {};
    uint8_t tracks[256] = {};
    int t2 = 0, t3 = 0, e = 0;
    uint8_t st = status;
    const size_t total = F0(5);
    // A reply with no length byte at all (a status alone, the link failure's 254) keeps its status.
    if (within(5, 1) && total == 0) {
      st = kStatusNoData;  // a data length of 0 is a failed read, whatever status came with it
    } else if (total < 36 || !within(6, total)) {
      // Fewer bytes than the fixed fields (a negative track length) or than the reply holds.
      if (st == 0) st = kStatusNoData;
    } else {
      t2 = F(6);
      t3 = F(7);
      expiry[0] = F(8);
      expiry[1] = F(9);
      for (size_t i = 0; i < 20; ++i) masked[i] = F(10 + i);
      for (size_t i = 0; i < 4; ++i) {
        trackRandom[i] = F(30 + i);
        macRandom[i] = F(34 + i);
        mac[i] = F(38 + i);
      }
      e = static_cast<int>(total) -
          36;  // wrong data mended: 1 to 3 bytes go on as the reply holds them, not as zeros
      for (int i = 0; i < e; ++i) tracks[i] = F(42 + static_cast<size_t>(i));
    }
    if (desMsrDelegate)
      desMsrDelegate->desMsrCallback(st, t2, t3, expiry, masked, trackRandom, macRandom, mac, tracks, e);
    return;
  }
  if (msrType_ == 0) {
    uint8_t track2[19] = {}, track3[52] = {};
    uint8_t n2 = 0, n3 = 0;
    uint8_t st = status;
    const uint8_t l2 = F0(6);
    const size_t t3At = 7 + l2;
    if (within(6, 1) && within(7, l2) && within(t3At, 1) && within(t3At + 1, F(t3At))) {
      n2 = std::min<uint8_t>(l2, 19);
      for (size_t i = 0; i < n2; ++i) track2[i] = F(7 + i);
      n3 = std::min<uint8_t>(F(t3At), 52);
      for (size_t i = 0; i < n3; ++i) track3[i] = F(t3At + 1 + i);
    } else if (st == 0) {
      st = kStatusNoData;  // tracks running past the reply: a failed read
    }
    if (getMsrDelegate) getMsrDelegate->getMsrCallback(st, track2, n2, track3, n3);
  }
}

}  // namespace lumo::ruiyu
