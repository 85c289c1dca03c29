#include "readers/adapter/AudioBaseManager.h"

namespace lumo {

const char* const AudioBaseManager::kCardNumberReadOrderId = "30303030303030303030303030303030";

void AudioBaseManager::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  setPosDelegate(std::move(listener));
}

void AudioBaseManager::setPosDelegate(std::shared_ptr<VKPOSDelegate> listener) {
  std::lock_guard lock(mutex_);
  posDelegate_ = listener;
}

int AudioBaseManager::currentPosType() const {
  std::lock_guard lock(mutex_);
  return currentPosType_;
}

void AudioBaseManager::setCurrentPosType(int code) {
  std::lock_guard lock(mutex_);
  currentPosType_ = code;
}

bool AudioBaseManager::isConnected() const {
  std::lock_guard lock(mutex_);
  return isConnected_;
}

void AudioBaseManager::setIsConnected(bool connected) {
  std::lock_guard lock(mutex_);
  isConnected_ = connected;
}

std::shared_ptr<VKPOSDelegate> AudioBaseManager::posDelegate() const {
  std::lock_guard lock(mutex_);
  return posDelegate_.lock();
}

void AudioBaseManager::didGetKsn(const std::string& ksn) {
  setIsConnected(true);
  // A Bluetooth adapter's connect ends with its serial: a later pick must start a new one, not join it.
  serialReported();
  if (auto d = posDelegate()) d->vkPOS_ksn(currentPosType(), ksn);
}

void AudioBaseManager::didGetKsnFaield(const std::string& message) {
  // A failed serial ends a Bluetooth adapter's connect too: a later pick starts anew, not joins it.
  serialReported();
  if (auto d = posDelegate()) d->vkPOS_ksn(0, message);
}

void AudioBaseManager::didGetCardNo(const std::string& cardNo) {
  // Checked here as well as in each adapter: a text this short is no card number, and passed on
  // the forms would take it as the card read.
  if (cardNo.size() < kMinCardNumberLength) {
    didGetCardNoFaield("获取卡号失败，请重试");
    return;
  }
  if (auto d = posDelegate()) d->vkPOS_cardNo(currentPosType(), cardNo);
}

void AudioBaseManager::didGetCardNoFaield(const std::string& message) {
  if (auto d = posDelegate()) d->vkPOS_cardNo(0, message);
}

void AudioBaseManager::didGetCardData(const std::string& cardData) {
  didGetCardData_password(cardData, std::nullopt);
}

void AudioBaseManager::didGetCardData_password(const std::string& cardData,
                                               const std::optional<std::string>& password) {
  if (auto d = posDelegate()) d->vkPOS_cardData_password(currentPosType(), cardData, password);
}

void AudioBaseManager::didGetCardDataFaield(const std::string& message) {
  if (auto d = posDelegate()) d->vkPOS_cardData_password(0, message, std::nullopt);
}

void AudioBaseManager::didPOSStateTypeChange(int state, const std::string& msg) {
  if (auto d = posDelegate()) d->vkPOS_posState_msg(currentPosType(), state, msg);
}

std::string AudioBaseManager::encodeOrderId(const std::string& orderId) {
  std::string out;
  for (unsigned char c : orderId) out += std::to_string(static_cast<int>(c) - 18);
  return out;
}

}  // namespace lumo
