#include "payment/RQPOSManager.h"

#include <mutex>

#include "foundation/records/TransLogo.h"
#include "payment/POSAudioManager.h"
#include "payment/POSBTManager.h"
#include "payment/PaymentScreens.h"
#include "payment/PaymentTexts.h"
#include "payment/ReaderRoadOwner.h"
#include "platform/core/Log.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/NavigationController.h"

namespace lumo {

namespace {
struct Shared {
  std::mutex mutex;
  std::shared_ptr<RQPOSManager> instance;
};
Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("RQPOSManager", [p] {
      std::lock_guard lock(p->mutex);
      p->instance.reset();
    });
    return p;
  }();
  return *s;
}
}  // namespace

RQPOSManager::RQPOSManager() = default;

std::shared_ptr<RQPOSManager> RQPOSManager::sharedRQPOSManager() {
  std::shared_ptr<RQPOSManager> created;
  {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    if (s.instance) return s.instance;
    s.instance = std::make_shared<RQPOSManager>();
    created = s.instance;
  }
  created->setUp();
  return created;
}

void RQPOSManager::setUp() {
  // No Bluetooth central of the ZF200 driver is made here to learn the power state early: our
  // platform tells the radio's power at once (BluetoothPower, which the Bluetooth manager asks),
  // where a phone's central knows it only after its first state report. The driver makes its
  // central when its adapter first needs it.
  currentPOSType_ = getUserPOSType();
  headset_ = &HeadsetListener::sharedHeadsetListener();
  headset_->setDelegate(weak_from_this());
  if (HeadsetListener::hasHeadphone()) headsetListenerPlugIn(true);
}

std::shared_ptr<POSReaderManager> RQPOSManager::manager() const {
  if (isBLPOS()) return POSBTManager::sharedPOSBLManager();
  return POSAudioManager::sharedPOSAudioManager();
}

void RQPOSManager::startDetect(int posType, DetectCallback complete) {
  currentPOSType_ = 0;
  jackFoundNone_ = 0;
  jackPulledOut_ = false;  // an earlier issue's decision: the terminal tells a failed jack detection
  std::shared_ptr<POSReaderManager> target;
  if (posType > kLastAudioPOSType)
    target = POSBTManager::sharedPOSBLManager();
  else
    target = POSAudioManager::sharedPOSAudioManager();
  std::weak_ptr<RQPOSManager> weak = weak_from_this();
  target->startDetect(posType, [weak, complete = std::move(complete)](int detected) {
    if (auto self = weak.lock()) {
      if (detected != 0) setUserPOSType(detected);
      self->currentPOSType_ = detected;
    }
    if (complete) complete(detected);
  });
}

void RQPOSManager::getPsamNumber(SerialCallback result) {
  manager()->getPsamNumber(std::move(result));
}

void RQPOSManager::getCardNumber(StatesCallback states, CardNumberCallback result) {
  manager()->getCardNumber(std::move(states), std::move(result));
}

void RQPOSManager::getCardData(StatesCallback states, CardDataCallback result) {
  manager()->getCardData(std::move(states), std::move(result));
}

void RQPOSManager::posPaySucceed(bool succeeded, const std::string& msg) {
  manager()->posPaySucceed(succeeded, msg);
}

void RQPOSManager::posPrint(const std::string& text) {
  manager()->posPrint(text);
}

void RQPOSManager::cancelSwipeAction() {
  manager()->cancelSwipeAction();
}

void RQPOSManager::resetElements() {
  manager()->resetElements();
}

void RQPOSManager::headsetListenerPlugIn(bool pluggedIn) {
  if (POSBTManager::isConnected()) {
    LOG_INFO("RQPOSManager", "headset jack {} while a Bluetooth reader is connected: ignored",
             pluggedIn ? "plugged" : "unplugged");
    return;
  }
  LOG_INFO("RQPOSManager", "headset jack {}", pluggedIn ? "plugged" : "unplugged");
  if (pluggedIn)
    posDidPlug();
  else
    posDidUnPlug();
}

void RQPOSManager::posDidPlug() {
  currentPOSType_ = getUserPOSType();
  if (currentPOSType_ == 0 || currentPOSType_ > kLastAudioPOSType) currentPOSType_ = kDefaultAudioPOSType;
  std::weak_ptr<RQPOSManager> weak = weak_from_this();
  const int asked = currentPOSType_;
  startDetect(currentPOSType_, [weak, asked](int detected) {
    auto self = weak.lock();
    if (!self) return;
    if (detected == 0) {
      // Nothing on screen says so (the chooser, if open, stays): the terminal tells it.
      const auto how = POSAudioManager::sharedPOSAudioManager()->lastDetectionEnd();
      self->jackPulledOut_ = how == POSAudioManager::DetectionEnd::Unplugged;
      LOG_INFO("RQPOSManager", "the reader in the headset jack {} as reader type {}",
               self->jackPulledOut_ ? "was pulled out while it was detected" : "did not answer", asked);
      self->jackFoundNone_ = asked;  // an earlier issue's decision: the terminal tells it (no screen does)
      return;
    }
    LOG_INFO("RQPOSManager", "reader detected: the reader chooser closes");
    self->hideSelectView();
  });
}

void RQPOSManager::posDidUnPlug() {
  // All three go to the manager of the code in use before the event.
  auto target = manager();
  // A detection under way ends as a failure, and the chooser shows what a failure shows (a row's
  // alert, nothing for the jack's own detection) and stays: closed, it looked as if the reader
  // pulled out had been detected. The jack's owner of the detection decides (POSAudioManager).
  if (POSAudioManager::sharedPOSAudioManager()->jackUnplugged()) {
    target->cancelSwipeAction();
    target->resetElements();
    return;
  }
  LOG_INFO("RQPOSManager", "no detection under way: the reader chooser closes");
  hideSelectView();
  // The reader the road had is pulled out: its one owner decides what that means where the road
  // is (a read ends "已取消", a payment not yet sent ends with it) before the reader is forgotten.
  if (target->detected())
    ReaderRoadOwner::shared().readerLost(target->currentPOSType(), ReaderRoadOwner::Event::JackUnplugged);
  target->cancelSwipeAction();
  target->resetElements();
}

void RQPOSManager::hideSelectView() {
  // The application window's root, where the reader-present check presents the chooser: while a
  // Bluetooth scan window is open it is the key window, and the chooser would stay open over a
  // reader that has been detected.
  auto* root = applicationRootScreen();
  auto* presented = root ? root->presentedViewController() : nullptr;
  auto* nav = dynamic_cast<platform::NavigationController*>(presented);
  if (!nav || !nav->topViewController() || nav->topViewController()->className() != "SelectPOSViewController")
    return;
  root->dismissViewControllerAnimated(false);
}

int RQPOSManager::jackDetectionFoundNone() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  return s.instance ? s.instance->jackFoundNone_ : 0;
}

bool RQPOSManager::jackDetectionPulledOut() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  return s.instance && s.instance->jackFoundNone_ != 0 && s.instance->jackPulledOut_;
}

void RQPOSManager::setUserPOSType(int posType) {
  std::lock_guard lock(platform::ClassLock::of("RQPOSManager"));
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kPOSTypeKey, static_cast<int64_t>(posType));
  // The reader in use goes to disk at once, on the defaults' writer thread: the detection ends on
  // the main loop in the middle of a card payment, which never waits for the disk.
  defaults.whenWritten([](bool ok) {
    if (!ok) LOG_WARN("RQPOSManager", "the reader type could not be written to disk");
  });
}

int RQPOSManager::getUserPOSType() {
  std::lock_guard lock(platform::ClassLock::of("RQPOSManager"));
  return static_cast<int>(platform::UserDefaults::standard().integer(kPOSTypeKey, 0));
}

void RQPOSManager::setTransLogo(int64_t serial) {
  TransLogo::setTransLogo(serial);
}

std::string RQPOSManager::getTransLogo() {
  return TransLogo::getTransLogo();
}

}  // namespace lumo
