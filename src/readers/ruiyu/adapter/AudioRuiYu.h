#pragma once
// The reader adapter of reader type 5, the RuiYu audio-jack card reader: it answers the audio
// reader manager's requests (serial, card number, card data, stop) through the RuiYu library's
// SwiperCtrl and reports back through AudioBaseManager.
//
// The card data it reports is "FF" followed by the library's encrypted track record (layout in
// readers/ruiyu/SwiperCtrl.h), bound to the current order's id and transaction serial; no PIN goes
// with it (it is typed on the phone).
//
// A card-number read the busy library refuses, and a reader pulled out, report nothing: the read
// in progress ends by itself, and the reader manager ends its caller's read when the jack is
// emptied.
#include <memory>
#include <string>

#include "readers/adapter/AudioBaseManager.h"
#include "readers/ruiyu/SwiperCtrl.h"

namespace lumo {

class AudioRuiYu : public AudioBaseManager, public ruiyu::SwiperListener {
 public:
  static constexpr int kPosType = 5;
  static constexpr int kDetectTimeoutSeconds = 6;

  static std::shared_ptr<AudioRuiYu> sharedAudioPosInstance();
  // Puts the adapter in the reader-type table (the application's wiring calls it once).
  static void registerAdapter();

  ~AudioRuiYu() override;
  // Set-up, run once by the constructor: a new SwiperCtrl with this adapter as its listener and
  // the 6-s detect time-out (the reader type, 5, is the base class's).
  void initRuiYu();

  // AudioBaseManager
  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void getKsn() override;
  void getCardNo() override;
  void getCardData() override;
  void stopSwipe() override;

  // SwiperListener
  void onPlugged() override {}
  void onUnplugged() override;
  void onDetectedComplete(int status, const std::string& tsn, const std::string& battery) override;
  void onGetTrackInfoComplete(int status, const std::string& pan, const std::string& encryptTrack) override;
  void onStatusChange(int state) override;
  void onEncryptPinComplete(int, const std::string&, const std::string&) override {}
  void onInitialComplete(int) override {}
  void onGetPanComplete(int status, const std::string& pan) override;
  void onTimeout() override;

  ruiyu::SwiperCtrl& posInstance() { return *posInstance_; }

  struct Token {};
  explicit AudioRuiYu(Token);

 private:
  enum class Request { None, CardNo, CardData };
  std::unique_ptr<ruiyu::SwiperCtrl> posInstance_;
  // The read the caller still waits for: a report of a read it has ended (stop, time-out, unplug,
  // detach) would otherwise be taken as the answer to its next request.
  Request pending_ = Request::None;
};

}  // namespace lumo
