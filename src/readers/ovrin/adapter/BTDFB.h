#pragma once
// The reader adapter of reader type 24, the Ovrin Bluetooth reader: the Bluetooth reader manager
// and its scan screen drive it; the Ovrin Bluetooth controller does the work (scan, open, serial,
// card number, card transaction with the PIN on the reader's keypad). Its card data is "FB00"
// (stripe) or "FA00" (chip), the inner block's byte count and the block built from the reply,
// upper-cased, with the password "000000" (the reader took the PIN). A reader of device kind 5
// answers with its encrypted block instead: that card data is the "FF00" string of the audio
// readers' type 1, without a PIN (the reader manager asks for it on the phone).
//
// A read (card number, card data) ends once: with the card, or with state 2 and a message (no
// reply in time, the reader's time-out, the PIN entry cancelled, a reader failure, the link lost);
// a reply that belongs to no read is not paid. The blocking open runs on the adapter's own worker
// queue; every controller report arrives on the main loop.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Dispatch.h"
#include "readers/adapter/BTBaseManager.h"
#include "readers/ovrin/OvrinCommunicationManagerBase.h"

namespace lumo {

class BTDFB : public BTBaseManager, public ovrin::CommunicationCallBack, public ovrin::DeviceSearchListener {
 public:
  static constexpr int kPosType = 24;
  static constexpr long kScanMs = 15000;
  static constexpr long kConnectMs = 15000;
  static constexpr int kCardNoSeconds = 60;
  static constexpr int kCardDataSeconds = 30;
  static constexpr const char* kSwipe = "请刷卡";
  static constexpr const char* kTimedOut = "超时，请重试";
  static constexpr const char* kCancelled = "已取消";
  static constexpr const char* kDisconnected = "设备已断开";
  static constexpr const char* kNotConnected = "设备未连接";
  static constexpr const char* kCardNoFailed = "卡号获取失败";
  static constexpr const char* kReadFailed = "刷卡失败，请重试";
  static constexpr const char* kPassword = "000000";

  static std::shared_ptr<BTDFB> sharedAudioPosInstance();
  static void registerAdapter();

  struct Token {};
  explicit BTDFB(Token);
  ~BTDFB() override;

  // AudioBaseManager / BTBaseManager
  bool isConnected() const override;
  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void scanNewDevices() override;
  void getKsn() override { getKsn_(); }
  void getCardNo() override;
  void getCardData() override;
  void stopSwipe() override;
  void posPaySucceed(bool succeeded, const std::string& msg) override { paySucceed_(succeeded, msg); }
  void connectBT_Peripheral(const BTFoundDeviceRef& device) override;
  bool canConnect(const BTFoundDeviceRef& device, std::string* why) const override;
  void connectBT_UUID(const std::string&) override {}
  void posDidConnect() override;
  void posConnectCancel() override;

  // CommunicationCallBack
  void onWaitingForCardSwipe() override;
  void EmvOperationWaitiing() override {}
  void onICResponse(int, const std::string&, const std::string&) override {}
  void onLoadParam(const std::string&) override {}
  void onDeviceKind(int) override {}
  void dataArrive(const ovrin::ParsedReply* record, int status) override;
  void onTimeout() override;
  void onError(int code, const std::string& message) override;
  void closeOk() override {}
  void onGetKsnCompleted(const std::string&) override {}
  void onGetKsnAndVersionCompleted(const std::vector<std::string>&) override {}
  // A reader of kind 5 answers the card transaction with its encrypted block: the card data is
  // the type 1 string of the audio readers and the PIN is typed on the phone.
  void onDecodeCompleted(const ovrin::CardReadResult& result) override;
  // DeviceSearchListener
  void discoverOneDevice(const platform::ble::PeripheralRef& peripheral) override;
  void discoverComplete() override {}

  // The instance side of the class operations above.
  void getCardNo_() { getCardNo(); }
  void getCardData_() { getCardData(); }
  void stopSwipe_() { stopSwipe(); }
  void stopScan_() { cmManager().stopSearching(); }
  // Ends any scan and searches for 15 s, this adapter hearing each reader found.
  void scanDevice_();
  // The blocking open of a scanned reader (up to 15 s), run on the adapter's worker queue; an open
  // link is handed to the main loop.
  void startConnect(const platform::ble::PeripheralRef& peripheral, uint64_t number);
  void paySucceed_(bool, const std::string&) {}  // no payment result goes to this reader
  // Reads the current order and starts the card transaction (02 A0) with it.
  void startGetCardData();
  // Ends the scan, closes the link and reports "设备已断开" as a failed serial read.
  void disConnect_();

  // Bytes as lower-case hexadecimal text (nothing for a count of 0 or less); each character's code
  // as two upper-case hexadecimal digits.
  static std::string HexValue(const uint8_t* bytes, int len);
  static std::string stringToHexString(const std::string& text);

  // The card-data string of a 02 A0 reply; nullopt for an encrypted track under 28 bytes, or chip
  // data or an encrypted card number under 4.
  static std::optional<std::string> cardData(const ovrin::ParsedReply& record);

 protected:
  void getKsn_() override;
  // The open under way (or the link it brought, not yet identified) closed; its outcome, when the
  // blocking open returns, reports nothing.
  void withdrawConnect() override;

 private:
  enum class Pending { None, Ksn, CardNo, CardData };
  bool reading() const { return pending_ == Pending::CardNo || pending_ == Pending::CardData; }
  // Ends the running read with state 2 and `message` (a serial request with a failed serial).
  void fail(const std::string& message);
  // Creation: reader type 24, the controller's callback object, its debug output off.
  void initBTDFB();
  // The shared Bluetooth reader controller.
  ovrin::OvrinCommunicationManagerBase& cmManager();

  // The request in flight (main loop): judged by command code alone, a late or unasked reply would
  // end another read or pay a card no screen asked for.
  Pending pending_ = Pending::None;
  [[maybe_unused]] ovrin::Bytes myRandom;  // declared for a random number; never used
  [[maybe_unused]] int myRandomLen = 0;
  // Counts the opens asked for and withdrawn: an open's late outcome finds another number.
  std::atomic<uint64_t> connectNumber_{0};
  platform::SerialQueue worker_{"ovrin.bt.adapter"};
};

}  // namespace lumo
