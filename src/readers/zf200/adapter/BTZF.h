#pragma once
// The reader adapter of reader type 23, the ZF200 Bluetooth reader: the Bluetooth reader manager
// and its scan screen drive it; the ZF200 driver (MposMain) does the work: scan, connect, the
// reader's initialisation and EMV parameters, its PSAM serial, card-number and card reads with the
// PIN on the reader's keypad, the payment result shown on the reader. The card data is the
// driver's "FA00"/"FB00" string, with the password "000000" (the PIN block travels inside it).
//
// Threads: the driver's commands block until the reader answers, so they all run on the adapter's
// own worker queue, in the order asked for (a cancel never overtakes the read it stops); every
// report hops to the main loop before it reaches the screens. Whether the connected reader has
// been initialised is one atomic flag, tested and set in one step.
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Dispatch.h"
#include "readers/adapter/BTBaseManager.h"
#include "readers/zf200/MposMain.h"

namespace lumo {

class BTZF : public BTBaseManager, public zf200::MposMainListener {
 public:
  static constexpr int kPosType = 23;
  static constexpr const char* kPassword = "000000";
  // The driver's initialisation of a newly connected reader.
  static constexpr const char* kTerminalName = "E2561046779752638587";
  static constexpr const char* kMerchantId = "1279148396208030";
  static constexpr const char* kMerchantName = "welcome";
  static constexpr int kEchoTimeOut = 1;
  static constexpr int kSerialAttempts = 3;
  static constexpr double kScanDelaySeconds = 0.5;
  static constexpr double kInitDelaySeconds = 1.0;
  // The reader's radio has no connect time-out of its own: a picked reader whose link is not up
  // within this time is reported failed.
  static constexpr double kConnectSeconds = 15.0;
  static constexpr const char* kPaidText = "交易成功，请按确认键返回";
  static constexpr const char* kNotPaidText = "交易失败";
  static constexpr const char* kUpdatePath = "/zf200/update.html";

  static std::shared_ptr<BTZF> sharedAudioPosInstance();
  static void registerAdapter();

  struct Token {};
  explicit BTZF(Token);
  ~BTZF() override;

  // Clears `btConnected`, then sets the listener reports go to.
  void setPosDelegate_(std::shared_ptr<VKPOSDelegate> listener);

  // AudioBaseManager / BTBaseManager
  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void scanNewDevices() override;
  void getKsn() override { getKsn_(); }
  void getCardNo() override { getCardNo_(); }
  void getCardData() override { getCardData_(); }
  void stopSwipe() override { stopSwipe_(); }
  void posPaySucceed(bool succeeded, const std::string& msg) override { paySucceed_(succeeded, msg); }
  void connectBT_Peripheral(const BTFoundDeviceRef& device) override;
  bool canConnect(const BTFoundDeviceRef& device, std::string* why) const override;
  void connectBT_UUID(const std::string&) override {}
  void print(const std::vector<std::string>&, int) override {}
  void posDidConnect() override;
  void posConnectCancel() override;

  // MposMainListener
  void onDeviceConnected() override;
  void onDeviceDisConnected() override;
  void onFindDevice(const zf200::PeripheralRef& peripheral) override;
  void onFinishFindDevice() override {}
  void onRqenvError(int code, const std::string& message) override;
  void onGetTrackData(const std::string& cardData, const std::string& cardNo) override;
  void onBackCardNo(const std::string& cardNo) override;
  void onTransStatusChange(int) override {}
  void onInitDeviceComplate(bool) override {}
  void onBackCancelFLot() override;

  // Whether the connected reader finished its initialisation.
  bool btConnected() const { return btConnected_.load(); }
  // The amount text of an order amount in fen ("0.01" for 1).
  static std::string amountText(int64_t fen);
  // The driver's transaction type for an order type (2, a balance enquiry: 4; otherwise a sale, 2).
  static int transTypeFor(uint32_t orderType) { return orderType == 2 ? 4 : 2; }
  // The firmware-update page under the deployment's reader update site; empty when the site is
  // not an http or https address.
  static std::string updatePage(const std::string& site);

 protected:
  void getKsn_() override;
  // The connect (or its link, not yet identified) withdrawn from the radio, its closing not acted
  // on; its initialisation and serial answer, put off or running, report nothing.
  void withdrawConnect() override;

 private:
  // Makes the adapter the driver's listener and clears `btConnected` (the reader type is the base's).
  void initBLrivarIC();
  void initMyDevice();
  void waitForCard();
  // The steps the class operations run: the scan start, the card number, the card data of the
  // current order, the end of a card wait, the payment result shown on the reader.
  void scanDevice_();
  void getCardNo_();
  void getCardData_() { startGetCardData(); }
  void startGetCardData();
  void stopSwipe_();
  void paySucceed_(bool succeeded, const std::string& msg);
  void stopScan_();
  void disConnect_();
  void offerFirmwareUpdate();
  // Runs `work` on the main loop (now when already there), while this adapter lives.
  void onMain(std::function<void(BTZF&)> work);
  void onMainAfter(double seconds, std::function<void(BTZF&)> work);
  // Runs a blocking driver operation on the worker queue.
  void onWorker(std::function<void(BTZF&, zf200::MposMain&)> operation);
  std::shared_ptr<zf200::MposMain> driver();

  std::atomic<bool> btConnected_{false};
  // The connect in progress (main loop only): its number, and whether it still waits for the link.
  uint64_t connectNumber_ = 0;
  bool connectWaits_ = false;
  // A card or card-number read runs (main thread): its screen tells a lost link, not an alert.
  bool readRunning_ = false;
  bool cardDataRead_ = false;           // the read running is a card-data read
  std::atomic<bool> listening_{false};  // the driver's listener is this adapter
  platform::SerialQueue worker_{"zf200.adapter"};
};

}  // namespace lumo
