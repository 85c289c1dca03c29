#pragma once
// The public face of the RuiYu reader library: connect (boot exchange), card-number read,
// encrypted card read for a payment, cancel, and the reader's KSN, battery and versions; a small
// state machine (0 waiting for a reader, 1 detecting, 2 idle, 3 busy), the card-read timer, and
// the encrypted track record its listener sends on:
//
//   00 00 N | 00 | track-2 block len | track-3 block len | 04 | 12 | P | E encrypted tracks |
//   4 track random | AA AA | KSN (8) | KSN (8) | P masked card number characters |
//   4 expiry characters | 4 MAC | 4 MAC random            (N = 40 + E + P, E + P at most 213)
//
// Main loop only. The KSN, tracks and card numbers are never logged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readers/ruiyu/PoseeyCtrl.h"

namespace lumo::ruiyu {

class SwiperListener {
 public:
  virtual ~SwiperListener() = default;
  virtual void onPlugged() = 0;
  virtual void onUnplugged() = 0;
  virtual void onDetectedComplete(int status, const std::string& tsn, const std::string& battery) = 0;
  // Texts empty unless status is 0.
  virtual void onGetTrackInfoComplete(int status, const std::string& pan,
                                      const std::string& encryptTrack) = 0;
  virtual void onStatusChange(int state) = 0;
  virtual void onEncryptPinComplete(int status, const std::string& random, const std::string& encryptPin) = 0;
  virtual void onInitialComplete(int result) = 0;
  virtual void onGetPanComplete(int status, const std::string& pan) = 0;
  virtual void onTimeout() = 0;
};

class SwiperCtrl : public BootDelegate,
                   public GetPanDelegate,
                   public GetMsrDelegate,
                   public DesMsrDelegate,
                   public CancelCmdDelegate,
                   public DesPinDelegate,
                   public InitialDelegate,
                   public PoseeyPluggedDelegate,
                   public PoseeyUnpluggedDelegate {
 public:
  static constexpr int kStateWaiting = 0, kStateDetecting = 1, kStateIdle = 2, kStateBusy = 3;
  static constexpr size_t kRecordBuffer = 256;

  SwiperCtrl();
  ~SwiperCtrl() override;
  SwiperCtrl(const SwiperCtrl&) = delete;
  SwiperCtrl& operator=(const SwiperCtrl&) = delete;

  void setSwiperCtrlListener(SwiperListener* listener);
  SwiperListener* swiperCtrlListener() const { return swiperCtrlListener_; }
  void setDetectTimeout(int seconds);
  void setTimeout(int seconds) { swiperTimeout_ = seconds; }
  void startConn();
  // Ends a connection under way (the boot exchange, its detect timer, the adaption tries) and any
  // command being resent, and stops playing and recording: the library says nothing more on the
  // line until it is asked again. Nothing is reported.
  void releaseLine();
  int startSwipe(const std::string& orderId, const std::string& traceNo);
  int getPan();
  void stop();
  int getSwiperState() const { return state_; }
  bool isDetected() const { return isPoseeyPlugged_; }
  // Empty optional in state 0.
  std::optional<std::string> getKsn() const;
  std::optional<std::string> getBattery() const;
  int getHwVersion() const;
  int getSfVersion() const;
  void releaseSwiper();
  static std::string getErrMsg(int code);
  void setState(int state);
  void startMsrTimer();
  void stopMsrTimer();

  // Hexadecimal pairs of `text` (either letter case) into `out`, at most `outLen` bytes; stops at
  // the first character that is not a hexadecimal digit. Returns the bytes written.
  static size_t str2hex(const std::string& text, uint8_t* out, size_t outLen);
  // The 19-byte card-read payload: 16 bytes of the order id (zero-filled), the trace number's
  // first six characters as three hexadecimal pairs (004711 -> 00 47 11; stops at a non-digit).
  static std::vector<uint8_t> swipePayload(const std::string& orderId, const std::string& traceNo);
  // Block length of a track: w + 8 - (w mod 8) with w = (length + 1) / 2; 0 for length 0 on
  // track 3 (`zeroForEmpty`).
  static int trackBlockLength(int length, bool zeroForEmpty);
  // The record's hexadecimal text; empty when E + P exceeds 213.
  static std::string encryptedTrackRecord(int track2Len, int track3Len, const uint8_t expiry[2],
                                          const uint8_t maskedPan[20], const uint8_t trackRandom[4],
                                          const uint8_t macRandom[4], const uint8_t mac[4],
                                          const uint8_t* tracks, int tracksLen, const std::string& ksn);

  // Controller callbacks.
  void bootCallback(uint8_t status, const uint8_t* psamNo, uint8_t battery, const std::string& softVersion,
                    const std::string& hardwareVersion) override;
  void getPanCallback(uint8_t status, const uint8_t* pan, uint8_t panLen) override;
  void getMsrCallback(uint8_t, const uint8_t*, uint8_t, const uint8_t*, uint8_t) override {}
  void desMsrCallback(uint8_t status, int track2Len, int track3Len, const uint8_t* expiryDate,
                      const uint8_t* maskedPan, const uint8_t* trackRandom, const uint8_t* macRandom,
                      const uint8_t* mac, const uint8_t* encrypTracks, int encrypTracksLen) override;
  void cancelCmdCallback(uint8_t status) override;
  void desPinCallback(uint8_t status, const uint8_t* data, uint8_t dataLen) override;
  void initialCallback(uint8_t status) override;
  void poseeyPluggedCallback() override;
  void poseeyUnpluggedCallback() override;

 private:
  void msrTimeout();
  void detachFromController();

  PoseeyCtrl* poseey_;
  bool isPoseeyPlugged_ = false;
  int state_ = kStateWaiting;
  int swiperTimeout_ = 30;
  bool isTimeout_ = false;
  [[maybe_unused]] bool isInitial_ = false;  // kept as the library keeps it; nothing sets or reads it
  SwiperListener* swiperCtrlListener_ = nullptr;
  char ksn_[17] = {};
  uint8_t iBattery_ = 0;
  int hwVer_ = 0;
  int sfVer_ = 0;
  platform::TimerRef msrTimer_;
};

}  // namespace lumo::ruiyu
