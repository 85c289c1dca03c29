#pragma once
// The reader adapter of reader type 4, the audio-jack magnetic-stripe swipe reader: it answers the
// audio reader manager's requests (serial, card number, card data, stop) by driving the swipe
// reader controller, and reports back through AudioBaseManager.
//
// The card data it reports is "FF" followed by the reader's final message (format 0x61; its layout
// is at the top of readers/rivar/legacy/DUriredIzavorudez.h). The PIN is typed on the phone: none goes
// with the card data.
//
// Each request is answered once: its outcome, or one failure. Reports of a request that is over
// (stopped by the caller, replaced by a new one) are dropped, and so are the controller's reports
// about commands the adapter did not ask for.
#include <memory>
#include <string>

#include "readers/adapter/AudioBaseManager.h"
#include "readers/rivar/legacy/DUriredIzavorudezDelegate.h"

namespace lumo {

class AudioRIVAR : public AudioBaseManager, public rivar::DUriredIzavorudezDelegate {
 public:
  static constexpr int kPosType = 4;

  static std::shared_ptr<AudioRIVAR> sharedAudioPosInstance();
  // Puts the adapter in the reader-type table (the application's wiring calls it once).
  static void registerAdapter();

  ~AudioRIVAR() override;

  // AudioBaseManager
  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void getKsn() override;
  void getCardNo() override;
  void getCardData() override;
  void stopSwipe() override;

  // The running read is a card-number read.
  bool isGetCardNo() const { return isGetCardNo_; }

  // DUriredIzavorudezDelegate
  void onGetFirmwareVersionCompleted(const std::string&) override {}
  void onGetKsnCompleted(const std::string& ksn) override;
  void onGetBatteryVoltageCompleted(const std::string&) override {}
  void onWaitingForDevice() override {}
  void onWaitingForCardSwipe() override;
  void onCardSwipeDetected() override {}
  void onDecodingStart() override {}
  void onInterrupted() override;
  void onIllegalStateError() override {}
  void onTimeout() override;
  void onDecodeError(int code) override;
  void onDecodeCompleted(const Value& cardData) override;
  void onError(int code, const std::string& message) override;
  void onNoDeviceDetected() override;
  void onDeviceUnplugged() override;

  // The text shown for a decode error code.
  static std::string decodeErrorText(int code);

  struct Token {};
  explicit AudioRIVAR(Token);

 private:
  enum class Request { None, Ksn, CardNo, CardData };

  // Ends the pending request with a failure fitting its kind.
  void fail(const std::string& readText);

  Request pending_ = Request::None;
  bool isGetCardNo_ = false;
};

}  // namespace lumo
