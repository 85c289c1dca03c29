#pragma once
// The reader adapter of reader type 6, the chip-and-stripe reader on the audio jack (the default
// reader). It drives the audio-jack facade of the integrated controller and reports through
// AudioBaseManager:
//   stripe card: "FF" + the reader's block (tag CB), no PIN (the manager asks for it on the phone);
//   chip card:   "FC" + the block of the online-process request (from inside tag 70 when there),
//                with the PIN typed on the phone's PIN screen during the transaction.
// The order id goes to the reader in the reader encoding, the transaction serial as the random
// number; the server's answer goes back to the card as "8A023030" or "8A023035".
//
// A read (serial, card number, card data) ends exactly once: with its result, or with one failure
// of its kind (a serial failure, a card-number failure, a card-data failure or state 2 and a
// message) for every reader outcome that ends it, errors, unplugging and results without a row of
// their own included. Once the card data is reported the read is over: later reader results
// (a termination, a time-out while the user signs) neither end nor dismiss the payment, which the
// server decides; the online result still goes to the card. A new card read waits (a few seconds
// at most) until the reader has ended its last chip transaction, so that its closing result does
// not cross the new card check on the line.
//
// Stopping a read cancels it on the reader too, which is left idle.
//
// The PIN typed on the phone is kept only until it is reported with the card data, and wiped then
// or when the read is abandoned. Nothing of the card, the PIN or the key serial is logged.
#include <cstdint>
#include <memory>
#include <string>

#include "readers/adapter/AudioBaseManager.h"
#include "readers/rivar/facade/ZedAveriControllerDelegate.h"

namespace lumo {

namespace rivar {
class ZedAveriController;
}

class AudioRIVARIC : public AudioBaseManager, public rivar::ZedAveriControllerDelegate {
 public:
  using Value = platform::Value;
  static constexpr int kPosType = 6;
  static constexpr int kCardCheckSeconds = 15;
  static constexpr int kEmvStepSeconds = 30;
  static constexpr int kPinEntrySeconds = 120;
  static constexpr double kFinalConfirmDelay = 0.3;
  static constexpr const char* kSerialFailed = "获取失败";
  static constexpr const char* kNoReaderText = "未检测到设备插入";
  static constexpr const char* kCardNumberFailed = "卡号数据错误，请重试";
  static constexpr const char* kTimeoutText = "超时，请重试";
  static constexpr const char* kNoAnswer = "设备无应答";
  static constexpr const char* kTerminated = "数据处理已终止";
  static constexpr const char* kCancelledText = "已取消";
  static constexpr const char* kSwipeFailed = "刷卡失败,请重试！";
  static constexpr const char* kTransferFailed = "数据传输错误，请重试";
  static constexpr const char* kReaderBusy = "设备繁忙，请稍后重试";
  static constexpr const char* kUnplugged = "设备已断开";
  static constexpr const char* kCardRemoved = "IC卡已移除";
  static constexpr const char* kWaitingForCard = "请刷卡";
  // The text of a card with no readable chip (two lines).
  static const std::string kNoChipText;

  static std::shared_ptr<AudioRIVARIC> sharedAudioPosInstance();
  // The facade the adapter drives (a test's own); null: the process-wide one. Set before the
  // shared adapter is made.
  static void useFacade(rivar::ZedAveriController* facade);

  struct Token {};
  explicit AudioRIVARIC(Token);
  ~AudioRIVARIC() override;

  // AudioBaseManager
  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void getKsn() override;
  void getCardNo() override;
  void getCardData() override;
  void stopSwipe() override;
  void posPaySucceed(bool succeeded, const std::string& msg) override;

  bool isGetCardNo() const { return isGetCardNo_; }
  // The PIN screen opened for the running chip transaction (none when closed).
  const std::shared_ptr<PasswordInputViewController>& pinScreen() const { return pinScreen_; }
  // A PIN typed on the phone and not yet reported.
  bool holdsPin() const { return !psdStr_.empty(); }

  // ZedAveriControllerDelegate
  void onReturnKsn(const Value& ksn) override;
  void onBatteryLow(int batteryStatus) override;
  void onWaitingForCard() override;
  void onReturnCheckCardResult(int result, const Value& cardDataDict) override;
  void onReturnTransactionResult(int result, const Value& data) override;
  void onRequestSelectApplication(const Value& applications) override;
  void onRequestPinEntry() override;
  void onRequestSetAmount() override;
  void onRequestOnlineProcess(const std::string& tlv) override;
  void onRequestFinalConfirm() override;
  void onError(int errorType, const std::string& errorMessage) override;
  void onReturnEmvCardNumber(const std::string& cardNumber) override;
  void onNoDeviceDetected() override;
  void onDeviceUnplugged() override;

 private:
  enum class Read { None, Ksn, CardNo, CardData };
  bool cardRead() const { return read_ == Read::CardNo || read_ == Read::CardData; }
  rivar::ZedAveriController& facade();
  // Starts a read of `kind`; whatever ran before ends without a report.
  void begin(Read kind);
  // Ends the running read: a serial failure, or state 2 with `message`.
  void endWithState(const std::string& message);
  // Ends the running read: a serial, card-number or card-data failure with `message`.
  void endWithFailure(const std::string& message);
  void reportCardNumber(const std::string& number);
  void startEmv();
  // Sends this card-data read's card check once the reader and the controller are free.
  void sendCardCheck();
  // Wipes the held PIN and closes the PIN screen without an answer.
  void abandonPin();

  Read read_ = Read::None;
  bool isGetCardNo_ = false;
  bool audioStarted_ = false;  // the controller listens on the jack for this adapter
  bool emvRunning_ = false;  // this read's EMV transaction was started (its results are this read's)
  bool cardCheckSent_ = false;  // this read's card check went to the reader
  bool cardCheckAnswered_ = false;    // the reader answered it (waits for a card, or its result)
  bool cardCheckResent_ = false;      // sent again once (see onReturnTransactionResult)
  bool readerInTransaction_ = false;  // a chip transaction was started and the reader has not ended it
  std::string psdStr_;
  std::shared_ptr<PasswordInputViewController> pinScreen_;
  uint64_t generation_ = 0;  // a new read or a stop makes older callbacks stale
};

}  // namespace lumo
