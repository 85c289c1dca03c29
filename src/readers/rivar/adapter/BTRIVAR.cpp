#include "readers/rivar/adapter/BTRIVAR.h"

#include <algorithm>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/Utf8.h"
#include "platform/ui/AlertView.h"
#include "readers/rivar/adapter/RivarChipRead.h"
#include "readers/rivar/facade/DiviRodController.h"

namespace lumo {

using rivar::DiviRodController;

const std::string BTRIVAR::kNoChipText =
    "未识别到IC芯片\n请确认您插入的带有IC芯片的银行卡IC芯片表面洁净，卡片位置正确，并重试";

namespace {

constexpr const char* kBtLogTag = "BTRIVAR";
constexpr const char* kBtRetryKey = "cardCheckRetry";
constexpr const char* kBtConfirmKey = "finalConfirm";
constexpr const char* kBtCancelKey = "secondCancel";
constexpr const char* kBtFreeKey = "whenFree";
constexpr const char* kBtWithdrawKey = "withdrawnLink";
constexpr const char* kBtConnectKey = "connectWhenClosed";

// A reader the scan found, handed back when the user picks it.
class RivarFoundDevice : public BTFoundDevice {
 public:
  explicit RivarFoundDevice(platform::ble::PeripheralRef p) : peripheral(std::move(p)) {}
  std::string name() const override { return peripheral->name(); }
  std::string identifier() const override { return peripheral->identifier(); }
  platform::ble::PeripheralRef peripheral;
};

DiviRodController*& btFacade() {
  static DiviRodController* facade = nullptr;
  return facade;
}

// Never destroyed at exit, like the facade (see AudioRIVARIC's instance).
template <class Adapter>
std::shared_ptr<Adapter>& btInstance() {
  static auto* adapter = new std::shared_ptr<Adapter>();
  return *adapter;
}

std::mutex& btInstanceMutex() {
  static std::mutex m;
  return m;
}

// Created once under a lock (thread-safe one-time creation); the lock, unlike a once-only guard,
// lets the singletons' reset make a fresh adapter.
template <class Adapter>
std::shared_ptr<Adapter> btShared(const char* name) {
  std::lock_guard lock(btInstanceMutex());
  auto& adapter = btInstance<Adapter>();
  if (!adapter) {
    adapter = std::make_shared<Adapter>(typename Adapter::Token{});
    platform::Singletons::registerReset(name, [] {
      BTRIVAR::linkWithdrawn() = false;  // fresh adapters have withdrawn nothing
      std::shared_ptr<Adapter> old;
      {
        std::lock_guard resetLock(btInstanceMutex());
        old.swap(btInstance<Adapter>());
      }
    });
  }
  return adapter;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The two readers

std::shared_ptr<BTRIVAR> BTRIVAR::sharedAudioPosInstance() {
  return btShared<BTRIVAR>("BTRIVAR");
}

std::shared_ptr<BTM188> BTM188::sharedAudioPosInstance() {
  return btShared<BTM188>("BTM188");
}

BTRIVAR::BTRIVAR(Token)
    : BTRIVAR(Model{kPosType, {"M360", "M361"}, true, "FB", "FA", "DF41", true, false, false, false, true},
              0) {}

BTM188::BTM188(Token)
    : BTRIVAR(Model{kPosType, {"M188"}, false, "FF", "FC", "finalMessage", false, true, true, true, false},
              0) {}

BTRIVAR::BTRIVAR(const Model& model, int) : BTBaseManager(model.posType), model_(model) {
  facade().setDelegate(this);
}

BTRIVAR::~BTRIVAR() {
  // A delayed step (retry, confirm, cancel) left queued would run on the freed adapter.
  platform::RunLoop::main().cancel(static_cast<AudioBaseManager*>(this));
  // Only its own: clearing the other keypad adapter's would reset the controller under its read.
  if (facade().delegate() == this) facade().setDelegate(nullptr);
}

void BTRIVAR::useFacade(DiviRodController* facade) {
  btFacade() = facade;
}

DiviRodController& BTRIVAR::facade() {
  return btFacade() ? *btFacade() : DiviRodController::sharedController();
}

void BTRIVAR::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  const bool attach = static_cast<bool>(listener);
  AudioBaseManager::setListener(std::move(listener));
  if (attach) {
    facade().setDelegate(this);
    return;
  }
  // The listener that asked for the running read is gone: nothing of that read may report on.
  begin(Read::None);
  connecting_ = false;
  // Only its own: the two keypad adapters share the facade, and clearing it for the other one
  // would reset the controller under that adapter's read and leave it deaf.
  if (facade().delegate() == this) facade().setDelegate(nullptr);
  facade().stopScanBTv4();
}

// ---------------------------------------------------------------------------------------------
// Scan and connection

void BTRIVAR::leaveAudio() {
  // The controller is shared with the audio-jack readers, and this adapter itself goes back to
  // audio when its link ends: in audio mode the controller refuses every scan and connection.
  facade().stopAudio();
}

void BTRIVAR::scanNewDevices() {
  leaveAudio();  // in audio mode the controller refuses the scan
  facade().stopScanBTv4();
  facade().scanBTv4_scanTimeout(model_.scanNames, kScanSeconds);
}

void BTRIVAR::onDiviRodBTv4DeviceListRefresh(const Value& identifiers) {
  // The platform's peripherals are no values: the list names them, the facade's scan holds them.
  std::vector<BTFoundDeviceRef> found;
  for (const auto& peripheral : facade().foundPeripherals()) {
    const std::string id = DiviRodController::getPeripheralUUID(peripheral);
    const auto& ids = identifiers.asArray();
    if (std::any_of(ids.begin(), ids.end(),
                    [&id](const Value& v) { return v.isString() && v.asString() == id; }))
      found.push_back(std::make_shared<RivarFoundDevice>(peripheral));
  }
  didFineNewDevices(found);
}

bool BTRIVAR::canConnect(const BTFoundDeviceRef& device, std::string* why) const {
  if (std::dynamic_pointer_cast<RivarFoundDevice>(device)) return true;
  if (why) *why = "a device of another family's scan: no peripheral of the integrated controller";
  return false;
}

void BTRIVAR::connectBT_Peripheral(const BTFoundDeviceRef& device) {
  leaveAudio();  // in audio mode the controller refuses the connection
  auto found = std::dynamic_pointer_cast<RivarFoundDevice>(device);
  // A device another reader's scan found has no peripheral of this facade to connect.
  if (!found) return;
  connecting_ = true;
  const uint64_t ask = ++connectAsk_;
  if (linkWithdrawn()) {
    // The link given up for this pick (another reader's, picked a moment before) is still closing:
    // the controller refuses a connect while a link is up ("already connected"), and the reader
    // picked would never connect. Its connect is asked once that link's closing is reported.
    LOG_INFO(kBtLogTag, "the connect waits for the withdrawn link to close");
    RivarChipRead::whenFree(
        *this, kBtConnectKey, [](AudioBaseManager&) { return linkWithdrawn(); },
        [ask](AudioBaseManager& a) {
          auto& self = static_cast<BTRIVAR&>(a);
          return self.connecting_ && self.connectAsk_ == ask;
        },
        [peripheral = found->peripheral](AudioBaseManager& a) {
          static_cast<BTRIVAR&>(a).facade().connectBTv4_connectTimeout(peripheral, kConnectSeconds);
        });
    return;
  }
  facade().connectBTv4_connectTimeout(found->peripheral, kConnectSeconds);
}

void BTRIVAR::connectBT_UUID(const std::string& uuid) {
  leaveAudio();  // in audio mode the controller refuses the connection
  connecting_ = true;
  // A reader known by its identifier, scanned in this session or not.
  facade().connectBTv4withUUID(uuid, kConnectSeconds);
}

void BTRIVAR::onDiviRodBTv4Connected(const std::string&) {
  // The link of a connect withdrawn while it linked finished its start-up: it is closing, and no
  // connect of this adapter waits for it (reported up, the next reader type took it for its own).
  if (linkWithdrawn() && !connecting_) {
    LOG_INFO(kBtLogTag, "a withdrawn link came up: it is closed");
    facade().disconnectBTv4();
    return;
  }
  connecting_ = false;
  linkWithdrawn() = false;
  facade().stopScanBTv4();
  isBTConnected();
}

void BTRIVAR::endConnect() {
  LOG_INFO(kBtLogTag, "the connect ended without a reader");
  // Only the serial request waits on a connect and ends with it; a card read is not the connect's.
  if (read_ == Read::Ksn) begin(Read::None);
  withdrawLink();
  didGetKsnFaield(kTimeoutText);
}

void BTRIVAR::withdrawConnect() {
  if (read_ == Read::Ksn) begin(Read::None);
  withdrawLink();
}

double BTRIVAR::connectBoundSeconds(BTConnectOwner::Phase phase) const {
  return phase == BTConnectOwner::Phase::Linking ? kConnectSeconds + kConnectBoundMarginSeconds
                                                 : kIdentifyBoundSeconds;
}

void BTRIVAR::withdrawLink() {
  const bool wasConnecting = connecting_;
  connecting_ = false;
  serialRetries_ = 0;
  // Only a reader that never gave its serial on this link is given up: a connected one keeps it.
  if (isConnected()) return;
  const bool up = linkUp();
  // No link and no connect under way: a disconnect now would end another mode's link or nothing.
  if (!up && !wasConnecting) return;
  LOG_INFO(kBtLogTag, "the reader's {} is withdrawn", up ? "link" : "connect");
  // The closing of the link is this adapter's own doing: its report ends nothing more.
  linkWithdrawn() = up;
  stopCancels_ = 0;
  facade().disconnectBTv4();
  if (up) closeWithdrawnLink(kWithdrawTries);
}

void BTRIVAR::closeWithdrawnLink(int triesLeft) {
  // The controller closes a link whose start-up exchange still runs only once that exchange lets
  // it (its delayed close can be overtaken by the exchange): a link still up is closed again.
  RivarChipRead::afterDelay(*this, kWithdrawCheckSeconds, kBtWithdrawKey, [triesLeft](AudioBaseManager& a) {
    auto& self = static_cast<BTRIVAR&>(a);
    if (!linkWithdrawn() || !self.linkUp() || triesLeft <= 0) return;
    LOG_INFO(kBtLogTag, "the withdrawn link is still up: it is closed again");
    self.facade().disconnectBTv4();
    self.closeWithdrawnLink(triesLeft - 1);
  });
}

void BTRIVAR::onDiviRodBTv4ScanTimeout() {
  closeSearchWin();
  didPOSBTStateChange(kBTStateScanTimeout, kScanTimedOut);
}

void BTRIVAR::onDiviRodBTv4ConnectTimeout() {
  // Ignored, the serial request that waits for this connection would never end: it fails here.
  endConnect();
}

void BTRIVAR::onDiviRodRequestEnableBluetoothInSettings() {
  posConnectCancel();
  // With no read running (the host's answer sent to a card whose reader has gone) the road tells
  // the loss of its detected reader, once: this alert stood over the payment's outcome.
  if (cardRead() || read_ == Read::Ksn || !roadTellsLoss(currentPosType()))
    platform::AlertView::make(kBluetoothOff, "", nullptr, std::string("确定"))->show();
  didPOSBTStateChange(kBTStateOff, kBluetoothOff);
  // The read's command did not go out: the read is over.
  endWithState(kNotConnected);
}

void BTRIVAR::posConnectCancel() {
  facade().stopScanBTv4();
  closeSearchWin();
}

void BTRIVAR::posDidConnect() {
  facade().stopScanBTv4();
  getKsn_();
  closeSearchWin();
}

void BTRIVAR::onDiviRodBTv4Disconnected() {
  if (linkWithdrawn()) {
    // The link this adapter withdrew: the reader was given up already (the scan screen may scan
    // again meanwhile, which this report must not stop).
    linkWithdrawn() = false;
    LOG_INFO(kBtLogTag, "link down (withdrawn)");
    setIsConnected(false);
    return;
  }
  // The end of a link this adapter never had (an earlier reader's, or the controller leaving
  // another mode) is not a lost reader: a serial request waiting for a connection goes on.
  const bool wasConnected = isConnected();
  // A connect picked on the scan screen whose link went (in the start-up exchange, or before the
  // serial came) has ended: it fails once, with the connect's failure, and nothing of it runs on
  // (a pending serial retry, the serial request the link's coming up put off).
  const bool connectLost = linkLost() || (connecting_ && !wasConnected);
  LOG_INFO(kBtLogTag, "link down{}",
           wasConnected  ? " (the reader was connected)"
           : connectLost ? " (the connect under way has ended)"
                         : "");
  setIsConnected(false);
  stopCancels_ = 0;  // no answer comes over a lost link
  connecting_ = false;
  serialRetries_ = 0;
  facade().stopScanBTv4();
  facade().disconnectBTv4();
  // A card read the lost link ended ends on the screen too; the serial failure follows.
  if (cardRead()) endWithState(kDisconnected);
  // Another link's end (an earlier reader's, another mode's) is no lost reader: not reported.
  if (wasConnected || connectLost) {
    begin(Read::None);
    didGetKsnFaield(kDisconnected);
  }
  facade().startAudio();
}

// ---------------------------------------------------------------------------------------------
// Requests

void BTRIVAR::begin(Read kind) {
  ++generation_;
  auto& loop = platform::RunLoop::main();
  loop.cancel(static_cast<AudioBaseManager*>(this), kBtRetryKey);
  loop.cancel(static_cast<AudioBaseManager*>(this), kBtConfirmKey);
  loop.cancel(static_cast<AudioBaseManager*>(this), kBtCancelKey);
  loop.cancel(static_cast<AudioBaseManager*>(this), kBtFreeKey);
  // The last read's no-chip alert, closed later, would start a card check for a read that ended.
  if (auto alert = std::move(retryAlert_)) alert->dismissWithClickedButtonIndex(0, false);
  read_ = kind;
  emvRunning_ = false;
}

void BTRIVAR::getKsn() {
  getKsn_();
}

bool BTRIVAR::linkUp() {
  return facade().controller().link().isConnectedBTv4Device();
}

void BTRIVAR::getKsn_() {
  serialRetries_ = 0;
  askSerial();
}

bool& BTRIVAR::linkWithdrawn() {
  static bool withdrawn = false;  // main thread only
  return withdrawn;
}

void BTRIVAR::askSerial() {
  // A card read in progress keeps the reader: a serial request now would drop that read unreported.
  if (cardRead()) return;
  facade().stopAudio();
  // A link withdrawn a moment ago (the other model's connect given up) closes within a second,
  // its start-up exchange still answering meanwhile: taken as this request's, the abandoned reader
  // answered as this one, and the chooser closed with the wrong reader. Nothing it answers is this
  // request's; the request is made once its closing is reported (the link state alone flickers
  // while the controller winds the exchange down).
  if (linkWithdrawn()) {
    begin(Read::None);
    RivarChipRead::whenFree(
        *this, kBtFreeKey, [](AudioBaseManager&) { return linkWithdrawn(); },
        [generation = generation_](AudioBaseManager& a) {
          return static_cast<BTRIVAR&>(a).generation_ == generation;
        },
        [](AudioBaseManager& a) { static_cast<BTRIVAR&>(a).askSerialOnLink(); });
    return;
  }
  askSerialOnLink();
}

void BTRIVAR::askSerialOnLink() {
  begin(Read::Ksn);
  // No reader connected: sent, the request is refused for want of a link and no serial comes; the
  // scan screen offers a reader instead, and the serial is asked for once it is connected. A
  // withdrawn link still closing is no reader either.
  if (!linkUp() || linkWithdrawn()) return isBTNotConnect();
  facade().getDeviceInfo();
}

void BTRIVAR::retrySerialWhenFree() {
  // A reader that stays unready on its link through every retry is given up.
  if (serialRetries_ >= kSerialRetries) return endWithState(kSerialFailed);
  ++serialRetries_;
  // Connected, the start-up exchange still running: ask again a moment later, once the controller
  // is free. After an old firmware's hand-off the controller replays the parked request itself;
  // asked again while that one waits, it would refuse the request as busy.
  RivarChipRead::afterDelay(
      *this, kSerialRetryDelay, kBtRetryKey, [generation = generation_](AudioBaseManager& a) {
        auto& self = static_cast<BTRIVAR&>(a);
        // The serial request ended or was replaced within the delay: its retry is void.
        if (self.generation_ != generation) return;
        RivarChipRead::whenFree(
            self, kBtFreeKey,
            [](AudioBaseManager& b) {
              return static_cast<BTRIVAR&>(b).facade().getDiviRodControllerState() == 2;
            },
            [generation](AudioBaseManager& b) { return static_cast<BTRIVAR&>(b).generation_ == generation; },
            [](AudioBaseManager& b) { static_cast<BTRIVAR&>(b).askSerial(); });
      });
}

void BTRIVAR::getCardNo() {
  begin(Read::CardNo);
  isGetCardNo_ = true;
  facade().getMagStripeCardNumber();
}

void BTRIVAR::getCardData() {
  begin(Read::CardData);
  isGetCardNo_ = false;
  // The controller may still wait for the reader's answer to the last payment's online result.
  RivarChipRead::whenFree(
      *this, kBtFreeKey,
      [](AudioBaseManager& a) { return static_cast<BTRIVAR&>(a).facade().getDiviRodControllerState() == 2; },
      [generation = generation_](AudioBaseManager& a) {
        return static_cast<BTRIVAR&>(a).generation_ == generation;
      },
      [](AudioBaseManager& a) {
        auto& self = static_cast<BTRIVAR&>(a);
        if (self.model_.amountFirst && currentOrder().orderType != 2) return self.putAmount();
        self.startGetCardData();
      });
}

void BTRIVAR::putAmount() {
  const OrderFacts order = currentOrder();
  facade().setAmount_cashbackAmount_currencyCode_transactionType_currencyCharacters(
      RivarChipRead::amountText(order.realAmount), "", RivarChipRead::kCurrencyCode,
      order.orderType == 2 ? 3 : 0, Value(Value::Array{Value(kYuanGlyph)}));
}

void BTRIVAR::startGetCardData() {
  facade().checkCard(RivarChipRead::cardCheckRequest(kCardCheckSeconds));
}

void BTRIVAR::checkCard() {
  facade().checkCard(RivarChipRead::cardCheckRequest(kCardCheckSeconds));
}

void BTRIVAR::startEmv() {
  Value settings = Value::dict({{"checkCardTimeout", kEmvStepSeconds},
                                {"setAmountTimeout", kEmvStepSeconds},
                                {"selectApplicationTimeout", kEmvStepSeconds},
                                {"onlineProcessTimeout", kEmvStepSeconds},
                                {"finalConfirmTimeout", kEmvStepSeconds},
                                {"emvOption", 0},
                                {"orderID", RivarChipRead::orderIdText()},
                                {"randomNumber", RivarChipRead::randomNumber()}});
  if (model_.readerTime) {
    settings["pinEntryTimeout"] = kEmvStepSeconds;
    settings["checkCardMode"] = 3;
    settings["terminalTime"] = RivarChipRead::terminalTime();
  }
  emvRunning_ = true;
  facade().startEmvWithData(settings);
}

void BTRIVAR::stopSwipe() {
  // The caller ends its own read; nothing more is reported for it. A pending retry is withdrawn.
  begin(Read::None);
  // No link: nothing to cancel on the reader (and no scan window for a Cancel).
  if (facade().getDiviRodControllerState() == 0) return;
  facade().cancelSetAmount();
  sendSecondCancel(generation_, false, kCancelPolls);
}

void BTRIVAR::sendSecondCancel(uint64_t generation, bool sent, int pollsLeft) {
  // A read begun since the stop (the user's next one) is not cancelled by that stop.
  if (generation != generation_) return;
  // The controller takes one command at a time and sends from its own thread: the card-check
  // cancel waits until the first cancel has gone out (the controller waits for its answer) and
  // has been answered. A first cancel that never goes out (refused) lets the second go after a
  // short wait.
  const bool waiting = facade().getDiviRodControllerState() == 2;
  const bool done = sent ? !waiting : pollsLeft <= kCancelPolls - kCancelSendPolls && !waiting;
  if (!done && pollsLeft > 0) {
    RivarChipRead::afterDelay(*this, kCancelPollSeconds, kBtCancelKey,
                              [generation, sent = sent || waiting, pollsLeft](AudioBaseManager& a) {
                                static_cast<BTRIVAR&>(a).sendSecondCancel(generation, sent, pollsLeft - 1);
                              });
    return;
  }
  ++stopCancels_;
  facade().cancelCheckCard();
}

void BTRIVAR::posPaySucceed(bool succeeded, const std::string&) {
  if (!isIC_) return;
  // A decline goes to the card as "8A023035", not as an empty result: without the host's response
  // code the card decides on its own and may end a payment the server declined as approved.
  facade().sendOnlineProcessResult(succeeded ? RivarChipRead::kApproved : RivarChipRead::kDeclined);
}

// ---------------------------------------------------------------------------------------------
// Endings

void BTRIVAR::endWithState(const std::string& message) {
  const Read was = read_;
  begin(Read::None);
  if (was == Read::Ksn) {
    // A reader that did not give its serial on its new link is not kept: the next pick connects
    // it afresh.
    withdrawLink();
    didGetKsnFaield(kSerialFailed);
    return;
  }
  // With no read running the reader's answer is a late one of a read already ended (stopped,
  // failed or reported): shown, it would stand over the next screen or contradict the result.
  if (was != Read::None) didPOSStateTypeChange(2, message);
}

void BTRIVAR::reportCardNumber(const std::string& number) {
  // A number arriving after its read ended (stopped, failed) would report a second outcome of it.
  if (read_ != Read::CardNo) return;
  begin(Read::None);
  RivarChipRead::reportCardNumber(*this, number, kCardNumberFailed);
}

// ---------------------------------------------------------------------------------------------
// Facade reports (main loop)

void BTRIVAR::onDiviRodReturnDeviceInfo(const Value& info) {
  // A serial after its request ended (failed, link lost) would contradict the failure reported.
  if (read_ != Read::Ksn) return;
  begin(Read::None);
  RivarChipRead::reportSerial(*this, info);
}

void BTRIVAR::onDiviRodReturnMagStripeCardNumber(int, const std::string& cardNumber) {
  reportCardNumber(cardNumber);
}

void BTRIVAR::onDiviRodReturnEmvCardNumber(const std::string& cardNumber) {
  reportCardNumber(cardNumber);
}

void BTRIVAR::onDiviRodRequestSetAmount() {
  // The reader's requests are answered for a running card-data read only: answered after a stop,
  // they would carry on a transaction the caller has ended.
  if (read_ == Read::CardData) putAmount();
}

void BTRIVAR::onDiviRodReturnAmountConfirmResult(bool confirmed) {
  // A late confirmation must not start a card check for a read the caller stopped.
  if (read_ != Read::CardData) return;
  if (!confirmed) return endWithState(kCancelledText);
  startGetCardData();
}

void BTRIVAR::onDiviRodReturnCheckCardResult(int result, const Value& card) {
  // A result after its read ended (stopped, failed) would report a second outcome of it.
  if (!cardRead()) return;
  switch (result) {
    case 0:
      return endWithState(kTimeoutText);
    case 1:
      if (read_ == Read::CardNo) return facade().getEmvCardNumber();
      return startEmv();
    case 2: {
      // The user is asked to insert the card again; the read goes on when the alert is closed.
      std::weak_ptr<AudioBaseManager> weak = weak_from_this();
      const uint64_t generation = generation_;
      retryAlert_ = platform::AlertView::make(kNoChipText, "", nullptr, std::string(kRetryButton));
      retryAlert_->setDismissHandler([weak, generation](platform::AlertView&, int) {
        auto self = std::static_pointer_cast<BTRIVAR>(weak.lock());
        // Closed by the read's end (see begin), not by the user: no card check for a read that ended.
        if (!self || self->generation_ != generation) return;
        self->retryAlert_.reset();
        self->checkCard();
      });
      retryAlert_->show();
      return;
    }
    case 3:
      // A bad swipe: the card check runs again a moment later.
      RivarChipRead::afterDelay(*this, kRetryDelay, kBtRetryKey,
                                [generation = generation_](AudioBaseManager& a) {
                                  auto& self = static_cast<BTRIVAR&>(a);
                                  // A read stopped or replaced within the 0.8 s gets no card check.
                                  if (self.generation_ == generation) self.checkCard();
                                });
      return;
    case 4:
    case 7: {
      if (read_ == Read::CardNo) return reportCardNumber(card.getString("maskedPAN"));
      const std::string block = card.getString("finalMessage");
      // A stripe result without the reader's block carries nothing the payment can use.
      if (block.empty()) return endWithState(kReadFailed);
      begin(Read::None);
      isIC_ = false;
      const std::string data = model_.stripePrefix + block;
      if (model_.keypadPin)
        didGetCardData_password(data, std::string(RivarChipRead::kKeypadPlaceholder));
      else
        didGetCardData(data);
      return;
    }
    case 6:
      return endWithState(kNoAnswer);
    default:
      // Any other result leaves the reader with no read running: the read ends here.
      return endWithState(kReadFailed);
  }
}

void BTRIVAR::onDiviRodReturnCancelCheckCardResult(bool ok) {
  // The answer to a stop's cancel: the stop ended its read already, and the answer may come once
  // the user has started the next read, which was not cancelled and goes on.
  if (stopCancels_ > 0) {
    --stopCancels_;
    return;
  }
  if (ok) endWithState(kCancelledText);
}

void BTRIVAR::onDiviRodWaitingForCard(int mode) {
  // "请刷卡" with no card read running would ask for a card nobody waits for.
  if (!cardRead()) return;
  if (model_.everyWaitMode || mode == rivar::DiviRodCardWaitMode_First ||
      mode == rivar::DiviRodCardWaitMode_Default)
    didPOSStateTypeChange(1, kWaitingForCard);
}

void BTRIVAR::onDiviRodWaitingForCard() {
  // As with a mode: "请刷卡" with no card read running would ask for a card nobody waits for.
  if (cardRead()) didPOSStateTypeChange(1, kWaitingForCard);
}

void BTRIVAR::onDiviRodRequestSelectApplication(const Value& applications) {
  // Answered for a running card-data read only (see onDiviRodRequestSetAmount).
  if (read_ == Read::CardData && !applications.empty()) facade().selectApplication(0);
}

void BTRIVAR::onDiviRodRequestPinEntry() {
  // The placeholder tells the reader the PIN goes another way; it is not a PIN. Answered for a
  // running card-data read only (see onDiviRodRequestSetAmount).
  if (model_.answersPinRequest && read_ == Read::CardData)
    facade().sendPinEntryResult(RivarChipRead::kKeypadPlaceholder);
}

void BTRIVAR::onDiviRodReturnPinEntryResult_epb_ksn(int result, const std::string&, const std::string&) {
  // A PIN result of a transaction that is not this read's (an earlier one, or ended) ends nothing.
  if (read_ != Read::CardData || !emvRunning_) return;
  switch (result) {
    case 0:  // entered
    case 4:  // entered (no PIN block)
      return;
    case 1:
      return endWithState(kCancelledText);
    case 2:
      return endWithState(kTimeoutText);
    case 6:
      return endWithState(kPinFormat);
    case 7:
      return endWithState(kWrongPin);
    default:
      // Any other result ends the reader's transaction: the read would wait for ever otherwise.
      return endWithState(kReadFailed);
  }
}

void BTRIVAR::onDiviRodRequestFinalConfirm() {
  // Answered for a running card-data read only (see onDiviRodRequestSetAmount).
  if (read_ != Read::CardData) return;
  RivarChipRead::afterDelay(*this, kFinalConfirmDelay, kBtConfirmKey,
                            [generation = generation_](AudioBaseManager& a) {
                              auto& self = static_cast<BTRIVAR&>(a);
                              // A read stopped within the 0.3 s: a confirm would carry its transaction on.
                              if (self.generation_ == generation) self.facade().sendFinalConfirmResult(true);
                            });
}

void BTRIVAR::onDiviRodRequestOnlineProcess(const std::string& tlv) {
  // Card data after its read ended (stopped, failed) would report a payment the caller ended.
  if (read_ != Read::CardData) return;
  const std::string block = RivarChipRead::onlineRecord(tlv, model_.keypadPin).getString(model_.chipTag);
  // A request without the card's block carries nothing the payment can use.
  if (block.empty()) return endWithState(kTransferFailed);
  begin(Read::None);
  isIC_ = true;
  const std::string data = model_.chipPrefix + block;
  if (model_.keypadPin)
    didGetCardData_password(data, std::string(RivarChipRead::kKeypadPlaceholder));
  else
    didGetCardData(data);
}

void BTRIVAR::onDiviRodReturnTransactionResult(int result, const Value&) {
  // Once the card data is out (or no read runs) the server decides; the end of the transaction
  // before (answering the last online result) is not this read's.
  if (read_ != Read::CardData || !emvRunning_) return;
  switch (result) {
    case 1:
      return endWithState(kTerminated);
    case 3:
      return endWithState(kTimeoutText);
    case 9:
      return endWithState(kCardRemoved);
    default:
      // The reader's transaction ended before its card data: the read would wait for ever otherwise.
      return endWithState(kReadFailed);
  }
}

void BTRIVAR::onDiviRodBatteryLow(int batteryStatus) {
  RivarChipRead::showBatteryAlert(batteryStatus);
}

void BTRIVAR::onDiviRodError(int errorType, const std::string& message) {
  // The controller's own words say which error it was (a reader that did not answer, a reply it
  // could not read, ...).
  LOG_INFO(kBtLogTag, "reader error {} ({}{}{}): {}", errorType,
           read_ == Read::Ksn ? "serial request" : "no serial request", linkUp() ? ", link up" : ", no link",
           connecting_ ? ", connecting" : "", platform::terminalSafe(message));
  // A picked reader whose link came up but that never answered the start-up exchange (or whose
  // connection failed for good) is dropped by the controller, which then waits for nothing: the
  // connect ends here, as on its time-out.
  if (connecting_ && errorType == rivar::DiviRodErrorType_BTv4FailToStart) return endConnect();
  // The same for a start-up exchange the reader never answered (the old firmware's, on a reader
  // picked again while still silent): with no serial request yet running, nothing else ended the
  // connect, and its link stayed up for good.
  if (connecting_ && read_ == Read::None && errorType == rivar::DiviRodErrorType_CommError)
    return endConnect();
  // While no reader is connected a serial request waits for the connection: the scan's and the
  // connection's errors are not its end.
  if (read_ == Read::Ksn && !linkUp() && errorType != rivar::DiviRodErrorType_CommLinkUninitialized) return;
  // A running card read is told the error in the library's own words (busy, a reply it could not
  // read, ...). With no read running the error belongs to one already ended: not shown.
  if (cardRead()) didPOSStateTypeChange(3, message);
  // The errors that drop the read's command end the read after that (state 3 leaves it open: its
  // screen would wait for ever), with the end's own text.
  switch (errorType) {
    case rivar::DiviRodErrorType_CommandNotAvailable:
      // Refused while the controller finishes an old firmware's hand-off (on a busy phone the
      // request can come just after the hand-off took the one it replays): asked again once free.
      if (read_ == Read::Ksn && linkUp()) return retrySerialWhenFree();
      // A serial request refused ends as a serial failure: a busy screen alone would leave it open.
      if (read_ == Read::Ksn) return endWithState(kSerialFailed);
      return;
    case rivar::DiviRodErrorType_IllegalStateException:
      // As for CommandNotAvailable: a refused serial request ends.
      if (read_ == Read::Ksn) return endWithState(kSerialFailed);
      return;
    case rivar::DiviRodErrorType_CommLinkUninitialized:
      // No link: the scan screen offers a reader. A serial request waits for the connection (it is
      // asked again once connected); a card read, whose command did not go out, is over. With no
      // read running (a late online result) nobody asked for a reader: no scan screen pops up.
      if (read_ == Read::None) return;
      if (read_ == Read::Ksn && linkUp()) return retrySerialWhenFree();
      if (cardRead()) endWithState(kNotConnected);
      return isBTNotConnect();
    case rivar::DiviRodErrorType_DeviceBusy:
      if (model_.busyOn20) {
        // As for CommandNotAvailable: a refused serial request ends.
        if (read_ == Read::Ksn) return endWithState(kSerialFailed);
        return;
      }
      // The reader answered busy and dropped the read's command: nothing else ends the read.
      return endWithState(kBusyRetry);
    case rivar::DiviRodErrorType_InvalidInput:
    case rivar::DiviRodErrorType_InvalidInput_NotNumeric:
    case rivar::DiviRodErrorType_InvalidInput_InputValueOutOfRange:
    case rivar::DiviRodErrorType_InvalidInput_InvalidDataFormat:
    case rivar::DiviRodErrorType_InvalidInput_NoAcceptAmountForThisTransactionType:
    case rivar::DiviRodErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType:
    case rivar::DiviRodErrorType_CommError:
      // The request did not reach the reader, so nothing else ends the read: it fails as on the audio reader.
      return endWithState(kTransferFailed);
    default:
      // Any other error ends the running read as well: unanswered, its screen would wait for ever.
      return endWithState(kNoAnswer);
  }
}

}  // namespace lumo
