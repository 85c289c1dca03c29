#pragma once
// The one object through which the application drives a ZF200 reader: scan and connect through
// the Bluetooth transport, read the device information, import the main key, select the key
// group, drive the display and echo the reader; every event goes to one listener.
//
// Driver state: 0 no reader, 1 connected and idle, 2 busy (a command sequence or a card read).
// A guarded operation needs state 1 and takes state 2 in the same step (under the driver's lock),
// so two operations never both pass the guard; otherwise it reports -1 "设备未连接或者设备处于操作中"
// and returns -1. A change to 1 or 2 while the state is 0 is ignored unless it is the ready
// report (the state rule), so a late "idle" after a disconnection keeps the state at 0.
//
// Threads: reader commands block their caller until the reply (which arrives on the main loop),
// so none may be called on the main loop. Listener reports are made on the main loop.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "readers/zf200/FlogCardImpl.h"
#include "readers/zf200/Tool.h"
#include "readers/zf200/VKBTManager.h"

namespace lumo::zf200 {

class MposMainListener {
 public:
  virtual ~MposMainListener() = default;
  virtual void onDeviceConnected() = 0;
  virtual void onDeviceDisConnected() = 0;
  virtual void onFindDevice(const PeripheralRef& peripheral) = 0;
  virtual void onFinishFindDevice() = 0;
  virtual void onRqenvError(int code, const std::string& message) = 0;
  virtual void onGetTrackData(const std::string& cardData, const std::string& cardNo) = 0;
  virtual void onBackCardNo(const std::string& cardNo) = 0;
  virtual void onTransStatusChange(int status) = 0;
  virtual void onInitDeviceComplate(bool ok) = 0;
  virtual void onBackCancelFLot() = 0;
};

class MposMain : public VKBTManagerDelegate,
                 public FlotCardListener,
                 public std::enable_shared_from_this<MposMain> {
 public:
  // The shared driver (made when there is none) with its listener set to `listener` (not owned).
  static std::shared_ptr<MposMain> getMposMain(MposMainListener* listener);
  ~MposMain() override;

  static std::string getApiVersion();
  // The card data string of a record: "FA00" (chip, type 1) or "FB00" (stripe, type 2), the
  // record's byte count as four upper-case hexadecimal digits, the record.
  static std::string cardDataString(const std::string& recordHex, int type);

  void setMposMainListener(MposMainListener* listener) { listener_.store(listener); }
  MposMainListener* mposMainListener() const { return listener_.load(); }
  // The reader's device record once read; nullopt before and after a disconnection.
  std::optional<MyDevice> mDevice() const;
  void setMDevice(std::optional<MyDevice> device);
  int deviceStatus() const;
  bool selectKeyStutus() const;

  void startScanDevice();
  void stopScanDevice();
  int conectionDevice(const PeripheralRef& peripheral);
  // Gives up a connect not yet ready: nothing of it is tried again or reported.
  void cancelConectionDevice();
  bool getConnectState() const;
  bool getConnectState() override { return deviceStatus() != 0; }

  // The kept record, else (guarded) read from the reader; nullopt on failure (reported).
  std::optional<MyDevice> getDeviceInfo();
  // Sets the reader's clock and reads its device information into the record: 1, or the first
  // negative result. No guard, no state change.
  int initDevice();
  bool isNewVersion() override;
  // Terminal id followed by PSAM; nullopt when the device information cannot be read (tried twice).
  std::optional<std::string> getFlotDeviceInfo() override;
  int selectKeyGroup();
  // Guarded: clears key group (0, 0), has the reader encrypt the main key (16 or 32 hexadecimal
  // digits) under its transport key and imports it; then selects the group.
  int resetMasterKey(const std::string& mainKeyHex);

  // Guarded: starts the reader's EMV kernel; when it holds no parameters (-3 or below), downloads
  // the terminal configuration, the AID table and the CA public key table, stopping at the first
  // failure (reported). 1, or the failing result.
  int finishInitDevice(const std::string& terminalName, const std::string& merchId, const std::string& merchName);
  // Guarded: a card-number-only read, and a card read (trans type 2 sale, 4 balance enquiry); the
  // first read of a connection selects the key group. 1 when the read started.
  int getTextPan();
  int startPos(const std::string& orderId, const std::string& transLogo, const std::string& cash, int transType);
  // A user stop of the card read; a card wait in progress ends at once. 1.
  int cancelWaitForCard();
  // Guarded: the host's answer to the card flow.
  int sendPayResult(bool ok, const std::string& desc, const Bytes& field55, int length);

  int lcdString(int x, int y, const std::string& content);
  int showMainView();
  int setCreenLight(int value);
  int sendNullContent(int timeOutMs);

  // Disconnects and drops the shared driver (the next getMposMain makes a new one).
  void releaseDevice();
  void onBluteethError(const std::string& message);
  void reSetDeviceState(int state, bool isConnection);

  // ---- VKBTManagerDelegate ----
  void vkBTManagerStopScan() override;
  void vkBTManagerFindPeripheral(const PeripheralRef& p) override;
  void vkBTManagerDidConnectPeripheral(const PeripheralRef& p) override;
  void vkBTManagerDidDisconnectPeripheral(const PeripheralRef& p) override;
  void vkBTManagerReceiveData(const std::vector<uint8_t>& data) override;

  // ---- FlotCardListener ----
  void onFlotError(int code, const std::string& message) override;
  void onBackDesData(const std::string& record, const std::string& cardNo, int type) override;
  void onBankCardNo(const std::string& cardNo, bool onlyReadCard) override;
  void onBackTransStatus(int status) override;
  void onBackCancelFLot() override;

 protected:
  MposMain();
  // Takes state 2 when the state is 1; false (after the guard report) otherwise. Test and change are
  // one step: two threads passing the test together would interleave their commands on the reader.
  bool claim();
  // Reports on the main loop, not on the reporting thread: the listener is set and released on
  // the main thread, and a report made on the card flow's worker could reach one being destroyed.
  void report(std::function<void(MposMainListener&)> call);
  void reportError(int code, const std::string& message);
  FlogCardImpl& flow();
  // The key group once per connection; the failure is reported with `format` too.
  int ensureKeyGroup(const char* format);

 private:
  mutable std::mutex mutex_;
  int deviceStatus_ = 0;
  bool selectKeyStutus_ = false;
  std::optional<MyDevice> mDevice_;
  std::atomic<MposMainListener*> listener_{nullptr};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumo::zf200
