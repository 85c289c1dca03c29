#include "payment/POSReaderManager.h"

#include "payment/PasswordInputViewController.h"
#include "payment/PaymentTexts.h"
#include "payment/ReaderRoadOwner.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/AlertView.h"
#include "readers/adapter/BTConnectOwner.h"
#include "shell/ShellConstants.h"

namespace lumo {

namespace {

constexpr const char* kLogTag = "POSReaderManager";

// Takes a pending callback out of its slot, so that a callback that starts a new request keeps
// the new request's callback.
template <class F>
F take(F& slot) {
  F f = std::move(slot);
  slot = nullptr;
  return f;
}

}  // namespace

POSReaderManager::~POSReaderManager() = default;

// Reports move to the main loop before they touch the manager, and the callbacks run there: the
// pending callbacks and the step are changed by requests on the main thread, and a report on the
// reader's thread would race with them (and the screens' callbacks would touch screens off the
// main thread).
void POSReaderManager::onMain(std::function<void(POSReaderManager&)> work) {
  if (platform::RunLoop::isMainThread()) {
    work(*this);
    return;
  }
  std::weak_ptr<POSReaderManager> weak = weak_from_this();
  platform::postToMain([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void POSReaderManager::showAlertMSG(const std::string& text) {
  platform::AlertView::make(text, std::string(), nullptr, std::string(kAlertOkButton))->show();
}

void POSReaderManager::detach(int posType) {
  // A Bluetooth connect of the reader type left is withdrawn (its link closed) before the next
  // reader is asked: left up, the abandoned reader stayed linked beside the one that pays, and on
  // the shared controller of the integrated readers it answered for the next type.
  BTConnectOwner::shared().leave(posType);
  if (auto adapter = adapterFor(AdapterOp::Detach, posType)) adapter->setListener(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Requests

void POSReaderManager::startDetect(int posType, DetectCallback complete) {
  step_ = kStepDetecting;
  posDetectComplete_ = std::move(complete);
  detectionParked_ = false;
  failedDetection_ = nullptr;
  if (!linkIsUp()) {
    LOG_INFO(kLogTag, "detection of reader type {}: no reader link", posType);
    currentParked(posType);
    showAlertMSG(linkDownText());
    return;
  }
  LOG_INFO(kLogTag, "detection of reader type {} starts", posType);
  lostReader_ = false;
  if (posType == currentPOSType_ && detected_) {
    if (auto c = take(posDetectComplete_)) c(currentPOSType_);
  }
  detected_ = false;
  currentPOSType_ = posType;
  startConnectPOS();
}

void POSReaderManager::startConnectPOS() {
  if (!linkIsUp()) {
    if (step_ == kStepDetecting) currentParked(currentPOSType_);
    showAlertMSG(linkDownText());
    return;
  }
  if (oldPOSType_ != currentPOSType_) {
    detach(oldPOSType_);
    oldPOSType_ = currentPOSType_;
  }
  auto adapter = adapterFor(AdapterOp::Serial, currentPOSType_);
  if (!adapter) {
    // No adapter serves this reader type: nothing would ever answer, and the detection or serial
    // callback would wait for good; it fails at once instead.
    LOG_INFO(kLogTag, "no adapter for reader type {}", currentPOSType_);
    posConnectFailed();
    return;
  }
  adapter->setListener(listener());
  requestSerial(*adapter, currentPOSType_);
}

void POSReaderManager::getPsamNumber(SerialCallback result) {
  if (!deviceHasConnected()) return;
  step_ = kStepReadingSerial;
  getPsamNumber_ = std::move(result);
  startConnectPOS();
}

void POSReaderManager::beginRead() {
  // The road of this read is this manager's: a lost reader reaches the owner through it.
  ReaderRoadOwner::shared().setManager(weak_from_this());
  ++readGeneration_;
  ignoreReadReports_ = false;
  readAskedAt_ = platform::Clock::now();
  if (auto pin = pinScreen_.lock()) pin->dismissWithoutAnswer();
  pinScreen_.reset();
}

void POSReaderManager::abandonRead() {
  ++readGeneration_;
  ignoreReadReports_ = true;
  readAskedAt_.reset();
  if (auto pin = pinScreen_.lock()) pin->dismissWithoutAnswer();
  pinScreen_.reset();
}

void POSReaderManager::linkUpWithoutDetection() {
  // A detection or a serial request waits for the serial itself; a reader the manager has stays.
  if ((step_ == kStepDetecting && posDetectComplete_) || (step_ == kStepReadingSerial && getPsamNumber_) ||
      detected_)
    return;
  LOG_INFO(kLogTag, "reader type {} linked without a detection: its serial is awaited", currentPOSType_);
  awaitingSerial_ = true;
  lostReader_ = false;
}

void POSReaderManager::linkDownWithoutDetection() {
  if (!awaitingSerial_) return;
  awaitingSerial_ = false;
  releaseHeldRead();
}

void POSReaderManager::resumeFailedDetection() {
  if (!failedDetection_ || posDetectComplete_ || detected_) return;
  LOG_INFO(kLogTag,
           "reader type {} picked on the scan screen after its connect failed: the detection resumes",
           currentPOSType_);
  step_ = kStepDetecting;
  posDetectComplete_ = take(failedDetection_);
  detectionParked_ = false;
  awaitingSerial_ = false;
}

void POSReaderManager::parkDetection() {
  if (step_ != kStepDetecting || !posDetectComplete_ || detectionParked_) return;
  LOG_INFO(kLogTag, "the detection of reader type {} waits for the row to be picked again", currentPOSType_);
  currentParked(currentPOSType_);
}

void POSReaderManager::currentParked(int posType) {
  detectionParked_ = true;
  // Nothing drives it now: the chooser's row stops showing it busy.
  platform::NotificationCenter::defaultCenter().post(kDetectionParkedNotification, nullptr,
                                                     platform::Value(static_cast<int64_t>(posType)));
}

bool POSReaderManager::holdUntilAnswered(std::function<void()> read) {
  if (!awaitingSerial_ || detected_) return false;
  LOG_INFO(kLogTag, "the card read waits for the serial of reader type {}", currentPOSType_);
  heldRead_ = std::move(read);
  return true;
}

void POSReaderManager::releaseHeldRead() {
  if (auto read = take(heldRead_)) read();
}

void POSReaderManager::getCardNumber(StatesCallback states, CardNumberCallback result) {
  // A reader picked on its adapter's own scan screen is linked but not yet detected: the read
  // waits for its serial rather than bring up the chooser over the reader that is connecting.
  if (holdUntilAnswered([this, keep = shared_from_this(), states, result]() mutable {
        getCardNumber(std::move(states), std::move(result));
      }))
    return;
  if (!deviceHasConnected()) return;
  // A new read: the PIN screen and late reports of an earlier read must not complete this one.
  beginRead();
  step_ = kStepReadingCardNumber;
  getCardDataStatesChange_ = std::move(states);
  getCardNumber_ = std::move(result);
  startGetCardNo();
}

void POSReaderManager::startGetCardNo() {
  if (!deviceHasConnected()) return;
  if (auto adapter = adapterFor(AdapterOp::CardNumber, currentPOSType_)) {
    LOG_INFO(kLogTag, "card-number read on reader type {} handed to its adapter", currentPOSType_);
    adapter->setListener(listener());
    adapter->getCardNo();
    return;
  }
  vkGetCardNo(kReconnectReaderText, false);
}

void POSReaderManager::getCardData(StatesCallback states, CardDataCallback result) {
  // As for the card number: a reader still giving its serial after a pick on its own scan screen
  // is waited for, not replaced by the chooser.
  if (holdUntilAnswered([this, keep = shared_from_this(), states, result]() mutable {
        getCardData(std::move(states), std::move(result));
      }))
    return;
  if (!deviceHasConnected()) return;
  // A new read: the PIN screen and late reports of an earlier read must not complete this one.
  beginRead();
  step_ = kStepReadingCardData;
  getCardDataStatesChange_ = std::move(states);
  getCardDataResult_ = std::move(result);
  startGetCardData();
}

void POSReaderManager::startGetCardData() {
  if (!deviceHasConnected()) return;
  if (auto adapter = adapterFor(AdapterOp::CardData, currentPOSType_)) {
    LOG_INFO(kLogTag, "card read on reader type {} handed to its adapter", currentPOSType_);
    adapter->setListener(listener());
    adapter->getCardData();
    return;
  }
  // Nothing can read for this reader type: the read ends at once instead of waiting forever.
  vkGetTrackOrICInfoFailed(kReconnectReaderText);
}

void POSReaderManager::cancelSwipeAction() {
  ReaderRoadOwner::shared().told(ReaderRoadOwner::Event::Cancel);
  vkCancelSwipe(kCancelledText);
}

void POSReaderManager::endLostRead(const std::string& text) {
  if (!hasPendingCardRead()) return;
  // Not stopped: its reader is gone (a jack's pull goes on to the cancel, which stops the adapter).
  endRead(text, false);
}

// A cancelled read is over: its result callback goes with the "已取消" and what the reader still
// reports for it is ignored. Kept pending, a card the reader had already read would still complete
// it, and the payment the user has just cancelled would go on.
void POSReaderManager::vkCancelSwipe(const std::string& message) {
  const bool reading = step_ == kStepReadingCardNumber || step_ == kStepReadingCardData;
  if (!reading) {
    if (auto adapter = adapterFor(AdapterOp::Stop, currentPOSType_)) adapter->stopSwipe();
    return;
  }
  endRead(message.empty() ? kCancelledText : message, true);
}

void POSReaderManager::endRead(const std::string& text, bool stopReader) {
  // The read is over before the reader hears of it: what the stop makes the reader report, and
  // anything the reader still sends for this read, is ignored.
  auto states = take(getCardDataStatesChange_);
  auto cardData = take(getCardDataResult_);
  auto cardNumber = take(getCardNumber_);
  abandonRead();
  if (stopReader)
    if (auto adapter = adapterFor(AdapterOp::Stop, currentPOSType_)) adapter->stopSwipe();
  if (states) states(text, kPOSStateEnded);
  // A read asked for without a states callback hears of its end through its result instead:
  // otherwise its caller would wait for good.
  else if (cardData)
    cardData(text, std::nullopt, false);
  else if (cardNumber)
    cardNumber(text, true);
}

void POSReaderManager::resetElements() {
  detected_ = false;
  step_ = kStepIdle;
  getPsamNumber_ = nullptr;
  getCardNumber_ = nullptr;
  getCardDataResult_ = nullptr;
  getCardDataStatesChange_ = nullptr;
  resetOwnCallbacks();
  failedDetection_ = nullptr;
  awaitingSerial_ = false;
  heldRead_ = nullptr;
  // The read reset here is over: a PIN screen still open for it closes, and the reader's late
  // reports of it are ignored (they would complete a later read with this read's card).
  abandonRead();
}

void POSReaderManager::posPaySucceed(bool succeeded, const std::string& msg) {
  if (auto adapter = adapterFor(AdapterOp::HostResult, currentPOSType_))
    adapter->posPaySucceed(succeeded, msg);
}

// ---------------------------------------------------------------------------------------------
// Reports

void POSReaderManager::vkPOS_ksn(int posType, const std::string& ksnOrMessage) {
  // On the main loop, not the reader's thread: there it would race the requests that set the step.
  onMain([posType, ksnOrMessage, generation = serialGeneration_.load()](POSReaderManager& m) {
    if (generation != m.serialGeneration_.load()) return;
    if (posType == 0) {
      m.posConnectFailed();
      return;
    }
    m.currentPOSType_ = posType;
    m.deviceGetPsam(ksnOrMessage);
  });
}

void POSReaderManager::deviceGetPsam(const std::string& serial) {
  if (step_ == kStepReadingSerial) {
    // Cleared before the call: a serial request made from the callback keeps its own callback.
    if (auto c = take(getPsamNumber_)) c(serial, false);
    return;
  }
  posConnectSucceed();
}

void POSReaderManager::posConnectSucceed() {
  LOG_INFO(kLogTag, "reader type {} answered{}", currentPOSType_,
           step_ == kStepDetecting && posDetectComplete_ ? ": detected" : " (no detection waits)");
  detected_ = true;
  awaitingSerial_ = false;
  lostReader_ = false;
  // A lost reader of this manager's reaches the road's owner through it.
  ReaderRoadOwner::shared().setManager(weak_from_this());
  // Cleared before the call: a detection started from the callback keeps its own callback.
  if (step_ == kStepDetecting)
    if (auto c = take(posDetectComplete_)) c(currentPOSType_);
  // A card read that waited for this reader's serial runs now.
  releaseHeldRead();
}

void POSReaderManager::posConnectFailed() {
  LOG_INFO(kLogTag, "reader type {} did not answer the serial request", currentPOSType_);
  if (detected_) {
    // The reader the road had is gone (its link lost, whatever the family or the cause): the
    // road's one owner decides what that means where the road is, before the reader is forgotten.
    lostReader_ = true;
    ReaderRoadOwner::shared().readerLost(currentPOSType_, ReaderRoadOwner::Event::LinkLost);
  }
  detected_ = false;
  const bool unasked = awaitingSerial_;
  awaitingSerial_ = false;
  if (step_ == kStepReadingSerial && getPsamNumber_) {
    // Each callback is cleared before its call, so that a request made from it keeps its own.
    take(getPsamNumber_)(kSerialFailedText, true);
  } else if (step_ == kStepDetecting && posDetectComplete_) {
    auto complete = take(posDetectComplete_);
    // The scan screen may stay (or come again) after the failure: a reader picked there resumes
    // this detection, so that its connect reaches the chooser. Without it the chooser kept its
    // alert, and the reader that connected was never the one payments use.
    if (scanPickResumesDetection()) failedDetection_ = complete;
    complete(0);
  } else if (unasked) {
    // A reader picked on the scan screen its adapter offered by itself (no detection waits) whose
    // connect failed once its link was up: nobody else tells it, and the reader would be gone
    // without a word.
    showAlertMSG(kDetectFailedText);
  }
  // A card read that waited for the serial now brings the reader chooser.
  releaseHeldRead();
}

void POSReaderManager::vkPOS_cardNo(int posType, const std::string& cardNoOrMessage) {
  // On the main loop, not the reader's thread: there it would race the requests that set the callbacks.
  onMain([posType, cardNoOrMessage](POSReaderManager& m) {
    // A read cancelled or reset was already ended once; its late card must not reach a caller.
    if (m.ignoreReadReports_) return;
    m.readAskedAt_.reset();
    m.vkGetCardNo(cardNoOrMessage, posType != 0);
  });
}

void POSReaderManager::vkGetCardNo(const std::string& cardNoOrMessage, bool succeeded) {
  // Both callbacks are cleared before the call: a read started from it (a retry) keeps its own.
  auto result = take(getCardNumber_);
  if (!result) return;
  getCardDataStatesChange_ = nullptr;
  result(cardNoOrMessage, !succeeded);
}

void POSReaderManager::vkPOS_cardData_password(int posType, const std::string& cardDataOrMessage,
                                               const std::optional<std::string>& password) {
  // On the main loop, not the reader's thread: there it would race the requests that set the callbacks.
  onMain([posType, data = cardDataOrMessage, pin = password](POSReaderManager& m) mutable {
    // A read cancelled or reset was already ended once: its late card data is wiped, not paid with.
    if (m.ignoreReadReports_) {
      platform::crypto::wipe(data);
      if (pin) platform::crypto::wipe(*pin);
      return;
    }
    m.readAskedAt_.reset();
    LOG_INFO(kLogTag, "card read {}",
             posType == 0 ? "failed"
             : pin        ? "done, PIN taken"
                          : "done, PIN to be typed");
    if (posType == 0)
      m.vkGetTrackOrICInfoFailed(data);
    else if (pin)
      m.vkGetTrackOrICInfo_password(std::move(data), std::move(*pin));
    else
      m.vkGetTrackOrICInfo(std::move(data));
  });
}

void POSReaderManager::vkGetTrackOrICInfo_password(std::string cardData, std::string pin) {
  // Both callbacks are cleared before the call: a read started from it keeps its own.
  if (auto result = take(getCardDataResult_)) {
    getCardDataStatesChange_ = nullptr;
    result(cardData, pin, true);
  }
  platform::crypto::wipe(cardData);
  platform::crypto::wipe(pin);
}

void POSReaderManager::vkGetTrackOrICInfo(std::string cardData) {
  // No read waits for this card (its read has ended): the cardholder is not asked for a PIN that
  // nothing would use.
  if (!getCardDataResult_) {
    platform::crypto::wipe(cardData);
    return;
  }
  // The reader took no PIN: it is typed on the phone. The card data waits here meanwhile and is
  // wiped whatever the outcome.
  auto held = std::make_shared<std::string>(std::move(cardData));
  const uint64_t generation = readGeneration_;
  std::weak_ptr<POSReaderManager> weak = weak_from_this();
  pinScreen_ = PasswordInputViewController::initWithPasswordResult(
      [weak, held, generation](std::optional<std::string> pin, bool cancelled) {
        auto self = weak.lock();
        if (self && self->readGeneration_ == generation) {
          self->pinScreen_.reset();
          if (cancelled || !pin)
            self->vkGetTrackOrICInfoFailed(kCancelledText);
          else
            self->vkGetTrackOrICInfo_password(*held, *pin);
        }
        platform::crypto::wipe(*held);
        if (pin) platform::crypto::wipe(*pin);
      });
}

void POSReaderManager::vkGetTrackOrICInfoFailed(const std::string& message) {
  // Both callbacks are cleared before the call: a read started from it (a retry) keeps its own.
  auto result = take(getCardDataResult_);
  if (!result) return;
  getCardDataStatesChange_ = nullptr;
  result(message, std::nullopt, false);
}

void POSReaderManager::vkPOS_posState_msg(int posType, int state, const std::string& msg) {
  // On the main loop, not the reader's thread: there it would race the requests that set the callbacks.
  onMain([state, msg](POSReaderManager& m) {
    // A read cancelled or reset was already ended once (one "已取消"): a second end is not told.
    if (m.ignoreReadReports_) return;
    m.readAskedAt_.reset();
    m.posStatesChange(state, msg);
  });
}

void POSReaderManager::posStatesChange(int state, const std::string& msg) {
  LOG_INFO(kLogTag, "read state {}{}", state,
           getCardDataStatesChange_ || getCardDataResult_ || getCardNumber_ ? "" : " (no read waits)");
  // State 2 ends the read: its callbacks are done and the reader's later reports of it ignored
  // (the caller has been told the read ended and has moved on; a late card must not reach it).
  if (state == kPOSStateEnded && (getCardDataResult_ || getCardNumber_)) {
    endRead(msg, false);
    return;
  }
  if (!getCardDataStatesChange_) return;
  auto states = getCardDataStatesChange_;  // stays set for further reports
  states(msg, state);
}

}  // namespace lumo
