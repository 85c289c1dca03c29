#include "readers/ovrin/adapter/BTDFB.h"

#include <cctype>
#include <cstdio>

#include "platform/core/RunLoop.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/ovrin/Transactioninfo.h"
#include "readers/ovrin/adapter/AudioOvrin.h"

namespace lumo {

namespace {

// A reader the scan found, handed back when the user picks it.
class OvrinFoundDevice : public BTFoundDevice {
 public:
  explicit OvrinFoundDevice(platform::ble::PeripheralRef p) : peripheral(std::move(p)) {}
  std::string name() const override { return peripheral->name(); }
  std::string identifier() const override { return peripheral->identifier(); }
  platform::ble::PeripheralRef peripheral;
};

std::string dfbHex(const uint8_t* bytes, int len) {
  return BTDFB::HexValue(bytes, len);
}

template <size_t N>
std::string dfbHex(const ovrin::ReplyField<N>& field) {
  return dfbHex(field.bytes.data(), field.len);
}

std::string dfbPrintf(const char* format, int a, int b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

std::string dfbUpper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const std::array<uint8_t, 4> kControlMode{0x42, 0x3A, 0x77, 0x00};

}  // namespace

std::shared_ptr<BTDFB> BTDFB::sharedAudioPosInstance() {
  static auto* instance = new std::shared_ptr<BTDFB>(std::make_shared<BTDFB>(Token{}));
  return *instance;
}

void BTDFB::registerAdapter() {
  ReaderAdapters::registerAdapter(kPosType,
                                  [] { return std::shared_ptr<AudioBaseManager>(sharedAudioPosInstance()); });
}

BTDFB::BTDFB(Token) : BTBaseManager(kPosType) {
  initBTDFB();
}

void BTDFB::initBTDFB() {
  setCurrentPosType(kPosType);
  auto& c = ovrin::OvrinCommunicationManagerBase::getInstance();
  c.setCommunication(this);
  c.setDebug(0);
  // The controller's "isConnected" is not observed: the platform has no key-value observing, and
  // the observation would do nothing; isConnected() reads the controller's state when asked.
}

BTDFB::~BTDFB() {
  if (auto* c = ovrin::OvrinCommunicationManagerBase::existing(); c && c->communication() == this)
    c->setCommunication(nullptr);
}

// The controller's link state: it falls with every link loss, whatever its code, where the
// adapter's own flag is cleared only for codes 6 and 14.
bool BTDFB::isConnected() const {
  return ovrin::OvrinCommunicationManagerBase::getInstance().isConnected();
}

ovrin::OvrinCommunicationManagerBase& BTDFB::cmManager() {
  auto& c = ovrin::OvrinCommunicationManagerBase::getInstance();
  // Another user of the shared controller may hold its callback: the replies to this adapter's
  // requests went there, and its read never ended.
  if (c.communication() != this && posDelegate()) c.setCommunication(this);
  return c;
}

void BTDFB::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  // The request of the previous listener ends with it: its outcome would reach a screen that never asked.
  pending_ = Pending::None;
  AudioBaseManager::setListener(listener);
  auto& c = ovrin::OvrinCommunicationManagerBase::getInstance();
  if (listener) {
    c.setCommunication(this);
  } else {
    c.setCommunication(nullptr);
    c.stopSearching();
  }
}

void BTDFB::scanNewDevices() {
  scanDevice_();
}

void BTDFB::scanDevice_() {
  cmManager().stopSearching();
  cmManager().searchDevices(this, kScanMs);
}

void BTDFB::discoverOneDevice(const platform::ble::PeripheralRef& peripheral) {
  // A null peripheral would be dereferenced when the list shows its name.
  if (peripheral) didFineNewDevices({std::make_shared<OvrinFoundDevice>(peripheral)});
}

bool BTDFB::canConnect(const BTFoundDeviceRef& device, std::string* why) const {
  if (std::dynamic_pointer_cast<OvrinFoundDevice>(device)) return true;
  if (why) *why = "a device of another family's scan: not a reader the Ovrin controller holds";
  return false;
}

void BTDFB::connectBT_Peripheral(const BTFoundDeviceRef& device) {
  auto found = std::dynamic_pointer_cast<OvrinFoundDevice>(device);
  if (!found) return;  // a device of another family's scan: not a reader this adapter can open
  // The callback object is taken back before the open: another user of the controller held it.
  cmManager();
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  worker_.async([weak, peripheral = found->peripheral, number = ++connectNumber_] {
    if (auto self = std::static_pointer_cast<BTDFB>(weak.lock())) self->startConnect(peripheral, number);
  });
}

void BTDFB::startConnect(const platform::ble::PeripheralRef& peripheral, uint64_t number) {
  std::weak_ptr<AudioBaseManager> weak = weak_from_this();
  // Withdrawn before its turn came: not opened at all.
  if (connectNumber_.load() != number) return;
  if (ovrin::OvrinCommunicationManagerBase::getInstance().openDevice_cb_timeout(peripheral, this,
                                                                                kConnectMs) != 0) {
    // The open did not end within its time-out: the serial request ends (unreported, the reader
    // manager waited for a serial that could not come); the scan screen stays. An open withdrawn
    // meanwhile was ended by whoever withdrew it.
    platform::postToMain([weak, number] {
      auto me = std::static_pointer_cast<BTDFB>(weak.lock());
      if (me && me->connectNumber_.load() == number) me->didGetKsnFaield(kTimedOut);
    });
    return;
  }
  platform::RunLoop::main().perform(
      [weak, number] {
        auto me = std::static_pointer_cast<BTDFB>(weak.lock());
        if (!me) return;
        // Withdrawn while it opened: the link goes again, unreported.
        if (me->connectNumber_.load() != number) return me->cmManager().closeDevice();
        me->isBTConnected();
      },
      true);
}

void BTDFB::withdrawConnect() {
  ++connectNumber_;
  if (pending_ == Pending::Ksn) pending_ = Pending::None;
  // An open still waiting for its link would hold the next open (on the same worker) until its
  // 16 s time-out.
  cmManager().giveUpOpen();
  cmManager().closeDevice();
}

void BTDFB::getKsn_() {
  // A read in progress keeps the reader: the serial asked for after a connection would end it.
  if (reading()) return;
  if (!cmManager().isConnected()) return isBTNotConnect();
  pending_ = Pending::Ksn;
  cmManager().Request_GetExtKsn();
}

void BTDFB::getCardNo() {
  if (!cmManager().isConnected()) return isBTNotConnect();
  pending_ = Pending::CardNo;
  cmManager().Request_GetCardNo(kCardNoSeconds);
}

void BTDFB::getCardData() {
  if (!cmManager().isConnected()) return isBTNotConnect();
  startGetCardData();
}

void BTDFB::startGetCardData() {
  const OrderFacts order = currentOrder();
  ovrin::Bytes serial = ovrin::OvrinCommunicationManagerBase::HexToBin1(order.transLogo);
  serial.resize(3);  // three bytes are sent: a shorter serial would be read past its end (padded with zeros)
  const std::string cash = std::to_string(static_cast<long>(order.realAmount));
  ovrin::Transactioninfo info;
  pending_ = Pending::CardData;
  // A command that cannot be sent (its packet refused) ends the read: no reply timer runs for it.
  if (cmManager().stat_ZedAverir(1, 1, 1, 1, kControlMode, serial, ovrin::Bytes(cash.begin(), cash.end()),
                                 ovrin::Bytes(order.orderId.begin(), order.orderId.end()), kCardDataSeconds,
                                 info) != 0)
    fail(kReadFailed);
}

void BTDFB::stopSwipe() {
  // The caller ends its own read; nothing more is reported for it.
  pending_ = Pending::None;
  // With no link the exit reaches no reader, and its reply time-out opened the scan window.
  if (cmManager().isConnected()) cmManager().Request_Exit();
}

void BTDFB::fail(const std::string& message) {
  const Pending was = pending_;
  pending_ = Pending::None;
  if (was == Pending::Ksn)
    didGetKsnFaield(message);
  else if (was != Pending::None)
    didPOSStateTypeChange(2, message);
}

void BTDFB::disConnect_() {
  // Nothing asked of the lost link runs on (the serial request put off after it came up), nor the
  // open under way: its failure, when it returns, would end the connect a second time.
  linkLost();
  ++connectNumber_;
  cmManager().stopSearching();
  cmManager().closeDevice();
  // A read the lost link ended ends on the screen too.
  if (reading()) fail(kDisconnected);
  pending_ = Pending::None;
  didGetKsnFaield(kDisconnected);
}

void BTDFB::posConnectCancel() {
  cmManager().stopSearching();
  closeSearchWin();
}

void BTDFB::posDidConnect() {
  cmManager().stopSearching();
  getKsn_();
  closeSearchWin();
}

// ---- controller reports (main loop) ----

void BTDFB::onWaitingForCardSwipe() {
  // Only while a read runs: a late prompt after the read ended asked for a card nothing takes.
  if (reading()) didPOSStateTypeChange(1, kSwipe);
}

void BTDFB::onTimeout() {
  // Ends the request in flight once (a serial request as a failed serial); a time-out after it
  // ended told the person a second outcome of the same request.
  fail(kTimedOut);
}

void BTDFB::onError(int code, const std::string&) {
  if (code != 6 && code != 14) return;
  // While the scan screen searches there is no link and no request: nothing is lost, and the scan
  // screen waits, searching, until Bluetooth is on again.
  if (searchWin() && !AudioBaseManager::isConnected() && pending_ == Pending::None) {
    cmManager().stopSearching();
    return;
  }
  disConnect_();
  setIsConnected(false);
}

void BTDFB::dataArrive(const ovrin::ParsedReply* record, int status) {
  if (status == -3) {
    // No reply in time: a read ends on the screen, a serial request ends as failed (the reader,
    // which answers nothing, is let go: its link is closed), and the scan window offers the reader
    // again.
    if (pending_ == Pending::Ksn) {
      cmManager().closeDevice();
      setIsConnected(false);
    }
    if (pending_ != Pending::None) fail(kNotConnected);
    return isBTNotConnect();
  }
  if (status != 0 || !record) return;  // no record: a null would be dereferenced
  const std::string code = record->codeText();
  const bool cardRead = code == "02A0" || code == "0300";
  // A reader failure of a card read ends it on the screen: unreported, the read waited forever.
  // A card-number read's "waiting for a card" (0x80) is no failure: the card number follows.
  if (record->status != 0 && !(code == "0300" && record->status == 0x80)) {
    if (record->status == 0x0E) {
      pending_ = Pending::None;
      didPOSStateTypeChange(2, kCancelled);
    } else if (cardRead && reading()) {
      fail(kReadFailed);
    }
    return;
  }
  if (code == "0280") {
    if (pending_ == Pending::Ksn) pending_ = Pending::None;
    const std::string psam = dfbHex(record->psamNo);
    if (psam.size() == 16)
      didGetKsn(psam);
    else
      didGetKsnFaield(psam);
  } else if (code == "0300") {
    // A card number after its read was stopped reaches no screen that still asks for it.
    if (pending_ != Pending::CardNo || record->status != 0) return;
    pending_ = Pending::None;
    const std::string number = record->cardNoText.text();
    if (record->cardNoText.len > 0 && number.size() > 8)
      didGetCardNo(number);
    else
      didGetCardNoFaield(kCardNoFailed);
  } else if (code == "02A0") {
    if (pending_ != Pending::CardData) return;  // a reply no read waits for is never paid
    auto data = cardData(*record);
    // Counts too short to write (they wrapped round) end the read as failed rather than send bad card data.
    if (!data) return fail(kReadFailed);
    pending_ = Pending::None;
    didGetCardData_password(*data, std::string(kPassword));
  }
}

void BTDFB::onDecodeCompleted(const ovrin::CardReadResult& result) {
  // A reader of device kind 5 sends its card this way: ignored, its read never ended.
  if (pending_ != Pending::CardData) return;  // a card no read waits for is never paid
  auto data = AudioOvrin::type1CardData(result);
  if (!data) return fail(kReadFailed);
  pending_ = Pending::None;
  didGetCardData(dfbUpper(*data));
}

// ---- card data ----

std::string BTDFB::HexValue(const uint8_t* bytes, int len) {
  // An empty field contributes nothing to the card data (a negative count has no bytes to read).
  return len > 0 ? ovrin::BinToHex(bytes, 0, static_cast<size_t>(len)) : std::string();
}

std::string BTDFB::stringToHexString(const std::string& text) {
  return AudioOvrin::stringToHexString(text);
}

std::optional<std::string> BTDFB::cardData(const ovrin::ParsedReply& r) {
  // The card type's text is "00" or "02" for a stripe card; an empty one is no stripe card.
  const int type = r.cardType.len > 0 ? r.cardType.bytes[0] : -1;
  const std::string identity = dfbHex(r.hardwareSerial) + dfbHex(r.psamNo);
  const std::string tail =
      dfbPrintf("%02X", r.encPin.len, 0) + dfbHex(r.encPin) + dfbHex(r.expiry) + dfbHex(r.mac);
  std::string inner;
  const char* prefix;
  if (type == 0x00 || type == 0x02) {
    // The count is the track's bytes past its 28: a shorter track wrote a wrapped count (FF..).
    if (r.encTrack.len < 28) return std::nullopt;
    prefix = "FB00";
    inner = dfbPrintf("0018%02X0412%02X", r.encTrack.len - 28, r.cardNoText.len) + dfbHex(r.encTrack) +
            identity + dfbHex(r.cardNoText) + tail;
  } else {
    // Both counts leave out 4 bytes: a shorter field wrote a wrapped count (FFFF..).
    if (r.chipData.len < 4 || r.encCardNo.len < 4) return std::nullopt;
    prefix = "FA00";
    const std::string sequence =
        r.cardSeq.len > 0 ? stringToHexString("0" + dfbHex(r.cardSeq)) : std::string();
    inner = dfbPrintf("%04X040412%02X", r.chipData.len - 4, r.encCardNo.len - 4) + dfbHex(r.chipData) +
            identity + dfbHex(r.encCardNo) + sequence + tail;
  }
  char head[16];
  std::snprintf(head, sizeof head, "%s%04X", prefix, static_cast<unsigned>(inner.size() / 2));
  return dfbUpper(head + inner);
}

}  // namespace lumo
