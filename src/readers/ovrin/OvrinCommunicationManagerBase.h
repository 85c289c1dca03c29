#pragma once
// The Ovrin library's controller for the Bluetooth reader (reader type 24): it owns the link
// (ITBluetoothController) and the packet builders (HandleData), forwards scanning, opening and
// closing, sends command packets with a reply timer, parses the replies and reports to one
// callback object.
//
// One outcome per command: sending a command replaces the reply timer of the one before (a stale
// timer never reports a time-out for a newer command); a reply that only says the reader waits
// (for a card, for the user) arms the timer again; a final reply, or the timer, ends the command,
// and a reply to no command in flight (an earlier one, or one answered already) is dropped. A frame that does
// not parse ends nothing (the timer reports it).
//
// Threads: frames are parsed in arrival order on the main loop, where the timers also run and
// every report is made. Commands may be sent from any thread (the work moves to the main loop);
// open and close block their caller (see ITBluetoothController).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "readers/ovrin/CaKeyRepair.h"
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
  // Kept once, in the central (also set by an open with its callback): two copies could disagree.
  CommunicationCallBack* communication() const { return central_.communication(); }
  void setDebug(int on);
  int debug() const { return ovrinLog1_; }
  // The device kind (`deviceTag`, -1 at creation) lives in the parser's modes: the parser reads it
  // on every reply, on the main loop.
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
  int openDevice_cbDelegate_timeout(const std::string& identifier, CommunicationCallBack* callback,
                                    long timeoutMs);
  void closeDevice() { central_.closeDevice(); }
  void giveUpOpen() { central_.giveUpOpen(); }
  bool isConnected() const { return central_.getCommState(); }

  // Sends one command packet (hexadecimal text) with its reply timer: 0, or -1 for text that is
  // not a packet.
  int mySendData(const std::string& packetHex);
  // The reply timer's report: onTimeout for device kind 5, else dataArrive with -3.
  void updateStatus();
  static Bytes HexToBin1(const std::string& hex) { return HexToBin(hex).value_or(Bytes{}); }
  static std::string GetSDKVerson() { return "rudove sdk ver 5.10 2015-02-09"; }

  // Main-loop relays to the callback object: onGetKsnCompleted, onGetKsnAndVersionCompleted,
  // the card-read callback, EmvOperationWaitiing.
  void calldelegateksn(const std::string& ksnHex);
  void calldelegateksnAndVersion(const std::vector<std::string>& ksnAndVersion);
  void calldelegateICCompleted(const CardReadResult& result);
  void calldelegateUser();

  // Commands (0 sent, -1 not built).
  int Request_GetKsn();
  int Request_GetExtKsn();
  int Request_GetCardNo(int timeout);
  int Request_Exit();
  int getTerminalType();
  int stat_ZedAverir(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex,
                     const std::array<uint8_t, 4>& CtrlMode, const Bytes& ParameterRandom, const Bytes& cash,
                     const Bytes& appendData, int time, const Transactioninfo& info);
  int Request_ReNewKey(int mode, const Bytes& pinKey, const Bytes& macKey, const Bytes& desKey);
  int Request_ReNewTMK(const Bytes& key, int time);
  int Request_ReNewTMK2(const std::vector<int>& indexes, const std::vector<std::string>& MainKeys, int time);
  int Request_GetRandom(int count);
  int Request_VT();
  int Request_ReNewVT(const Bytes& vendor, const Bytes& terid);
  int Request_BatLevel();
  int Request_ReTrans();
  int Request_PrtState();
  int Request_GetTrackPlaintext(int timeout);
  int Request_GetDes(int mode, int keyIndex, const Bytes& random, int time);
  int Request_GetPin(int mode, int keyIndex, const Bytes& cash, const Bytes& random, const Bytes& panData,
                     int time);
  int Request_GetMac(int mode, int keyIndex, const Bytes& random, const Bytes& data);
  int Request_CheckMac(int mode, int keyIndex, const Bytes& random, const Bytes& data);
  int Request_CheckMac2(int mode, int keyIndex, const Bytes& random, const Bytes& data, const Bytes& mac);
  int Request_CheckMacEx(int mode, int keyIndex, const Bytes& random, const Bytes& data, const Bytes& mac);
  int Get_Userinput(int mode, int timeout, int min, int max, int keyindex, const Bytes& random,
                    const Bytes& title);
  int Request_ExtCtrlConOper(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex, int CtrlMode,
                             const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                             int time);
  int Request_ConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                      int time);
  int Request_ExtConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                         int time);
  int Request_DataEnc(int first, int TimeOut, int Mode, const Bytes& ParameterRandom, const Bytes& data);
  int Request_PrtData(int package, int totalPackage, int count, const Bytes& data);
  int display(const std::string& utf8Text, int timer);
  int Request_ThroughOrders(int first, int OrdersIndex, const Bytes& OrdersData, int TimeOut);
  int UpdateTerminalParameters(int first, int pageNum, const Bytes& page, int time);
  int secondIssuance(const std::array<uint8_t, 2>& head, const Bytes& data, int time);

  // Print jobs: 0 started, -1 refused (a job too long is also reported as dataArrive -4). The
  // package length of rmPrint3 is not used; rmPrint (raw data) does nothing.
  int rmPrint2(const std::vector<std::string>& lines, int copies);
  int rmPrint3(const std::vector<std::string>& lines, int copies, int /*pakLen*/) {
    return rmPrint2(lines, copies);
  }
  void rmPrint(const uint8_t* /*data*/, size_t /*dataLen*/, int /*printCnt*/) {}
  // CA key repair, as the audio controller's: the pages, then one step (0 sent, -1 nothing sent).
  void setCaKeyPages(std::vector<Bytes> pages);
  int publickeyRepair();
  // Tells the callback object the repair is over.
  void publickeyRepairFinished();

  static std::string HexValue(const uint8_t* bytes, size_t n) { return BinToHex(bytes, 0, n); }
  static void HexPrint(const uint8_t* bytes, size_t n) { (void)HexValue(bytes, n); }
  static std::string BinToHex2(const uint8_t* bytes, size_t offset, size_t length) {
    return BinToHex(bytes, offset, length);
  }
  // Reading operations on a raw reply. This controller keeps no received frame of its own
  // (replies reach the parser straight from the link), so the ones on `retdata` find nothing.
  static int GetEnPinData(const uint8_t* buf, size_t len, Bytes& pin) {
    return HandleData::GetEnPinData(buf, len, pin);
  }
  static int getEn23CiDao(const uint8_t* buf, size_t len, En23CiDao& out) {
    return ovrin::getEn23CiDao(buf, len, out);
  }
  bool GetExtKsnRetData(Bytes& psam, Bytes& hardNo) const {
    return ovrin::GetExtKsnRetData(retdata_, psam, hardNo);
  }
  std::string GetKsnRetData() const { return {}; }
  const Bytes& SetNullToRetData() { return retdata_; }

  // Parses one reply frame as the link's replies are parsed (on the main loop): a reply to the
  // command in flight ends it and its reply timer (or re-arms the timer while the reader waits).
  int ParseResult(const uint8_t* buf, size_t len, ParsedReply& res);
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
  void nextRepairPage() override;

 private:
  int send(const std::optional<std::string>& packetHex);
  // Builds a packet with the shared builders (on the main loop) and sends it.
  template <typename Build>
  int sendBuilt(Build&& build);
  void receiveFrame(const Bytes& frame);
  // The reply code (CLASS << 8 | SUB) of a frame, -1 for a frame too short to hold one.
  static int replyCode(const uint8_t* buf, size_t len) { return len >= 6 ? buf[4] << 8 | buf[5] : -1; }
  // Parses a frame (main loop) and ends, or keeps under a fresh timer, the command it answers.
  int parseAndSettle(const uint8_t* buf, size_t len, ParsedReply& res);
  void armReplyTimer();
  void stopReplyTimer();
  void replyTimerFired(uint64_t command);

  HandleData& myHandData_;
  ReplyParser parser_;
  ITBluetoothController central_;
  // Main loop only.
  platform::TimerRef itTimer_;
  platform::TimerRef ttimer_;
  uint64_t command_ = 0;
  bool inFlight_ = false;
  int commandCode_ = -1;  // CLASS << 8 | SUB of the command in flight
  int replySeconds_ = 0;
  CaKeyRepair caKeys_;
  const Bytes retdata_;
  // A work area and its count, and a time-out flag, that nothing reads or writes: the conversions
  // return their own buffers.
  [[maybe_unused]] std::array<uint8_t, 4096> bout_{};
  [[maybe_unused]] int boutlen_ = 0;
  [[maybe_unused]] bool overTimeFlag_ = false;
  int ovrinLog1_ = 0;  // the debug switch, handed to the central as well
};

}  // namespace lumo::ovrin
