#pragma once
// The reader adapter of the Ovrin audio-jack readers: reader type 1 (reads the card and sends its
// encrypted track block; the PIN is typed on the phone), type 2 (takes the amount and the PIN on
// its own keypad and sends its card-data block) and type 3 (type 2 with a receipt printer). It
// drives the Ovrin audio controller `vcom` and reports through AudioBaseManager.
//
// Card data: type 1 "FF00", the inner block's byte count (4 hex digits) and the inner block
// ("0018", encrypted block length - 24, "0412", card number length, then the encrypted block,
// random, KSN, card number and expiry as character codes, MAC); types 2 and 3 "FE00"/"FD00" and
// the reply from its length field on, with the placeholder PIN "000000" (the reader took the PIN).
//
// The reader type is settled from the hardware serial before the serial is reported, and every
// reader failure ends the running read once (state 2 with its message, or a failed serial read).
// The headset pulled out is not a reader failure: the reader manager hears it from the jack and
// cancels the read ("已取消"), so the controller's "耳机未插入" is not reported.
#include <memory>
#include <string>
#include <vector>

#include "readers/adapter/AudioBaseManager.h"
#include "readers/ovrin/vcom.h"

namespace lumo {

class AudioOvrin : public AudioBaseManager, public ovrin::RUzovedStateChangedListener {
 public:
  static constexpr const char* kSwipe = "请刷卡";
  static constexpr const char* kTimedOut = "超时，请重试";
  static constexpr const char* kBadData = "数据格式错误";
  static constexpr const char* kPsamFailed = "获取PSAM卡号失败";
  static constexpr const char* kPsamLength = "psam卡号获取失败";
  static constexpr const char* kCardNoFailed = "卡号获取失败";
  static constexpr const char* kCancelled = "已取消";
  static constexpr const char* kReadFailed = "刷卡失败，请重试";
  static constexpr const char* kPrintFailed = "打印机出错，无法打印";
  static constexpr const char* kReaderPin = "000000";

  static std::shared_ptr<AudioOvrin> sharedAudioPosInstance();
  // Puts the adapter in the reader-type table under codes 1, 2 and 3.
  static void registerAdapter();

  ~AudioOvrin() override;

  // AudioBaseManager
  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void getKsn() override { getKsn_(); }
  void getExtKsn() override { getExtKsn_(); }
  void getCardNo() override { getCardNo_(); }
  void getCardData() override { getCardData_(); }
  void stopSwipe() override { stopSwipe_(); }
  // The instance operations the class operations above run.
  void getKsn_();
  void getExtKsn_();
  void getCardNo_();
  void getCardData_();
  void stopSwipe_();
  void print(const std::vector<std::string>& lines, int pCnt) override;
  // The current read is a card-number read (true) or a card-data read (false).
  bool isGetCardNo() const { return isGetCardNo_; }

  // RUzovedStateChangedListener
  void onDevicePlugged() override {}
  void onDeviceUnPlugged() override {}
  void onWaitingForDevice() override {}
  void onNoDeviceDetected() override {}
  void onWaitingForCardSwipe() override;
  void onWaitingForCardSwipeForZiVira() override;
  void secondReturnDataFromZiVira() override {}
  void onCardSwipeDetected() override {}
  void onDecodingStart() override {}
  void onICcardInput() override {}
  void onError(int code, const std::string& message) override;
  void onDeviceReady() override {}
  void onInterrupted() override {}
  void onTimeout() override;
  void onGetKsnCompleted(const std::string& ksn) override;
  void onGetKsnAndVersionCompleted(const std::vector<std::string>&) override {}
  void onDecodeCompleted(const ovrin::CardReadResult& result) override;
  void onDecodeDrror(const std::string&) override {}
  void dataArrive(const ovrin::ParsedReply* record, int status) override;
  void onMicInOut(int) override {}
  void EmvOperationWaitiing() override {}
  void onDeviceKind(int) override {}
  void onLoadParam(const std::string&) override {}
  void onICResponse(int, const std::string&, const std::string&) override {}

  // Each character's code as two upper-case hexadecimal digits.
  static std::string stringToHexString(const std::string& text);
  // The bytes as lower-case hexadecimal text (the controller's HexValue).
  static std::string bin2hex(const uint8_t* bytes, size_t len) { return ovrin::vcom::HexValue(bytes, len); }
  // Hexadecimal digit pairs (either case) to at most maxBytes bytes; a character that is not a
  // hexadecimal digit keeps its nibble at the value of the same nibble of the pair before.
  static ovrin::Bytes hexTextToBytes(const std::string& text, size_t maxBytes);
  // The type 1 card-data string; nullopt for an encrypted block under 24 bytes.
  static std::optional<std::string> type1CardData(const ovrin::CardReadResult& r);
  // The type 2/3 card-data string of a 02 93 reply.
  static std::string keypadCardData(int posType, const ovrin::ParsedReply& record);

  struct Token {};
  explicit AudioOvrin(Token);

 private:
  // The request the reader manager waits for. A reply reaches it only while its request runs:
  // one arriving after that request ended (stopped, timed out, failed) was reported to whatever
  // the manager asked next, as that request's result.
  enum class Pending { None, Ksn, ExtKsn, CardNo, CardData, Print };
  bool reading() const { return pending_ == Pending::CardNo || pending_ == Pending::CardData; }
  // Ends the running request once with `message`.
  void fail(const std::string& message);
  void printFailed();
  // After a request was handed to the controller (its result `sent`): recording starts, or a
  // request refused for want of a headset ends.
  void started(int sent);
  Pending pending_ = Pending::None;
  bool isGetCardNo_ = false;
};

}  // namespace lumo
