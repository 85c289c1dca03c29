#pragma once
// The reader adapter of reader type 25, the R70 Bluetooth reader: the Bluetooth reader manager and
// its scan screen drive it; the R70 library does the work (scan, connect, identity, card number,
// card transaction with the PIN on the reader's keypad). Its card data is "FB00" (stripe) or
// "FA00" (chip) followed by the library's block, upper-cased, with the password "000000".
//
// The library's blocking operations (identity, card number, card transaction) run on the adapter's
// own worker queue, so the main loop never stops while the reader waits for a card or a PIN; every
// report moves to the main loop before it reaches the screens. Errors that end a read (busy, not sent, not
// yet allowed, time-out, data check, reader failure, a link lost mid-read) end it with state 2 and a message,
// never leave the screen waiting.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Dispatch.h"
#include "readers/adapter/BTBaseManager.h"
#include "readers/r70/RQEMV.h"

namespace lumo {

class BTR70 : public BTBaseManager, public r70::RQEMVDelegate {
 public:
  static constexpr int kPosType = 25;
  static constexpr int kScanSeconds = 60;
  static constexpr int kConnectSeconds = 15;
  // Seconds a serial request waits for the reader's answer before the reader is given up.
  static constexpr int kSerialAnswerSeconds = 8;
  static constexpr const char* kPassword = "000000";

  static std::shared_ptr<BTR70> sharedAudioPosInstance();
  static void registerAdapter();

  struct Token {};
  explicit BTR70(Token);
  ~BTR70() override;

  // AudioBaseManager / BTBaseManager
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

  // RQEMVDelegate
  void onRQEMVBatteryLow(int level) override;
  void onRQEMVReturnDeviceInfo(const platform::Value& info) override;
  void onRQCardNumber(const std::string& cardNo) override;
  void onRQEMVICData(const platform::Value& data) override;
  void onRQEMVTrackData(const platform::Value& data) override;
  void onRQEMVWaitingForCard() override;
  void onRQEMVPOSCancel(bool) override;
  void onRQEMVDeviceNotConnect() override;
  void onRQEMVError(int code, const std::string& message) override;
  void onRQEMVBTFindNewPeripheral(const r70::PeripheralRef& peripheral, const platform::Value& advertisement,
                                  int rssi) override;
  void onRQEMVBTConnected(const r70::PeripheralRef& peripheral) override;
  void onRQEMVBTDisconnected() override;
  void onRQEMVBTScanTimeout() override;
  void onRQEMVBTConnectTimeout() override;
  void onRQEMVBluetoothPowerOff() override;

  // The card-data string of a library block.
  static std::string cardData(const char* prefix, const std::string& block);
  // Whether a scanned name is an R70's ("R70…" or "SPPLE…", any case).
  static bool isR70Name(const std::string& name);
  // The library's transaction type for an order type (2, a balance enquiry: PIN alone).
  static int transactTypeFor(uint32_t orderType) { return orderType == 2 ? 1 : 0; }

 protected:
  void getKsn_() override;
  // The library's connect (or the link it brought, not yet identified) given up: nothing of it
  // is reported, its serial request is void.
  void withdrawConnect() override;

 private:
  // The steps the class operations run: the card number, the card data of the current order (a
  // transaction on the reader), the end of a card wait.
  void getCardNo_();
  void getCardData_();
  void startGetCardData();
  void stopSwipe_();
  // The library's scan, started afresh for kScanSeconds.
  void scanDevice_();
  // The R70 reader is not told the host's result.
  void paySucceed_(bool, const std::string&) {}
  void stopScan_();
  void disConnect_();
  // Runs `work` on the main loop (now when already there), while this adapter lives.
  void onMain(std::function<void(BTR70&)> work);

  // The reader type and the adapter as the library's delegate, at creation.
  void initBTR70();
  // The library of this process, asked for at each use: the platform's singleton reset replaces it,
  // and a stored one would go on driving the old library.
  static std::shared_ptr<r70::RQEMV> rqemv();
  // Runs a blocking library operation on the worker queue.
  void onWorker(std::function<void(r70::RQEMV&)> operation);

  // Told on the main loop when a card read handed to the worker has returned.
  void readReturned();
  // Ends the open serial request (main loop): false when none is open.
  bool closeSerial();
  // The reader did not answer serial request `ask` in time: its link is withdrawn, the request
  // fails and the scan window offers the reader again.
  void serialUnanswered(uint64_t ask);

  // The serial request asked of the library and not yet answered (main loop), and the number of
  // the last one: a late answer of a request given up is not reported.
  bool serialOpen_ = false;
  bool serialGivenUp_ = false;  // the last request was given up
  uint64_t serialAsk_ = 0;
  // A connect asked from the scan screen that has neither linked the reader nor failed yet.
  bool connectOpen_ = false;
  // The link of a reader given up is closing: its loss reports nothing more.
  bool givenUp_ = false;
  // Bluetooth went off since the last scan, connect or serial request: what the library reports
  // of a connect it ended (the reader "not connected") was told with the power-off.
  bool radioOff_ = false;
  // A connect picked on the scan screen that a lost link ended, its failure told (the chooser's
  // alert), with no new scan or connect since: Bluetooth going off then closes the scan screen
  // without an alert of its own stacked over that one.
  bool failureTold_ = false;

  // Card reads (card number or card data) asked of the library that have not returned, as the
  // main loop knows it: a report the library makes during a read reaches the main loop before the
  // read's return does.
  int readsRunning_ = 0;
  platform::SerialQueue worker_{"r70.adapter"};
};

}  // namespace lumo
