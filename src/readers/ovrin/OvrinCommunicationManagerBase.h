#pragma once
// The Ovrin library's controller for the Bluetooth reader (reader type 24): it owns the link
// (ITBluetoothController) and the packet builders (HandleData), forwards scanning, opening and
// closing, sends command packets with a reply timer, parses the replies and reports to one
// callback object.
//
// One outcome per command: sending a command replaces the reply timer of the one before (a stale
// timer never reports a time-out for a newer command); a reply that only says the reader waits
// (for a card, for the user) arms the timer again; a final reply, or the timer, ends the command,
// and a reply to no command in flight (an earlier one, or one answered already) is dropped. A frame that does not parse ends
// nothing (the timer reports it).
//
// Threads: frames are parsed in arrival order on the main loop, where the timers also run and
// every report is made. Commands may be sent from any thread (the work moves to the main loop);
// open and close block their caller (see ITBluetoothController).
#include <array>
#include <memory>
#include <string>

#include "platform/core/RunLoop.h"
#include "readers/ovrin/HandleData.h"
#include "readers/ovrin/ITBluetoothController.h"
#include "readers/ovrin/ReplyParser.h"

namespace lumo::ovrin {

class OvrinCommunicationManagerBase : public ReplyParserHost {
 public:
  // A command's reply time-out is its TIMEOUT byte plus this, in seconds.
  static constexpr int kReplyGraceSeconds = 5;

  static OvrinCommunicationManagerBase& getInstance();
  // The controller if it exists.
  static OvrinCommunicationManagerBase* existing();
  OvrinCommunicationManagerBase();
  ~OvrinCommunicationManagerBase() override;
  OvrinCommunicationManagerBase(const OvrinCommunicationManagerBase&) = delete;
  OvrinCommunicationManagerBase& operator=(const OvrinCommunicationManagerBase&) = delete;

  void setCommunication(CommunicationCallBack* callback);
  CommunicationCallBack* communication() const { return central_.communication(); }
  void setDebug(int on);
  void setDeviceKind(int kind);
  int getDeviceKind();

  // Scans for `timeoutMs / 1000` whole seconds, then stopSearching. Result 0.
  int searchDevices(DeviceSearchListener* listener, long timeoutMs);
  // Ends the scan now and tells the listener discoverComplete.
  void stopSearching();
  bool isSearching() const;
  // 0 connected, -1 not; block the caller (never the main loop's only chance to run).
  int openDevice_cb_timeout(const platform::ble::PeripheralRef& peripheral, CommunicationCallBack* callback,
                            long timeoutMs);
  int openDevice_cbDelegate_timeout(const std::string& identifier, CommunicationCallBack* callback, long timeoutMs);
  void closeDevice() { central_.closeDevice(); }
  bool isConnected() const { return central_.getCommState(); }

  // Sends one command packet (hexadecimal text) with its reply timer: 0, or -1 for text that is
  // not a packet.
  int mySendData(const std::string& packetHex);
  // The reply timer's report: onTimeout for device kind 5, else dataArrive with -3.
  void updateStatus();
  static Bytes HexToBin1(const std::string& hex) { return HexToBin(hex).value_or(Bytes{}); }
  static std::string GetSDKVerson() { return "rudove sdk ver 5.10 2015-02-09"; }

  // Commands (0 sent, -1 not built).
  int Request_GetKsn();
  int Request_GetExtKsn();
  int Request_GetCardNo(int timeout);
  int Request_Exit();
  int getTerminalType();
  int stat_ZedAverir(int mode, int pinKeyIndex, int desKeyIndex, int macKeyIndex, const std::array<uint8_t, 4>& ctrlMode,
                     const Bytes& random, const Bytes& cash, const Bytes& appendData, int time,
                     const Transactioninfo& info);
  int Request_ReNewKey(int mode, const Bytes& pinKey, const Bytes& macKey, const Bytes& desKey);
  int Request_ReNewTMK(const Bytes& key, int time);

  int ParseResult(const uint8_t* buf, size_t len, ParsedReply& res) { return parser_.ParseResult(buf, len, res); }
  ITBluetoothController& central() { return central_; }
  // A command waits for its outcome; its reply timer is armed (tests).
  bool commandInFlight() const;
  bool hasReplyTimer() const;

  // ReplyParserHost
  void ksnReported(const std::string& ksnHex, const std::string& version) override;
  void cardRead(const CardReadResult& result) override;
  void sendPacket(const std::string& packetHex) override;
  void deviceKind(int kind) override;
  void loadParam(const std::string& text) override;
  void icResponse(int result, const std::string& script, const std::string& data) override;
  void finishICUpdate() override;
  void emvWaiting() override;

 private:
  int send(const std::optional<std::string>& packetHex);
  void receiveFrame(const Bytes& frame);
  void armReplyTimer();
  void cancelReplyTimer() override;
  void replyTimerFired(uint64_t command);

  HandleData& handle_;
  ReplyParser parser_;
  ITBluetoothController central_;
  // Main loop only.
  platform::TimerRef itTimer_;
  platform::TimerRef ttimer_;
  uint64_t command_ = 0;
  bool inFlight_ = false;
  int commandCode_ = -1;  // CLASS << 8 | SUB of the command in flight
  int replySeconds_ = 0;
};

}  // namespace lumo::ovrin
