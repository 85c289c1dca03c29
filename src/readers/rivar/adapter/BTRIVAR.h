#pragma once
// The reader adapters of the integrated RIVAR readers on Bluetooth LE: BTRIVAR (reader type 21,
// the PIN-pad readers named "M360" or "M361") and BTM188 (type 22, "M188"). The Bluetooth reader
// manager and its scan screen drive them; they drive the keypad facade of the integrated
// controller and report through BTBaseManager.
//
// BTRIVAR puts the amount on the reader first (the user confirms it there; a balance enquiry
// skips it), and the PIN is typed on the reader's keypad: its card data goes with the placeholder
// "000000", never a PIN:
//   stripe: "FB" + the block of the card check (tag CB);  chip: "FA" + tag DF41 of the
//   online-process request (from inside tag 70 when there).
// BTM188 checks the card at once and sends the amount when the reader asks for it; it answers
// the reader's PIN request with "000000" and its card data has no PIN (typed on the phone):
//   stripe: "FF" + the block (tag CB);  chip: "FC" + tag CB of the online-process request.
// After a chip card the server's answer goes back to the card ("8A023030", or "8A023035" on a
// decline); after a stripe card nothing is sent.
//
// A read (serial, card number, card data) ends exactly once: with its result, or with one failure
// of its kind for every reader outcome that ends it (errors, results without a row of their own,
// a lost link). Once the card data is reported, later reader results neither end nor misreport
// the payment. A stop withdraws a pending card-check retry and cancels the amount on the reader,
// then, once that cancel is answered, the card check, so that the reader is left idle.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "readers/adapter/BTBaseManager.h"
#include "readers/rivar/facade/DiviRodControllerDelegate.h"

namespace lumo {

namespace rivar {
class DiviRodController;
}
namespace platform {
class AlertView;
}

class BTRIVAR : public BTBaseManager, public rivar::DiviRodControllerDelegate {
 public:
  using Value = platform::Value;
  static constexpr int kPosType = 21;
  static constexpr int kScanSeconds = 120;
  static constexpr int kConnectSeconds = 120;
  static constexpr int kCardCheckSeconds = 30;
  static constexpr int kEmvStepSeconds = 120;
  static constexpr int kYuanGlyph = 35;
  static constexpr double kRetryDelay = 0.8;
  static constexpr double kFinalConfirmDelay = 0.3;
  static constexpr double kSerialRetryDelay = 1.0;
  // How often a serial request is asked again while the reader on its link is not ready.
  static constexpr int kSerialRetries = 10;
  // The connect owner's bounds (see connectBoundSeconds).
  static constexpr double kConnectBoundMarginSeconds = 5;
  static constexpr double kIdentifyBoundSeconds = 30;
  // How often, and how many times, a withdrawn link found still up is closed again.
  static constexpr double kWithdrawCheckSeconds = 1.0;
  static constexpr int kWithdrawTries = 3;
  // How often and how long a stop waits for its first cancel to go out (1 s) and to be answered
  // (10 s in all; the controller gives up on an unanswered command before). The polls are short:
  // a reader that refuses the first cancel at once (nothing to withdraw) answers within a few
  // milliseconds, and a poll that misses that answer would hold the card-check cancel back for the
  // whole second.
  static constexpr double kCancelPollSeconds = 0.01;
  static constexpr int kCancelSendPolls = 100;
  static constexpr int kCancelPolls = 1000;
  static constexpr const char* kSerialFailed = "获取失败";
  static constexpr const char* kDisconnected = "设备已断开";
  static constexpr const char* kNotConnected = "设备未连接";
  static constexpr const char* kConnected = "连接成功";
  static constexpr const char* kScanTimedOut = "搜索超时";
  static constexpr const char* kBluetoothOff = "请开启蓝牙开关";
  static constexpr const char* kCardNumberFailed = "获取卡号失败，请重试";
  static constexpr const char* kTimeoutText = "超时，请重试";
  static constexpr const char* kNoAnswer = "设备无应答";
  static constexpr const char* kCancelledText = "已取消";
  static constexpr const char* kTerminated = "数据处理已终止";
  static constexpr const char* kCardRemoved = "IC卡已移除";
  static constexpr const char* kPinFormat = "密码格式错";
  static constexpr const char* kWrongPin = "密码错";
  static constexpr const char* kBusyRetry = "设备繁忙，请稍后重试";
  static constexpr const char* kReadFailed = "刷卡失败,请重试！";
  static constexpr const char* kTransferFailed = "数据传输错误，请重试";
  static constexpr const char* kWaitingForCard = "请刷卡";
  static constexpr const char* kRetryButton = "确认重试";
  static const std::string kNoChipText;

  static std::shared_ptr<BTRIVAR> sharedAudioPosInstance();
  // The link's closing, not yet reported, is the doing of one of the two adapters (they share the
  // controller and its one link): a link being withdrawn is no reader, whichever adapter asks
  // (main thread).
  static bool& linkWithdrawn();
  // The facade the two adapters drive (a test's own); null: the process-wide one.
  static void useFacade(rivar::DiviRodController* facade);

  struct Token {};
  explicit BTRIVAR(Token);
  ~BTRIVAR() override;

  // AudioBaseManager / BTBaseManager
  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void scanNewDevices() override;
  void connectBT_Peripheral(const BTFoundDeviceRef& device) override;
  bool canConnect(const BTFoundDeviceRef& device, std::string* why) const override;
  void connectBT_UUID(const std::string& uuid) override;
  void getKsn() override;
  void getCardNo() override;
  void getCardData() override;
  void stopSwipe() override;
  void posPaySucceed(bool succeeded, const std::string& msg) override;
  void print(const std::vector<std::string>&, int) override {}
  void posDidConnect() override;
  void posConnectCancel() override;

  bool isGetCardNo() const { return isGetCardNo_; }
  bool isIC() const { return isIC_; }

  // DiviRodControllerDelegate
  void onDiviRodBTv4DeviceListRefresh(const Value& identifiers) override;
  void onDiviRodBTv4Connected(const std::string& identifier) override;
  void onDiviRodBTv4ScanTimeout() override;
  // The picked reader did not connect within the connect time-out: the serial request ends.
  void onDiviRodBTv4ConnectTimeout() override;
  void onDiviRodRequestEnableBluetoothInSettings() override;
  void onDiviRodBTv4Disconnected() override;
  void onDiviRodReturnDeviceInfo(const Value& info) override;
  void onDiviRodReturnMagStripeCardNumber(int result, const std::string& cardNumber) override;
  void onDiviRodReturnEmvCardNumber(const std::string& cardNumber) override;
  void onDiviRodRequestSetAmount() override;
  void onDiviRodReturnAmountConfirmResult(bool confirmed) override;
  void onDiviRodReturnCheckCardResult(int result, const Value& cardDataDict) override;
  void onDiviRodReturnCancelCheckCardResult(bool ok) override;
  void onDiviRodWaitingForCard(int cardWaitMode) override;
  // The reader waits for a card, no mode given: "请刷卡" (both readers).
  void onDiviRodWaitingForCard();
  void onDiviRodRequestSelectApplication(const Value& applications) override;
  void onDiviRodRequestPinEntry() override;
  void onDiviRodReturnPinEntryResult_epb_ksn(int result, const std::string& epb,
                                             const std::string& ksn) override;
  void onDiviRodRequestFinalConfirm() override;
  void onDiviRodRequestOnlineProcess(const std::string& tlv) override;
  void onDiviRodReturnTransactionResult(int result, const Value& data) override;
  void onDiviRodBatteryLow(int batteryStatus) override;
  void onDiviRodError(int errorType, const std::string& errorMessage) override;

 protected:
  // What sets the two readers apart.
  struct Model {
    int posType;
    std::vector<std::string> scanNames;
    bool amountFirst;          // the amount is put on the reader before the card check
    const char* stripePrefix;  // "FB" or "FF"
    const char* chipPrefix;    // "FA" or "FC"
    const char* chipTag;       // "DF41" (inside tag 70) or "finalMessage" (tag CB of the request)
    bool keypadPin;            // the reader took the PIN: "000000" goes with the card data
    bool answersPinRequest;    // the reader's PIN request is answered with "000000"
    bool readerTime;           // the EMV start carries the PIN time-out, card mode and time
    bool everyWaitMode;        // every waiting mode shows "请刷卡" (else modes 0 and 3)
    bool busyOn20;             // error 20 is told and the read goes on (else it ends the read)
  };
  BTRIVAR(const Model& model, int);
  void getKsn_() override;
  // The serial request waiting on the connect is void, and the reader's connect or its link
  // (not yet identified) withdrawn: the controller is left with no reader.
  void withdrawConnect() override;
  // From the pick, the connect time-out and a little; from the link, the start-up exchange and
  // the serial's retries with room to spare.
  double connectBoundSeconds(BTConnectOwner::Phase phase) const override;
  rivar::DiviRodController& facade();

 private:
  enum class Read { None, Ksn, CardNo, CardData };
  bool cardRead() const { return read_ == Read::CardNo || read_ == Read::CardData; }
  // A reader is connected on the radio.
  bool linkUp();
  // Takes the shared controller out of audio mode before the radio is used.
  void leaveAudio();
  void begin(Read kind);
  // The picked reader did not connect: the serial request ends with the connect's failure.
  void endConnect();
  // Gives up the link (or the pending connect) of a reader that has not given its serial: the
  // adapter and the controller are left as with no reader connected.
  void withdrawLink();
  // Closes the withdrawn link again while it stays up (at most `triesLeft` more times).
  void closeWithdrawnLink(int triesLeft);
  // The serial request itself (a retry keeps its count).
  void askSerial();
  // The serial asked of the reader on the link, or the scan screen offered when there is none.
  void askSerialOnLink();

  // The serial asked again once the controller is free (at most kSerialRetries times).
  void retrySerialWhenFree();
  void endWithState(const std::string& message);
  void reportCardNumber(const std::string& number);
  void putAmount();
  void startGetCardData();
  // The card check again (the retries after an unread chip or a bad swipe): the same request.
  void checkCard();
  void startEmv();
  // Sends the card-check cancel once the first cancel went out and was answered (`sent`: the
  // controller was seen waiting for its answer).
  void sendSecondCancel(uint64_t generation, bool sent, int pollsLeft);

  Model model_;
  Read read_ = Read::None;
  bool isGetCardNo_ = false;
  bool isIC_ = false;
  bool connecting_ = false;  // a picked reader is being connected (until it is, or that fails)
  uint64_t connectAsk_ = 0;  // counts connects asked: one waiting for a withdrawn link is the last
  bool emvRunning_ = false;  // this read's EMV transaction was started (its results are this read's)
  int serialRetries_ = 0;
  uint64_t generation_ = 0;
  int stopCancels_ = 0;  // card-check cancels a stop sent, not yet answered
  std::shared_ptr<platform::AlertView> retryAlert_;
};

class BTM188 : public BTRIVAR {
 public:
  static constexpr int kPosType = 22;
  static std::shared_ptr<BTM188> sharedAudioPosInstance();
  explicit BTM188(Token);
};

}  // namespace lumo
