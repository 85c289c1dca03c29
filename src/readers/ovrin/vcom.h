#pragma once
// `vcom`, the Ovrin library's controller for the audio-jack readers (reader types 1, 2 and 3).
// It follows the headset through the audio session's route changes, sends command packets by
// modulating them (1000 bit/s two-tone, 1200 bit/s FSK with the link MAC, or 4000 bit/s two-tone)
// and playing them, records the reader's answer, parses it, and reports to one listener.
//
// One command at a time: each command arms a reply timer of its TIMEOUT seconds on the main loop
// and ends once, by a final reply, a reader failure or the time-out; replies that come while no
// command runs are dropped. A command is modulated on the caller's thread (the main loop) and
// played on the controller's own play thread, which alone starts, stops and pauses the player's
// queue, in the order asked. The timer, demodulating, parsing and the listener run on the main
// loop; the audio queues' threads only copy samples.
//
// The link MAC switch (`setMac`, on at start) decides whether an FSK command frame carries the
// 4-byte MAC; the two-tone modems never add one.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "readers/ovrin/CaKeyRepair.h"
#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/OvrinAudioQueues.h"
#include "readers/ovrin/OvrinRequests.h"
#include "readers/ovrin/ReplyParser.h"
#include "readers/ovrin/Transactioninfo.h"
#include "readers/ovrin/TwoToneModem.h"

namespace lumo::ovrin {

// The audio controller's listener. Required operations are pure; the last is optional.
class RUzovedStateChangedListener {
 public:
  virtual ~RUzovedStateChangedListener() = default;
  virtual void onDevicePlugged() = 0;
  virtual void onDeviceUnPlugged() = 0;
  virtual void onWaitingForDevice() = 0;
  virtual void onNoDeviceDetected() = 0;
  virtual void onWaitingForCardSwipe() = 0;
  virtual void onWaitingForCardSwipeForZiVira() = 0;
  virtual void secondReturnDataFromZiVira() = 0;
  virtual void onCardSwipeDetected() = 0;
  virtual void onDecodingStart() = 0;
  virtual void onICcardInput() = 0;
  virtual void onError(int code, const std::string& message) = 0;
  virtual void onDeviceReady() = 0;
  virtual void onInterrupted() = 0;
  virtual void onTimeout() = 0;
  virtual void onGetKsnCompleted(const std::string& ksn) = 0;
  virtual void onGetKsnAndVersionCompleted(const std::vector<std::string>& ksnAndVersion) = 0;
  virtual void onDecodeCompleted(const CardReadResult& result) = 0;
  virtual void onDecodeDrror(const std::string& error) = 0;
  // `record` is null for the statuses that come without one (-1, -2, -3, -4).
  virtual void dataArrive(const ParsedReply* record, int status) = 0;
  virtual void onMicInOut(int state) = 0;
  virtual void EmvOperationWaitiing() = 0;
  virtual void onDeviceKind(int kind) = 0;
  virtual void onLoadParam(const std::string& param) = 0;
  virtual void onICResponse(int result, const std::string& script, const std::string& data) = 0;
  virtual void didfinishICUpdate() {}
};

class vcom : public ReplyParserHost {
 public:
  static constexpr const char* kNoHeadset = "耳机未插入";
  static constexpr const char* kCommandFailed = "命令获取失败";

  static vcom& getInstance();
  // The controller if it exists (none before the first getInstance and after its release).
  static vcom* existing();
  vcom();
  ~vcom() override;
  vcom(const vcom&) = delete;
  vcom& operator=(const vcom&) = delete;

  void setEventListener(RUzovedStateChangedListener* listener) { eventListener_ = listener; }
  RUzovedStateChangedListener* eventListener() const { return eventListener_; }

  void open();
  void close();
  void setMode(int sendMode, int recvMode);
  int getSendMode() const { return player_.mode; }
  int getRecvMode() const { return recorder_.recvMode; }
  // The communication mode (`cMode`) lives in the parser's modes: the parser reads it on every reply.
  void setCommmunicatinMode(int mode);
  int getCommunicationMode() { return parser_.modes().communicationMode; }
  void setF2F4k(int on);
  bool isF2F4k() const { return ovrin_f2f4k_; }
  void setMac(int on) { mac_ = on; }
  int getMac() const { return mac_; }
  // Diagnostics of the debug switch: the MAC of each 02 06 reply, in Documents.
  static constexpr const char* kMacFile = "mac.plist";
  void setDebug(int on) { ovrinLog_ = on; }
  void StartRec();
  void StopRec();
  void stopRecord() { StopRec(); }
  bool isRecording() const { return recorder_.isRunning(); }
  // 0 sent; -1 no headset or a packet that cannot be built (both reported to the listener).
  int playCmd(const std::string& packetHex);
  bool hasHeadset() const;
  void MicIn();
  void MicOut();
  static std::string GetSDKVerson() { return "rudove sdk ver 5.10 2015-02-09"; }
  static std::string HexValue(const uint8_t* bytes, size_t n) { return BinToHex(bytes, 0, n); }
  // Computes the text and drops it (a debugging aid kept in the interface).
  static void HexPrint(const uint8_t* bytes, size_t n) { (void)HexValue(bytes, n); }
  // The application's music-player volume in percent (0 to 100).
  static void setVloumn(int percent);
  static int getVloumn();
  // Plays samples as they are (no command, no reply timer); stops or pauses the player's queue.
  // All three run on the play thread.
  void playVocBuf(const int16_t* samples, size_t count);
  void stopPlayQueue();
  void pausePlayQueue();
  const std::vector<int16_t>& playedSamples() const { return mbuf_; }
  // The thread that last started the player's queue (tests); none before the first play.
  std::thread::id lastPlayThread() const;

  // Ends the command in flight without a report (the caller gave up on it).
  void abandonCommand() { endCommand(); }
  // A command is waiting for its final reply or its time-out.
  bool isBusy() const { return inFlight_; }
  // The reply timer's deadline is set (tests).
  bool hasReplyTimer() const { return static_cast<bool>(itTimer_); }
  // The reply timer of the command in flight (none when no reply is awaited).
  const platform::TimerRef& itTimer() const { return itTimer_; }
  // The replaced timer is invalidated: left running, it would report a time-out for this command.
  void setItTimer(platform::TimerRef timer) {
    if (itTimer_ && itTimer_ != timer) itTimer_->invalidate();
    itTimer_ = std::move(timer);
  }

  // Builders that send at once (0, or -1 as playCmd).
  OvrinRequests& requests() { return requests_; }
  int Request_GetKsn();
  int Request_GetExtKsn();
  int Request_GetCardNo(int timeout);
  int Request_Exit();
  int startDetector(int ctrlMode, const Bytes& random, const Bytes& data, int time);
  int Request_ExtCtrlConOper(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex, int CtrlMode,
                             const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                             int time);
  int f2f_getksn();
  int Request_GetRandom(int count);
  int Request_VT();
  int Request_ReNewVT(const Bytes& vendor, const Bytes& terid);
  int Request_ReNewKey(int mode, const Bytes& pinKey, const Bytes& macKey, const Bytes& desKey);
  int Request_BatLevel();
  int Request_ReTrans();
  int Request_PrtState();
  int cashboxControl(int arg);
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
  int Request_ConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                      int time);
  int Request_ExtConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash, const Bytes& appendData,
                         int time);
  int Request_DataEnc(int first, int TimeOut, int Mode, const Bytes& ParameterRandom, const Bytes& data);
  int Request_PrtData(int package, int totalPackage, int count, const Bytes& data);
  int display(const std::string& utf8Text, int timer);
  int f2f_getMiWenCiKa(int ctrlMode, int tiemout, const Bytes& rand, const Bytes& fjData);
  int Request_ThroughOrders(int first, int OrdersIndex, const Bytes& OrdersData, int TimeOut);
  int getTerminalType();
  int UpdateTerminalParameters(int first, int pageNum, const Bytes& page, int time);
  int secondIssuance(const std::array<uint8_t, 2>& head, const Bytes& data, int time);
  int stat_ZedAverir(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex,
                     const std::array<uint8_t, 4>& CtrlMode, const Bytes& ParameterRandom, const Bytes& cash,
                     const Bytes& appendData, int time, const Transactioninfo& info);

  // The last frame the receive path decoded, and the reading operations on it.
  const Bytes& retdata() const { return retdata_; }
  // The frame holds its own length: retdatalen is its size, and there is no setRetdatalen (a length
  // set apart from the frame could point past its end).
  size_t retdatalen() const { return retdata_.size(); }
  void setRetdata(const Bytes& frame) { retdata_ = frame; }
  static int GetEnPinData(const uint8_t* buf, size_t len, Bytes& pin) {
    return ovrin::GetEnPinData(buf, len, pin);
  }
  static int getEn23CiDao(const uint8_t* buf, size_t len, En23CiDao& out) {
    return ovrin::getEn23CiDao(buf, len, out);
  }
  bool GetExtKsnRetData(Bytes& psam, Bytes& hardNo) const {
    return ovrin::GetExtKsnRetData(retdata_, psam, hardNo);
  }
  // The frame of the last short-form serial reply as hexadecimal text ("" after Request_GetKsn).
  std::string GetKsnRetData() const;
  // Zeroes the first 25 bytes of the last frame and returns it.
  const Bytes& SetNullToRetData();
  // Print jobs: 0 started, -1 refused (a job too long is also reported as dataArrive -4).
  int rmPrint2(const std::vector<std::string>& lines, int copies);
  int rmPrint3(const std::vector<std::string>& lines, int copies, int pakLen) {
    return rmPrint2(lines, copies);
  }

  // CA key repair: the pages (the published ones, or a test's) and one step, page 0
  // then page 1 (0 sent, -1 nothing sent). Nothing in the application starts it.
  void setCaKeyPages(std::vector<Bytes> pages) { caKeys_.setPages(std::move(pages)); }
  int publickeyRepair();

  int ParseResult(const uint8_t* buf, size_t len, ParsedReply& res) {
    return parser_.ParseResult(buf, len, res);
  }
  // The receive path for one recorded block (main loop).
  void receiveBlock(const std::vector<int16_t>& samples);

  // The listener relays the parser's reports reach (on the receive path's thread here).
  void calldelegateksn(const std::string& ksnHex);
  void calldelegateksnAndVersion(const std::vector<std::string>& ksnAndVersion);
  void calldelegateKind(const std::string& kindText);  // onDeviceKind with the text's integer value
  // onLoadParam, or during a CA key repair didfinishICUpdate.
  void calldelegateParam(const std::string& text);
  // {result as text, script, data}: onICResponse with the integer value of the first.
  void calldelegateIcReturnData(const std::vector<std::string>& items);
  void calldelegateUser();
  void calldelegateICCompleted(const CardReadResult& result);
  // The reply timer's error report: onError with the code and message.
  void calldelegateonError(int code, const std::string& message);

  // ReplyParserHost
  void stopRecording() override { StopRec(); }
  void ksnReported(const std::string& ksnHex, const std::string& version) override;
  void cardRead(const CardReadResult& result) override;
  void sendPacket(const std::string& packetHex) override;
  void deviceKind(int kind) override;
  void loadParam(const std::string& text) override;
  void icResponse(int result, const std::string& script, const std::string& data) override;
  void icResponseLater(int result, const std::string& script, const std::string& data) override;
  void finishICUpdate() override;
  void emvWaiting() override;
  void macReceived(const std::string& macHex) override;
  void nextRepairPage() override;

 private:
  int send(const std::optional<std::string>& packetHex);
  // Hands the samples to the play thread: stop the player's queue, start it with them.
  void play(std::vector<int16_t> samples);
  void playVocBufThread(std::vector<int16_t> samples, double rate);
  void armTimer(platform::Duration wait);
  // A fresh reply timer after a "waiting" answer, never past the command's last moment.
  void extendTimer();
  void cancelTimer();
  void updateStatus1();
  void endCommand();
  void handleFrame(const std::vector<uint8_t>& frame);
  void mapResult(int result, const std::vector<uint8_t>& frame, const ParsedReply& record);
  double playRate() const;
  double recordRate() const;
  static void routeChanged(void* self, platform::AudioSessionProperty property);

  RUzovedStateChangedListener* eventListener_ = nullptr;
  OvrinRequests requests_{OvrinRequests::Side::Audio};
  ReplyParser parser_{ReplyParser::Variant::Audio, requests_, *this};
  AQPlayer player_;
  AQRecorder recorder_;
  ToneEncoder tone1k_{false};
  ToneEncoder tone4k_{true};
  fskencode::Encoder fskEncoder_;
  CaKeyRepair caKeys_;
  std::unique_ptr<F2fDecoder> f2fDecoder_ = std::make_unique<F2fDecoder>();
  std::unique_ptr<Ovrin4kDecoder> decoder4k_ = std::make_unique<Ovrin4kDecoder>();
  std::unique_ptr<fskdecode::Decoder> fskDecoder_ = std::make_unique<fskdecode::Decoder>();
  // The 4 kHz switch: a member, not a process-wide byte, since the controller is the one per process.
  bool ovrin_f2f4k_ = false;
  int mac_ = 1;
  int ovrinLog_ = 0;
  bool headset_ = false;
  int routeEvents_ = 0;
  bool inFlight_ = false;
  int commandTimeout_ = 0;
  platform::MonoTime commandDeadline_{};
  bool sentDuringParse_ = false;
  platform::TimerRef itTimer_;
  std::vector<int16_t> mbuf_;
  Bytes retdata_;
  size_t retKsnLen_ = 0;
  mutable std::mutex playThreadMutex_;
  std::thread::id playThread_;
  // Declared last: joined first, before the player it drives goes away.
  std::unique_ptr<platform::SerialQueue> playQueue_ =
      std::make_unique<platform::SerialQueue>("ovrin.vcom.play");
};

}  // namespace lumo::ovrin
