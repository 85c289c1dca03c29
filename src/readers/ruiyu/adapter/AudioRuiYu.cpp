#include "readers/ruiyu/adapter/AudioRuiYu.h"

#include "platform/core/Bundle.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/sys/UsageStatistics.h"
#include "readers/adapter/ReaderAdapters.h"

namespace lumo {

namespace {

constexpr const char* kRuiYuKsnFailed = "设备号获取失败";
constexpr const char* kRuiYuReadFailed = "刷卡失败，请重试！";
constexpr const char* kRuiYuCancelled = "取消刷卡成功！";
constexpr const char* kRuiYuBadNumber = "卡号数据错误，请重试";
constexpr const char* kRuiYuNumberFailed = "卡号获取失败，请重试";
constexpr const char* kRuiYuTimedOut = "超时，请重试";
constexpr const char* kRuiYuNotIdle = "设备启动失败";
constexpr const char* kRuiYuSwipe = "请刷卡";
constexpr double kConnectDelaySeconds = 0.1;

std::shared_ptr<AudioRuiYu>& ruiYuInstance() {
  static std::shared_ptr<AudioRuiYu> adapter;
  return adapter;
}

}  // namespace

std::shared_ptr<AudioRuiYu> AudioRuiYu::sharedAudioPosInstance() {
  auto& adapter = ruiYuInstance();
  if (!adapter) {
    adapter = std::make_shared<AudioRuiYu>(Token{});
    platform::Singletons::registerReset("AudioRuiYu", [] { ruiYuInstance().reset(); });
  }
  return adapter;
}

void AudioRuiYu::registerAdapter() {
  ReaderAdapters::registerAdapter(kPosType,
                                  [] { return std::shared_ptr<AudioBaseManager>(sharedAudioPosInstance()); });
}

AudioRuiYu::AudioRuiYu(Token) : AudioBaseManager(kPosType) {
  initRuiYu();
}

void AudioRuiYu::initRuiYu() {
  posInstance_ = std::make_unique<ruiyu::SwiperCtrl>();
  posInstance_->setSwiperCtrlListener(this);
  posInstance_->setDetectTimeout(kDetectTimeoutSeconds);
}

AudioRuiYu::~AudioRuiYu() {
  // A connection still waiting to start would run on the adapter after it has gone.
  platform::RunLoop::main().cancel(this);
  posInstance_.reset();
}

void AudioRuiYu::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  const bool attach = static_cast<bool>(listener);
  if (!attach) {
    // Detached, the library lets go of the jack at once and in silence: the manager asks the
    // reader picked next right after, and whatever the library still played (a cancel frame, a
    // boot request resent, an adaption try) would garble that request. A connection still
    // waiting to start would take the jack as well.
    platform::RunLoop::main().cancel(this, "startConn");
    pending_ = Request::None;
    posInstance_->releaseLine();
    posInstance_->setSwiperCtrlListener(nullptr);
  } else {
    posInstance_->setSwiperCtrlListener(this);
  }
  AudioBaseManager::setListener(std::move(listener));
}

void AudioRuiYu::getKsn() {
  platform::RunLoop::main().postDelayed(
      platform::seconds(kConnectDelaySeconds), [this] { posInstance_->startConn(); }, this, "startConn");
}

void AudioRuiYu::getCardNo() {
  // A library that is not idle refuses the read and nothing is reported: the read it is busy
  // with ends by itself (its report or its card-read timer), and a pulled-out reader ends the
  // caller's read in the reader manager. The caller's screen stays as it was, free to ask again.
  if (posInstance_->getPan() != 0) return;
  pending_ = Request::CardNo;
}

void AudioRuiYu::getCardData() {
  // One event per payment read, before the library is asked; its label is "60_" and the display
  // name, the channel text the service was started with.
  platform::UsageStatistics::shared().logEvent("ruiyu", "60_" + platform::Bundle::displayName());
  const OrderFacts order = currentOrder();
  if (posInstance_->startSwipe(order.orderId, order.transLogo) != 0) {
    didGetCardDataFaield(kRuiYuNotIdle);
    return;
  }
  pending_ = Request::CardData;
}

void AudioRuiYu::stopSwipe() {
  // The caller ends its own read and tells its screens; nothing more is reported for it.
  pending_ = Request::None;
  posInstance_->stop();
}

void AudioRuiYu::onDetectedComplete(int status, const std::string& tsn, const std::string&) {
  if (status == 0)
    didGetKsn(tsn);
  else
    didGetKsnFaield(kRuiYuKsnFailed);
}

void AudioRuiYu::onGetTrackInfoComplete(int status, const std::string&, const std::string& encryptTrack) {
  // Only the read the caller still waits for is reported: card data arriving after a stop, a
  // time-out or an unplug would start a charge for a read the caller has already ended.
  if (pending_ != Request::CardData) return;
  pending_ = Request::None;
  if (status == 0)
    didGetCardData("FF" + encryptTrack);
  else
    didGetCardDataFaield(status == 1 ? kRuiYuCancelled : kRuiYuReadFailed);
}

void AudioRuiYu::onGetPanComplete(int status, const std::string& pan) {
  // Only the number read the caller still waits for is reported: one arriving after a stop, a
  // time-out or an unplug would be taken as the answer to the caller's next request.
  if (pending_ != Request::CardNo) return;
  pending_ = Request::None;
  if (status == 0 && pan.size() >= kMinCardNumberLength)
    didGetCardNo(pan);
  else if (status == 0)
    didGetCardNoFaield(kRuiYuBadNumber);
  else
    didGetCardNoFaield(status == 1 ? kRuiYuCancelled : kRuiYuNumberFailed);
}

void AudioRuiYu::onStatusChange(int state) {
  if (state == ruiyu::SwiperCtrl::kStateBusy) didPOSStateTypeChange(1, kRuiYuSwipe);
}

void AudioRuiYu::onTimeout() {
  // The library's card-read timer ended the read: card data arriving after it would start a charge
  // for a read the caller has already ended.
  pending_ = Request::None;
  didPOSStateTypeChange(2, kRuiYuTimedOut);
}

void AudioRuiYu::onUnplugged() {
  // Nothing is reported: the reader manager hears the jack emptied itself, ends the read it
  // waits for and forgets the reader. The library has dropped the read (and its timer), so what
  // was asked is over here too.
  pending_ = Request::None;
}

}  // namespace lumo
