#include "readers/rivar/adapter/AudioRIVARIC.h"

#include <mutex>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/crypto/Crypto.h"
#include "readers/rivar/adapter/RivarChipRead.h"
#include "readers/rivar/facade/ZedAveriController.h"

namespace lumo {

using rivar::ZedAveriController;

const std::string AudioRIVARIC::kNoChipText =
    "未识别到IC芯片\n请确认您插入的带有IC芯片的银行卡IC芯片表面洁净，卡片位置正确，并重试";

namespace {

constexpr const char* kIcFinalConfirmKey = "finalConfirm";
constexpr const char* kIcFreeKey = "whenFree";
constexpr const char* kLogTag = "AudioRIVARIC";

// Never destroyed at exit, like the facade it is the delegate of: its tear-down talks to the
// controller, whose tables may already be gone by then.
std::shared_ptr<AudioRIVARIC>& icInstance() {
  static auto* adapter = new std::shared_ptr<AudioRIVARIC>();
  return *adapter;
}

ZedAveriController*& icFacade() {
  static ZedAveriController* facade = nullptr;
  return facade;
}

std::mutex& icInstanceMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// Created once under a lock, whichever thread asks first; the lock, unlike a once-only guard, lets
// the singletons' reset make a fresh adapter.
std::shared_ptr<AudioRIVARIC> AudioRIVARIC::sharedAudioPosInstance() {
  std::lock_guard lock(icInstanceMutex());
  auto& adapter = icInstance();
  if (!adapter) {
    adapter = std::make_shared<AudioRIVARIC>(Token{});
    platform::Singletons::registerReset("AudioRIVARIC", [] {
      std::shared_ptr<AudioRIVARIC> old;
      {
        std::lock_guard resetLock(icInstanceMutex());
        old.swap(icInstance());
      }
    });
  }
  return adapter;
}

void AudioRIVARIC::useFacade(ZedAveriController* facade) { icFacade() = facade; }

ZedAveriController& AudioRIVARIC::facade() {
  return icFacade() ? *icFacade() : ZedAveriController::sharedController();
}

// The jack is the controller's only while this adapter has a listener: another audio reader
// chosen afterwards must not share the line with the integrated controller's start-up exchange.
AudioRIVARIC::AudioRIVARIC(Token) : AudioBaseManager(kPosType) {}

AudioRIVARIC::~AudioRIVARIC() {
  platform::RunLoop::main().cancel(static_cast<AudioBaseManager*>(this));
  platform::crypto::wipe(psdStr_);
  closePhonePin(pinScreen_);
  if (facade().delegate() == this) facade().setDelegate(nullptr);
}

void AudioRIVARIC::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  const bool attach = static_cast<bool>(listener);
  AudioBaseManager::setListener(std::move(listener));
  if (attach) {
    // The facade's delegate and the audio link come with the first listener, not at creation
    // (see the constructor).
    if (facade().delegate() != this || !audioStarted_) {
      facade().setDelegate(this);
      facade().setDetectDeviceChange(true);
      facade().startAudio();
      audioStarted_ = true;
    }
    return;
  }
  // The listener that asked for the running read is gone: nothing of that read may report on.
  begin(Read::None);
  readerInTransaction_ = false;
  if (facade().delegate() == this) {
    // The jack is left free for the audio reader chosen next (see the constructor).
    if (audioStarted_) facade().stopAudio();
    facade().setDelegate(nullptr);
  }
  audioStarted_ = false;
}

// ---------------------------------------------------------------------------------------------
// Requests

void AudioRIVARIC::begin(Read kind) {
  ++generation_;
  platform::RunLoop::main().cancel(static_cast<AudioBaseManager*>(this), kIcFinalConfirmKey);
  platform::RunLoop::main().cancel(static_cast<AudioBaseManager*>(this), kIcFreeKey);
  abandonPin();
  read_ = kind;
  emvRunning_ = false;
  cardCheckSent_ = false;
  cardCheckAnswered_ = false;
  cardCheckResent_ = false;
}

void AudioRIVARIC::getKsn() {
  // Fault mended: a card read in progress keeps the reader; begin() here would drop that read and
  // its caller would never hear of it.
  if (cardRead()) {
    LOG_INFO(kLogTag, "serial request kept back: a card read runs");
    return;
  }
  begin(Read::Ksn);
  LOG_INFO(kLogTag, "serial requested");
  facade().getKsn();
}

void AudioRIVARIC::getCardNo() {
  begin(Read::CardNo);
  isGetCardNo_ = true;
  facade().checkCard(Value::dict({{"checkCardTimeout", kCardCheckSeconds},
                                  {"orderID", kCardNumberReadOrderId},
                                  {"randomNumber", "000000"}}));
  cardCheckSent_ = true;
}

void AudioRIVARIC::getCardData() {
  begin(Read::CardData);
  isGetCardNo_ = false;
  LOG_INFO(kLogTag, "card read starts{}",
           readerInTransaction_ ? " once the reader ends its last transaction" : "");
  sendCardCheck();
}

void AudioRIVARIC::sendCardCheck() {
  // The controller may still wait for the reader's answer to the last payment's online result, and
  // the reader may still owe the result that ends its transaction.
  RivarChipRead::whenFree(
      *this, kIcFreeKey,
      [](AudioBaseManager& a) {
        auto& self = static_cast<AudioRIVARIC&>(a);
        return self.readerInTransaction_ || self.facade().getZedAveriControllerState() == 2;
      },
      [generation = generation_](AudioBaseManager& a) { return static_cast<AudioRIVARIC&>(a).generation_ == generation; },
      [](AudioBaseManager& a) {
        auto& self = static_cast<AudioRIVARIC&>(a);
        LOG_INFO(kLogTag, "card check sent (controller state {})",
                 self.facade().getZedAveriControllerState());
        self.facade().checkCard(RivarChipRead::cardCheckRequest(kCardCheckSeconds));
        self.cardCheckSent_ = true;
      });
}

void AudioRIVARIC::stopSwipe() {
  // The caller ends its own read and tells its screens; nothing more is reported for it.
  const bool reading = cardRead() && cardCheckSent_;
  LOG_INFO(kLogTag, "read stopped{}", reading ? ", cancelled on the reader" : "");
  begin(Read::None);
  facade().resetZedAveriController();
  // The reset clears only the phone's side: a read still running is cancelled on the reader as
  // well, so that it stops waiting for a card (or ends its transaction) and a card inserted
  // afterwards is not read for nothing. A read still waiting to start, or one whose card data is
  // out, leaves the reader to finish its last transaction with the server's answer.
  if (reading && facade().isDevicePresent()) {
    readerInTransaction_ = false;
    facade().cancelCheckCard();
  }
}

void AudioRIVARIC::posPaySucceed(bool succeeded, const std::string&) {
  facade().sendOnlineProcessResult(succeeded ? RivarChipRead::kApproved : RivarChipRead::kDeclined);
}

void AudioRIVARIC::startEmv() {
  emvRunning_ = true;
  readerInTransaction_ = true;
  facade().startEmvWithData(Value::dict({{"terminalTime", RivarChipRead::terminalTime()},
                                         {"checkCardTimeout", kEmvStepSeconds},
                                         {"setAmountTimeout", kEmvStepSeconds},
                                         {"selectApplicationTimeout", kEmvStepSeconds},
                                         {"onlineProcessTimeout", kEmvStepSeconds},
                                         {"finalConfirmTimeout", kEmvStepSeconds},
                                         {"pinEntryTimeout", kPinEntrySeconds},
                                         {"orderID", RivarChipRead::orderIdText()},
                                         {"randomNumber", RivarChipRead::randomNumber()}}));
}

// ---------------------------------------------------------------------------------------------
// Endings

void AudioRIVARIC::endWithState(const std::string& message) {
  const Read was = read_;
  begin(Read::None);
  if (was == Read::Ksn) didGetKsnFaield(kSerialFailed);
  else if (was != Read::None) didPOSStateTypeChange(2, message);
}

void AudioRIVARIC::endWithFailure(const std::string& message) {
  const Read was = read_;
  begin(Read::None);
  switch (was) {
    case Read::Ksn:
      didGetKsnFaield(kSerialFailed);
      break;
    case Read::CardNo:
      didGetCardNoFaield(message);
      break;
    case Read::CardData:
      didGetCardDataFaield(message);
      break;
    case Read::None:
      break;
  }
}

void AudioRIVARIC::abandonPin() {
  platform::crypto::wipe(psdStr_);
  psdStr_.clear();
  closePhonePin(std::exchange(pinScreen_, nullptr));
}

void AudioRIVARIC::reportCardNumber(const std::string& number) {
  if (read_ != Read::CardNo) return;
  begin(Read::None);
  RivarChipRead::reportCardNumber(*this, number, kCardNumberFailed);
}

// ---------------------------------------------------------------------------------------------
// Facade reports (main loop)

void AudioRIVARIC::onReturnKsn(const Value& ksn) {
  LOG_INFO(kLogTag, "serial answered{}", read_ == Read::Ksn ? "" : " (no serial request waits)");
  if (read_ != Read::Ksn) return;
  begin(Read::None);
  RivarChipRead::reportSerial(*this, ksn);
}

void AudioRIVARIC::onNoDeviceDetected() {
  LOG_INFO(kLogTag, "no reader detected on the jack");
  // A card read is ended as a card read (not as a serial failure the payment screen never hears of).
  if (cardRead()) return endWithState(kNoReaderText);
  begin(Read::None);
  didGetKsnFaield(kNoReaderText);
}

void AudioRIVARIC::onDeviceUnplugged() {
  LOG_INFO(kLogTag, "reader unplugged");
  // The unplugged reader ends any read: unanswered, its screen would wait for ever.
  readerInTransaction_ = false;
  endWithState(kUnplugged);
}

void AudioRIVARIC::onBatteryLow(int batteryStatus) { RivarChipRead::showBatteryAlert(batteryStatus); }

void AudioRIVARIC::onWaitingForCard() {
  LOG_INFO(kLogTag, "reader waits for a card{}", cardRead() ? "" : " (no card read runs)");
  cardCheckAnswered_ = true;
  if (cardRead()) didPOSStateTypeChange(1, kWaitingForCard);
}

void AudioRIVARIC::onReturnCheckCardResult(int result, const Value& card) {
  LOG_INFO(kLogTag, "card check result {}{}", result, cardRead() ? "" : " (no card read runs)");
  cardCheckAnswered_ = true;
  if (!cardRead()) return;
  switch (result) {
    case 0:
    case 7:
    case 8:
      return endWithState(kTimeoutText);
    case 1:
      if (read_ == Read::CardNo) return facade().getEmvCardNumber();
      return startEmv();
    case 2:
      return endWithFailure(kNoChipText);
    case 3:
      return endWithFailure(kSwipeFailed);
    case 4: {
      if (read_ == Read::CardNo) return reportCardNumber(card.getString("maskedPAN"));
      const std::string block = card.getString("finalMessage");
      // A stripe result without the reader's block carries nothing the payment can use.
      if (block.empty()) return endWithFailure(kSwipeFailed);
      begin(Read::None);
      return didGetCardData("FF" + block);
    }
    case 6:
      return endWithState(kNoAnswer);
    default:
      // Any other result leaves the reader with no read running: the read ends here.
      return endWithFailure(kSwipeFailed);
  }
}

void AudioRIVARIC::onReturnEmvCardNumber(const std::string& cardNumber) { reportCardNumber(cardNumber); }

void AudioRIVARIC::onRequestSetAmount() {
  if (read_ != Read::CardData) return;
  const OrderFacts order = currentOrder();
  const std::string amount = order.orderType == 2 ? "0.01" : RivarChipRead::amountText(order.realAmount);
  facade().setAmount_cashbackAmount_currencyCode_transactionType(amount, "", RivarChipRead::kCurrencyCode, 0);
}

void AudioRIVARIC::onRequestSelectApplication(const Value& applications) {
  if (read_ != Read::CardData || applications.empty()) return;
  facade().selectApplication(0);
}

void AudioRIVARIC::onRequestPinEntry() {
  // No payment waits for this PIN (the read was stopped or only wants the number): the phone's
  // PIN screen would take the cardholder's PIN for a transaction nobody completes.
  if (read_ != Read::CardData) return facade().cancelPinEntry();
  abandonPin();
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  const uint64_t generation = generation_;
  auto screen = askPhonePin(
      [weak, generation](std::optional<std::string> pin, bool cancelled) {
        auto self = std::static_pointer_cast<AudioRIVARIC>(weak.lock());
        if (!self || self->generation_ != generation || self->read_ != Read::CardData) {
          if (pin) platform::crypto::wipe(*pin);
          return;
        }
        self->pinScreen_.reset();
        if (cancelled || !pin) {
          self->facade().cancelPinEntry();
          return self->endWithState(kCancelledText);
        }
        self->psdStr_ = *pin;
        self->facade().sendPinEntryResult(*pin);
        platform::crypto::wipe(*pin);
      });
  // A screen with nowhere to show answers at once (cancelled): then the read is already over.
  if (generation_ == generation && screen) pinScreen_ = std::move(screen);
}

void AudioRIVARIC::onRequestFinalConfirm() {
  if (read_ != Read::CardData) return;
  RivarChipRead::afterDelay(*this, kFinalConfirmDelay, kIcFinalConfirmKey,
                            [generation = generation_](AudioBaseManager& a) {
                              auto& self = static_cast<AudioRIVARIC&>(a);
                              if (self.generation_ == generation) self.facade().sendFinalConfirmResult(true);
                            });
}

void AudioRIVARIC::onRequestOnlineProcess(const std::string& tlv) {
  if (read_ != Read::CardData) return;
  const std::string block = RivarChipRead::onlineRecord(tlv, true).getString("finalMessage");
  // Without the reader's block "FC" alone would go to the server as card data: a failed read
  // reported as a success.
  if (block.empty()) return endWithFailure(kTransferFailed);
  std::optional<std::string> pin;
  if (!psdStr_.empty()) pin = psdStr_;
  read_ = Read::None;
  didGetCardData_password("FC" + block, pin);
  if (pin) platform::crypto::wipe(*pin);
  begin(Read::None);  // wipes the held PIN
}

void AudioRIVARIC::onReturnTransactionResult(int result, const Value&) {
  LOG_INFO(kLogTag, "transaction result {}", result);
  readerInTransaction_ = false;
  // A card-data read whose check has gone unanswered hears the end of a transaction the phone could
  // not end (the reader was pulled out of the jack during it and plugged back, its card taken out
  // now): the controller drops the command it had in flight with that end, so the check would never
  // be answered nor timed out, the read waiting for good with no screen. It is sent again, once.
  if (read_ == Read::CardData && cardCheckSent_ && !cardCheckAnswered_ && !emvRunning_ && !cardCheckResent_) {
    LOG_INFO(kLogTag, "the card check was lost with the reader's last transaction's end: sent again");
    cardCheckResent_ = true;
    cardCheckSent_ = false;
    return sendCardCheck();
  }
  // Once the card data is out (or no read runs) the server decides: the reader's result is not
  // the payment's; the end of the transaction before (answering the last online result) is not
  // this read's either.
  if (read_ != Read::CardData || !emvRunning_) return;
  if (result == 3) return endWithState(kTimeoutText);
  // Every other end of this read's transaction is told too: unanswered, the payment would wait for ever.
  if (result == 9) return endWithState(kCardRemoved);
  if (result != 1) return endWithState(kSwipeFailed);
  const bool pinOpen = static_cast<bool>(pinScreen_);
  endWithState(kTerminated);
  if (pinOpen) return;  // the screen over the application was the PIN screen, closed above
  dismissPresentedScreen();
}

void AudioRIVARIC::onError(int errorType, const std::string&) {
  LOG_INFO(kLogTag, "reader error {}", errorType);
  if (errorType == rivar::ZedAveriErrorType_CommLinkUninitialized) facade().startAudio();
  if (read_ == Read::None) return;
  if (read_ == Read::Ksn) return endWithFailure(kSerialFailed);
  // Each error that ends a card read is answered in its kind: unanswered, the payment would wait for ever.
  switch (errorType) {
    case rivar::ZedAveriErrorType_InvalidInput:
    case rivar::ZedAveriErrorType_InvalidInput_NotNumeric:
    case rivar::ZedAveriErrorType_InvalidInput_InputValueOutOfRange:
    case rivar::ZedAveriErrorType_InvalidInput_InvalidDataFormat:
    case rivar::ZedAveriErrorType_InvalidInput_NoAcceptAmountForThisTransactionType:
    case rivar::ZedAveriErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType:
    case rivar::ZedAveriErrorType_CommError:
      return endWithFailure(kTransferFailed);
    case rivar::ZedAveriErrorType_IllegalStateException:
    case rivar::ZedAveriErrorType_DeviceBusy:
      return endWithState(kReaderBusy);
    default:
      return endWithState(kNoAnswer);
  }
}

}  // namespace lumo
