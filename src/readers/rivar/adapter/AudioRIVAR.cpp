#include "readers/rivar/adapter/AudioRIVAR.h"

#include "platform/core/Singletons.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"

namespace lumo {

using rivar::DUriredIzavorudez;

namespace {

constexpr const char* kKsnFailed = "获取失败";
constexpr const char* kCancelled = "中断，已取消";
constexpr const char* kTimedOut = "超时，请重试";
constexpr const char* kNoReader = "未检测到设备插入";
constexpr const char* kBadCardNumber = "卡号数据错误，请重试";

std::shared_ptr<AudioRIVAR>& instance() {
  static std::shared_ptr<AudioRIVAR> adapter;
  return adapter;
}

DUriredIzavorudez& controller() {
  return DUriredIzavorudez::sharedController();
}

}  // namespace

std::shared_ptr<AudioRIVAR> AudioRIVAR::sharedAudioPosInstance() {
  auto& adapter = instance();
  if (!adapter) {
    adapter = std::make_shared<AudioRIVAR>(Token{});
    platform::Singletons::registerReset("AudioRIVAR", [] { instance().reset(); });
  }
  return adapter;
}

void AudioRIVAR::registerAdapter() {
  ReaderAdapters::registerAdapter(kPosType,
                                  [] { return std::shared_ptr<AudioBaseManager>(sharedAudioPosInstance()); });
}

AudioRIVAR::AudioRIVAR(Token) : AudioBaseManager(kPosType) {
  controller().setDelegate(this);
}

AudioRIVAR::~AudioRIVAR() {
  if (DUriredIzavorudez* c = DUriredIzavorudez::existingController())
    if (c->delegate() == this) c->setDelegate(nullptr);
}

void AudioRIVAR::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  if (listener) {
    controller().setDelegate(this);
    AudioBaseManager::setListener(std::move(listener));
    return;
  }
  pending_ = Request::None;
  // Detached, the reader hands the jack over: its request ends and its audio stops while the link
  // engine is still its own, so that no resend, tone or open recorder of it is left on the line
  // of the reader picked next. Reports still queued are no longer delivered here.
  if (DUriredIzavorudez* c = DUriredIzavorudez::existingController()) {
    if (c->delegate() == this) {
      c->stopRUzoved();
      c->stopAudio();
    }
    c->setDelegate(nullptr);
  }
  AudioBaseManager::setListener(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Requests

void AudioRIVAR::getKsn() {
  DUriredIzavorudez& c = controller();
  // Fault mended: refused while a read runs, else the pending read became the serial request and the
  // running swipe's card data were reported as a serial failure, its caller never getting them.
  if (c.getRUzovedState() != rivar::RUzovedState_Idle) return;
  pending_ = Request::Ksn;
  c.getRUzovedKsn();
}

void AudioRIVAR::getCardNo() {
  DUriredIzavorudez& c = controller();
  // Refused while a read runs, before the mode changes: else a running card-data swipe would be reported
  // as a card number and its caller never get the card data.
  if (c.getRUzovedState() != rivar::RUzovedState_Idle) return;
  isGetCardNo_ = true;
  pending_ = Request::CardNo;
  c.startRUzoved_dataInHex(kCardNumberReadOrderId, "000000");
}

void AudioRIVAR::getCardData() {
  DUriredIzavorudez& c = controller();
  // Whatever ran before is over; its late reports are not this read's. A swipe still waiting is
  // stopped without a word: the listener hears only of this read, so a "中断，已取消" for the
  // replaced swipe ended this new read at once and lost the card swiped for it.
  pending_ = Request::None;
  controller().stopRUzoved();
  isGetCardNo_ = false;
  const OrderFacts order = currentOrder();
  pending_ = Request::CardData;
  c.startRUzoved_dataInHex(encodeOrderId(order.orderId), order.transLogo);
}

void AudioRIVAR::stopSwipe() {
  // The caller ends its own read and tells its screens; nothing more is reported for it.
  pending_ = Request::None;
  controller().stopRUzoved();
}

// ---------------------------------------------------------------------------------------------
// Reports

void AudioRIVAR::fail(const std::string& readText) {
  const Request request = pending_;
  pending_ = Request::None;
  switch (request) {
    case Request::Ksn:
      // Any end of a serial request is its failure (not a swipe state), or its caller would wait for ever.
      didGetKsnFaield(kKsnFailed);
      break;
    case Request::CardNo:
    case Request::CardData:
      didPOSStateTypeChange(2, readText);
      break;
    case Request::None:
      break;
  }
}

void AudioRIVAR::onGetKsnCompleted(const std::string& ksn) {
  if (pending_ != Request::Ksn) return;
  pending_ = Request::None;
  if (ksn.size() < 20) {
    didGetKsnFaield(kKsnFailed);
    return;
  }
  didGetKsn(ksn.substr(4, 16));
}

void AudioRIVAR::onWaitingForCardSwipe() {
  if (pending_ == Request::CardNo || pending_ == Request::CardData) didPOSStateTypeChange(1, "请刷卡");
}

void AudioRIVAR::onDecodeCompleted(const Value& cardData) {
  const Request request = pending_;
  if (request == Request::CardNo) {
    pending_ = Request::None;
    const std::string number = cardData.getString("maskedPAN");
    if (number.size() <= 8) {
      didGetCardNoFaield(kBadCardNumber);
      return;
    }
    didGetCardNo(number);
    return;
  }
  if (request == Request::CardData) {
    const std::string message = cardData.getString("finalMessage");
    // A record without the reader's message carries nothing the payment can use.
    if (message.empty()) return fail(decodeErrorText(3));
    pending_ = Request::None;
    didGetCardData("FF" + message);
    return;
  }
  // A card swiped while the serial was asked for: the serial request is over.
  fail(kTimedOut);
}

void AudioRIVAR::onInterrupted() {
  // The report of a stop this adapter asked for: the request running now, if any, is another one.
  if (controller().isReportingStop()) return;
  fail(kCancelled);
}

void AudioRIVAR::onTimeout() {
  fail(kTimedOut);
}

void AudioRIVAR::onDecodeError(int code) {
  fail(decodeErrorText(code));
}

void AudioRIVAR::onError(int, const std::string&) {
  fail(kTimedOut);
}

void AudioRIVAR::onNoDeviceDetected() {
  // The controller has reset and nothing waits any more: unanswered, the read would hang its screen.
  fail(kNoReader);
}

void AudioRIVAR::onDeviceUnplugged() {
  // Unplugging resets the controller and drops the read: unanswered, it would hang its screen.
  fail(kCancelled);
}

std::string AudioRIVAR::decodeErrorText(int code) {
  switch (code) {
    case 0:
      return "刷卡失败";
    case 1:
      return "CRC校验出错";
    case 2:
      return "指令出错";
    case 3:
    case 4:
    case 5:
      return "磁道解析出错";
    default:
      return "数据解析出错";
  }
}

}  // namespace lumo
