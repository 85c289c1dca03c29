#include "readers/ovrin/adapter/AudioOvrin.h"

#include <cctype>
#include <cstdio>

#include "platform/core/Singletons.h"
#include "platform/ui/AlertView.h"
#include "readers/adapter/ReaderAdapters.h"

namespace lumo {

namespace {

std::shared_ptr<AudioOvrin>& ovrinInstance() {
  static std::shared_ptr<AudioOvrin> adapter;
  return adapter;
}

ovrin::vcom& ctrl() {
  return ovrin::vcom::getInstance();
}

std::string upperText(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

ovrin::Bytes hexBytes(const std::string& text, size_t maxBytes) {
  return AudioOvrin::hexTextToBytes(text, maxBytes);
}

constexpr int kType1CtrlMode = 0x0B;
constexpr int kKeypadCtrlMode = 0x1F;

}  // namespace

// The nibble of a pair holding another character keeps the value of the pair before (0 for the
// first pair): the reader sees the bytes the phone always sent for such a text.
ovrin::Bytes AudioOvrin::hexTextToBytes(const std::string& text, size_t maxBytes) {
  auto nibble = [](char c, uint8_t previous) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return previous;
  };
  ovrin::Bytes out;
  uint8_t high = 0;
  uint8_t low = 0;
  for (size_t i = 0; i + 1 < text.size() && out.size() < maxBytes; i += 2) {
    high = nibble(text[i], high);
    low = nibble(text[i + 1], low);
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return out;
}

std::shared_ptr<AudioOvrin> AudioOvrin::sharedAudioPosInstance() {
  auto& adapter = ovrinInstance();
  if (!adapter) {
    adapter = std::make_shared<AudioOvrin>(Token{});
    platform::Singletons::registerReset("AudioOvrin", [] { ovrinInstance().reset(); });
    ctrl().setEventListener(adapter.get());
    ctrl().open();
  }
  return adapter;
}

void AudioOvrin::registerAdapter() {
  for (int code : {1, 2, 3})
    ReaderAdapters::registerAdapter(
        code, [] { return std::shared_ptr<AudioBaseManager>(sharedAudioPosInstance()); });
}

AudioOvrin::AudioOvrin(Token) : AudioBaseManager(1) {}

AudioOvrin::~AudioOvrin() {
  if (auto* v = ovrin::vcom::existing(); v && v->eventListener() == this) v->setEventListener(nullptr);
}

void AudioOvrin::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  ctrl().setEventListener(listener ? this : nullptr);
  // Switched off, the read running ends too: its late reply must not reach the next listener.
  if (!listener) stopSwipe();
  AudioBaseManager::setListener(std::move(listener));
}

void AudioOvrin::getKsn_() {
  setCurrentPosType(1);
  ctrl().setMode(0, 0);
  pending_ = Pending::Ksn;
  started(ctrl().Request_GetKsn());
}

void AudioOvrin::getExtKsn_() {
  setCurrentPosType(2);
  ctrl().setMode(1, 0);
  pending_ = Pending::ExtKsn;
  started(ctrl().Request_GetExtKsn());
}

void AudioOvrin::getCardNo_() {
  isGetCardNo_ = true;
  pending_ = Pending::CardNo;
  const int sent = currentPosType() == 1
                       ? ctrl().startDetector(kType1CtrlMode, {0x12, 0x34, 0x56},
                                              {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}, 15)
                       : ctrl().Request_GetCardNo(30);
  started(sent);
}

void AudioOvrin::getCardData_() {
  isGetCardNo_ = false;
  ctrl().StopRec();
  const OrderFacts order = currentOrder();
  ovrin::Bytes append = hexBytes(encodeOrderId(order.orderId), 16);
  // The reader takes 16 bytes of order data: a shorter order id is padded with zeros, not sent short.
  append.resize(16, 0);
  int sent = -1;
  pending_ = Pending::CardData;
  if (currentPosType() == 1) {
    sent = ctrl().startDetector(kType1CtrlMode, hexBytes(order.transLogo, 3), append, 15);
  } else if (currentPosType() == 2 || currentPosType() == 3) {
    const std::string cash = std::to_string(order.realAmount);
    sent = ctrl().Request_ExtCtrlConOper(1, 1, 1, 1, kKeypadCtrlMode, hexBytes(order.transLogo, 10),
                                         ovrin::Bytes(cash.begin(), cash.end()), append, 60);
  } else {
    pending_ = Pending::None;
    return;
  }
  started(sent);
}

void AudioOvrin::started(int sent) {
  if (sent == 0) {
    ctrl().StartRec();
    return;
  }
  // Refused for want of a headset: the controller's own report of it ends nothing here, so the
  // request ends now instead of waiting for an answer that cannot come. (A packet the link could
  // not carry has already ended it.)
  fail(ovrin::vcom::kNoHeadset);
}

void AudioOvrin::stopSwipe_() {
  // The caller ends its own read and tells its screens; nothing more is reported for it. The
  // controller drops the command too: the given-up read's time-out or late reply reaches no one.
  // Any other request keeps its command, so that its time-out still ends it.
  if (reading()) {
    pending_ = Pending::None;
    ctrl().abandonCommand();
  }
  ctrl().StopRec();
}

void AudioOvrin::print(const std::vector<std::string>& lines, int pCnt) {
  pending_ = Pending::Print;
  // The printer takes a line's first two bytes as its print attribute (two decimal digits, as
  // "00" for plain text). Receipt lines from the operator are plain "name value" text: without an
  // attribute of their own they get the plain one, so their first character is printed, not
  // taken as the attribute.
  std::vector<std::string> printed;
  printed.reserve(lines.size());
  for (const auto& line : lines) {
    const bool hasAttribute = line.size() >= 2 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                              std::isdigit(static_cast<unsigned char>(line[1]));
    printed.push_back(hasAttribute ? line : "00" + line);
  }
  if (ctrl().rmPrint3(printed, pCnt, 400) != 0) {
    // A job the controller reported itself (too long: status -4; a package the link cannot
    // carry: -1) has had its alert already; one alert per job.
    if (pending_ == Pending::Print) printFailed();
    return;
  }
  // The controller does not listen by itself: without recording, the reader's requests for the
  // job's further packages and its final reply went unheard and a job stopped after one package.
  ctrl().StartRec();
}

void AudioOvrin::printFailed() {
  pending_ = Pending::None;
  platform::AlertView::make("", kPrintFailed, nullptr, std::string("确定"))->show();
}

void AudioOvrin::fail(const std::string& message) {
  // Only the request waiting hears the failure, once: a serial failure sent beside a read's end
  // would fail a detection no one asked for.
  const Pending was = pending_;
  pending_ = Pending::None;
  switch (was) {
    case Pending::Ksn:
    case Pending::ExtKsn:
      didGetKsnFaield(kPsamFailed);
      break;
    case Pending::CardNo:
    case Pending::CardData:
      didPOSStateTypeChange(2, message);
      break;
    case Pending::Print:
      printFailed();
      break;
    case Pending::None:
      break;
  }
}

void AudioOvrin::onWaitingForCardSwipe() {
  // A read in progress only: a waiting report that comes after the read ended (stopped, failed)
  // would put the prompt over whatever screen followed.
  if (reading()) didPOSStateTypeChange(1, kSwipe);
}

void AudioOvrin::onWaitingForCardSwipeForZiVira() {
  // A read in progress only: after it ended the prompt would cover whatever screen followed.
  if (reading()) didPOSStateTypeChange(1, kSwipe);
}

void AudioOvrin::onTimeout() {
  // Only the request waiting hears it, once: a serial read fails as a serial read, and a time-out
  // after the request ended would put the message over whatever screen followed.
  fail(kTimedOut);
}

void AudioOvrin::onError(int code, const std::string& message) {
  // The headset pulled out: the reader manager hears it from the jack too and cancels the read
  // itself ("已取消"); a request refused for want of a headset is ended where it was sent.
  if (code == -2) return;
  // Any other controller error ends the request it hit: ignored, the detection or read waited on.
  ctrl().StopRec();
  fail(code == -3 ? kPsamFailed : message);
}

void AudioOvrin::onGetKsnCompleted(const std::string& ksn) {
  // Only the serial read waiting hears it: a late serial was taken as the next request's result.
  if (pending_ != Pending::Ksn) return;
  // A serial of another length fails the detection: unreported, the detection never ended.
  if (ksn.size() != 36) return fail(kPsamFailed);
  pending_ = Pending::None;
  didGetKsn(ksn.substr(4, 16));
}

std::string AudioOvrin::stringToHexString(const std::string& text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

std::optional<std::string> AudioOvrin::type1CardData(const ovrin::CardReadResult& r) {
  const size_t encBytes = r.encTracks.size() / 2;
  if (encBytes < 24) return std::nullopt;
  char head[48];
  std::snprintf(head, sizeof head, "0018%02lx0412%02lx", static_cast<unsigned long>(encBytes - 24),
                static_cast<unsigned long>(r.cardNumber.size()));
  const std::string inner = head + r.encTracks + r.randomNumber + r.ksn + stringToHexString(r.cardNumber) +
                            stringToHexString(r.expiryDate) + r.mac;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "FF00%04lx", static_cast<unsigned long>(inner.size() / 2));
  return prefix + inner;
}

std::string AudioOvrin::keypadCardData(int posType, const ovrin::ParsedReply& record) {
  // A frame too short to hold data gives the prefix alone: its length less one would read before byte 7.
  const size_t end = record.raw.len > 8 ? static_cast<size_t>(record.raw.len) - 1 : 7;
  return upperText(std::string(posType == 2 ? "FE00" : "FD00") +
                   ovrin::BinToHex(record.raw.bytes.data(), 7, end > 7 ? end - 7 : 0));
}

void AudioOvrin::onDecodeCompleted(const ovrin::CardReadResult& r) {
  if (pending_ == Pending::CardNo || (isGetCardNo_ && pending_ == Pending::None)) {
    // A card number after its read ended (stopped, timed out) reaches no one: it was taken as the next
    // request's result.
    if (pending_ != Pending::CardNo) return;
    pending_ = Pending::None;
    if (r.cardNumber.size() > 8)
      didGetCardNo(r.cardNumber);
    else
      didGetCardNoFaield(kCardNoFailed);
    return;
  }
  // Card data after its read ended reaches no one: it was taken as the next request's result.
  if (pending_ != Pending::CardData) return;
  auto data = type1CardData(r);
  // An encrypted block under 24 bytes has no length to write: the read ends as a bad reply.
  if (!data) return fail(kBadData);
  pending_ = Pending::None;
  didGetCardData(*data);
}

void AudioOvrin::dataArrive(const ovrin::ParsedReply* record, int status) {
  ctrl().StopRec();
  // No headset: the reader manager hears the jack and cancels the read itself ("已取消"), and a
  // request refused for want of a headset was ended where it was sent.
  if (status == -2) return;
  // One report, to the request waiting (not a failed serial read beside a read's state): a serial
  // failure sent beside a read's end failed a detection no one asked for.
  if (status == -3) return fail(kTimedOut);
  if (status == -1) return fail(kBadData);  // one report, to the request waiting (as above)
  // A print job refused as too long (-4, no record) gets its one alert here; print() shows none then.
  // Reading no record keeps a status without one from being read through a null pointer.
  if (status == -4 || !record) return fail(kPrintFailed);
  const std::string code = record->codeText();
  // Replies count only for the request waiting (here and below): a late reply was taken as the
  // next request's result.
  if (record->code[0] != 0 && code == "0300" && pending_ == Pending::CardNo) {
    const std::string number = record->cardNo.text();
    if (!number.empty()) {
      pending_ = Pending::None;
      if (number.size() > 8)
        didGetCardNo(number);
      else
        didGetCardNoFaield(kCardNoFailed);
      return;
    }
    didPOSStateTypeChange(1, kSwipe);
    // The reader waits for the card (0x80): the card number follows once it is swiped, so the
    // read goes on and listens again; taken as a failed status, every read ended at the prompt.
    if (record->status == 0x80) {
      ctrl().StartRec();
      return;
    }
  }
  // A reader status failure ends the request: unreported, the swipe screen waited for nothing.
  if (record->status != 0) {
    const int st = record->status;
    return fail(st == 0x0A || st == 0x0E ? kCancelled : kReadFailed);
  }
  if (code == "0280" && pending_ == Pending::ExtKsn) {
    pending_ = Pending::None;
    // The type first: reported as type 2, a reader with printer was kept as type 2 and never printed.
    if (!record->hardwareSerial.empty()) {
      const std::string hw = record->hardwareSerial.hex();
      setCurrentPosType(hw.size() >= 6 && hw.substr(4, 2) == "17" ? 3 : 2);
    }
    // An absent PSAM number fails the detection as well: unreported, it would never end.
    const std::string psam = record->psamNo.hex();
    if (psam.size() == 16)
      didGetKsn(psam);
    else
      didGetKsnFaield(kPsamLength);
    return;
  }
  if (code == "0300" && pending_ == Pending::CardNo) {
    pending_ = Pending::None;
    didGetCardNoFaield(kCardNoFailed);
    return;
  }
  if (code == "0293" && pending_ == Pending::CardData) {
    pending_ = Pending::None;
    didGetCardData_password(keypadCardData(currentPosType(), *record), std::string(kReaderPin));
    return;
  }
  // The reader's last print reply ends the job: a later refusal must not raise a second alert.
  if (code == "0B01" && pending_ == Pending::Print) pending_ = Pending::None;
}

}  // namespace lumo
