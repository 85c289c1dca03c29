#pragma once
// The R70 library's public face and its engine.
//
// RQEMV::sharedRQEMV() hands out the engine (RQEMVEx). Once the Bluetooth link to an R70 is up the
// engine prepares it (link work key, the reader's identity and terminal master key, checked against
// its check value) and then reads the reader's identity, a card number, or runs a card transaction
// with the PIN taken on the reader: track or chip data, PIN block and MAC are encrypted on the
// phone under per-transaction session keys and handed over as one data block.
//
// A connect (connectBT) ends with exactly one report, whatever the radio does and
// on whichever thread its steps run: onRQEMVBTConnected once the link is up and prepared,
// onRQEMVDeviceNotConnect when it cannot be prepared, onRQEMVBTConnectTimeout when its time-out
// passes first (a connection that never completes, a discovery or a reader reply that never
// comes), or the link's loss (onRQEMVBTDisconnected) or the radio's (onRQEMVBluetoothPowerOff).
// Its deadline is a main-loop call of its own, keyed by the connect, so no report of the radio,
// early or late, can stop it, and nothing of an ended connect is reported afterwards. A connect
// whose deadline passes is withdrawn from the transport (the radio's connect cancelled, a link
// that came up closed, a preparation under way stopped): nothing of it stays to answer the next
// connect or card operation, and the next pick of the reader connects afresh.
//
// Every card operation reports exactly one closing event (a result, one error, one cancel) or
// nothing when the application cancelled it or a link loss was already reported; the call that
// starts it returns after that. Reports go to one delegate (RQEMVDelegate).
//
// Threads: card operations block their caller (the main thread in the application) while the
// main loop keeps serving through the transport's waits, so Cancel and radio events arrive
// re-entrantly. The link preparation and onRQEMVBTConnected run on background threads; a
// delegate that touches the screen hops to the main loop itself. The engine's state is locked.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Value.h"
#include "readers/r70/BlueToothSDK.h"
#include "readers/r70/TransClient.h"

namespace lumo::r70 {

// Every report has an empty body: the engine makes most reports only to a delegate that answers
// them, and a C++ delegate cannot be asked whether it does.
class RQEMVDelegate {
 public:
  virtual ~RQEMVDelegate() = default;
  virtual void onRQEMVBatteryLow(int /*level*/) {}
  virtual void onRQEMVReturnDeviceInfo(const platform::Value& /*info*/) {}
  virtual void onRQCardNumber(const std::string& /*cardNo*/) {}
  virtual void onRQEMVICData(const platform::Value& /*data*/) {}
  virtual void onRQEMVTrackData(const platform::Value& /*data*/) {}
  virtual void onRQEMVWaitingForCard() {}
  virtual void onRQEMVReturnPayResultData(const platform::Value& /*data*/) {}
  virtual void onRQEMVPOSCancel(bool /*cancelled*/) {}
  virtual void onRQEMVDeviceNotConnect() {}
  virtual void onRQEMVError(int /*code*/, const std::string& /*message*/) {}
  virtual void onRQEMVBTFindNewPeripheral(const PeripheralRef&, const platform::Value&,
                                                                 int /*rssi*/) {}
  virtual void onRQEMVBTConnected(const PeripheralRef&) {}
  virtual void onRQEMVBTDisconnected() {}
  virtual void onRQEMVBTScanTimeout() {}
  virtual void onRQEMVBTConnectTimeout() {}
  virtual void onRQEMVBluetoothPowerOff() {}
};

class RQEMV {
 public:
  virtual ~RQEMV() = default;
  // The engine singleton.
  static std::shared_ptr<RQEMV> sharedRQEMV();

  virtual std::string getApiVersion();
  virtual int getRQEMVState();
  virtual void getDeviceInfo();
  virtual void getCardNumber();
  virtual void startPOS(const std::string& orderId, const std::string& transLogo,
                                                    int cash, int transactType);
  virtual void sendPayResultWithAuthData(const std::string& authData, const std::string& authCode,
                                         const std::string& rspCode, const std::string& issuerScript,
                                         const std::string& emvResult, const std::string& reverFlag);
  virtual bool cancelWaitForCard();
  // Answers the engine's result: a C++ override keeps its base's result type, and the engine's
  // operation answers one.
  virtual bool cancelPinInput();
  virtual bool blueToothIsEnable();
  virtual bool isBTConnected();
  virtual void scanBTDevice(int seconds);
  virtual void stopScanBT();
  virtual void connectBT(const PeripheralRef& peripheral, int seconds);
  virtual void disconnectBT();
  // Gives up the connect under way (or the link it brought, not yet prepared): the radio's
  // connect cancelled or the link closed, its deadline and preparation void, nothing reported.
  virtual void withdrawConnect();
  virtual void setDelegate(RQEMVDelegate* delegate);
  virtual RQEMVDelegate* delegate() const;

 private:
  RQEMVDelegate* delegate_ = nullptr;
};

class RQEMVEx : public RQEMV, public BlueToothDelegate, public std::enable_shared_from_this<RQEMVEx> {
 public:
  static constexpr int kCardWaitSeconds = 60;
  static constexpr int kPinLength = 6;
  static constexpr int kDE55ExtraTries = 3;
  static constexpr int kConnectTries = 3;
  // The stored terminal and PSAM numbers hold no more characters.
  static constexpr size_t kTerminalIdChars = 20;
  static constexpr size_t kPsamIdChars = 16;

  static std::shared_ptr<RQEMVEx> sharedRQEMV();
  RQEMVEx();
  ~RQEMVEx() override;

  std::string getApiVersion() override { return "v1.0"; }
  int getRQEMVState() override { return 0; }
  void getDeviceInfo() override;
  void getCardNumber() override;
  void startPOS(const std::string& orderId, const std::string& transLogo, int cash,
                                            int transactType) override;
  void sendPayResultWithAuthData(const std::string& authData, const std::string& authCode, const std::string& rspCode,
                                 const std::string& issuerScript, const std::string& emvResult,
                                 const std::string& reverFlag) override;
  bool cancelWaitForCard() override;
  bool cancelPinInput() override;
  bool blueToothIsEnable() override;
  bool isBTConnected() override;
  void scanBTDevice(int seconds) override;
  void stopScanBT() override;
  void connectBT(const PeripheralRef& peripheral, int seconds) override;
  void disconnectBT() override;
  void withdrawConnect() override;
  void setDelegate(RQEMVDelegate* delegate) override;
  RQEMVDelegate* delegate() const override;

  // The reader identity the engine holds: the last one a preparation read, kept across
  // connections (empty before the first).
  std::string terminalId() const;
  std::string psamId() const;
  // Whether a master key that passed its check is held (kept across connections; a key that
  // fails its check leaves the previous one in force).
  bool hasMasterKey() const;

  // Parses the reader's "terminal|PSAM|key under the transport key|check value" text: a text
  // without its four fields changes nothing; otherwise the two numbers are stored, and the key
  // when it passes its check (an empty check value passes). True when the key was taken.
  bool parseDeviceInfo(const std::string& text);

  // BlueToothDelegate
  void onScanTimeOut() override;
  void onConnectTimeOut(const PeripheralRef& peripheral) override;
  void centralManagerDidUpdateState(int state) override;
  void centralManager_didDiscoverPeripheral(const PeripheralRef& p, const platform::Value& adv, int rssi) override;
  void centralManager_didDisconnectPeripheral(const PeripheralRef& p,
                                              const platform::ble::Error* error) override;
  void peripheral_didDiscoverCharacteristicsForService(const PeripheralRef& p,
                                                       platform::ble::Service& service,
                                                       const platform::ble::Error* error) override;
  void peripheral_didWriteValueForCharacteristic(const PeripheralRef& p, platform::ble::Characteristic& c,
                                                 const platform::ble::Error* error) override;

 private:
  bool checkDeviceConnectStatus();
  // Store the terminal / PSAM number, each replacing the whole stored text.
  void setTerminadID(const std::string& text);
  void setPsamID(const std::string& text);
  void _sendPayResultWithAuthData(const std::string& authData, const std::string& authCode,
                                  const std::string& rspCode, const std::string& issuerScript,
                                  const std::string& emvResult, const std::string& reverFlag);
  // Closes the connect of `link` when it is still open: true for the one caller that closed it,
  // which then makes its report.
  bool endConnect(uint64_t link);
  void onConnectDeadline(uint64_t link);
  void endOpenConnect();
  bool checkRsp(const Rsp& rsp, const char* name);
  // 0 prepared (whatever the key check gave); 1 work key refused; 6 no device information.
  int prepareForStart(bool announce, uint64_t link = 0);
  void onConnected(uint64_t link);
  // onRQEMVBTConnected with the transport's peripheral, on a background thread.
  void announceConnected();
  void pollLinkUp(uint64_t link, platform::MonoTime deadline);
  void _getCardNumber();
  void getICCardNumber();
  void _startPOS(const std::string& orderId, const std::string& transLogo, int cash, int transactType);
  void doIcTrans(const std::string& orderId, const std::string& transLogo, int cash, int transactType);
  bool cancelConfirm();
  // The card wait: the reader's card event (status 0), or nullopt when the operation ended.
  std::optional<Rsp> waitForCard();
  // PIN entry with the amount shown or not; empty when the operation ended (reported).
  std::string enterPin(int cash, int transactType);
  Rsp de55WithRetries(const std::string& serial);
  bool beginOperation();
  void endOperation();
  void error(int code, const std::string& message);
  Bytes masterKey() const;

  BlueToothSDK& blueToothSDK_;
  TransClient transClient_;
  mutable std::mutex mutex_;
  RQEMVDelegate* delegate_ = nullptr;
  bool isNotifyConnected_ = false;
  std::atomic<bool> isCancelWaitForCard_{false};
  std::atomic<bool> isReadCard_{false};
  bool isOperateFinish_ = true;
  uint64_t link_ = 0;  // moves on with every connect and disconnect
  // A connect is open from connectBT until exactly one of its ends has been
  // reported: the link prepared, not prepared, the deadline passed, the link or the radio lost.
  bool connecting_ = false;
  PeripheralRef connectingPeripheral_;
  platform::MonoTime connectDeadline_{};
  std::string terminalId_;
  std::string psamId_;
  Bytes terminalMasterKey_ = Bytes(16, 0);
  bool masterKeyChecked_ = false;
};

}  // namespace lumo::r70
