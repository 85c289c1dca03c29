#pragma once
// The RuiYu reader controller: turns requests into commands of AtCmd, decodes each accepted reply
// by its command code for one delegate per kind of result, follows the audio route to learn when
// the reader is plugged in or pulled out (saving and restoring the music volume around it), runs
// the boot exchange (detect time-out, a new try every 3 s through the adaption table) and keeps
// the adaption index that answered in "poseey.ini" (Documents).
//
// Every field of a reply is read within the reply's LEN; a reply too short for its fields ends as
// status 20 when the reader said success, and keeps the reader's own failure status otherwise.
// Main loop only.
#include <array>
#include <cstdint>
#include <string>

#include "platform/audio/AudioSession.h"
#include "platform/core/RunLoop.h"
#include "readers/ruiyu/AtCmd.h"

namespace lumo::ruiyu {

inline constexpr uint8_t kStatusNoData = 20;
inline constexpr uint8_t kStatusDetectTimeout = 255;

class BootDelegate {
 public:
  virtual ~BootDelegate() = default;
  virtual void bootCallback(uint8_t status, const uint8_t* psamNo, uint8_t battery,
                            const std::string& softVersion, const std::string& hardwareVersion) = 0;
};
class GetPanDelegate {
 public:
  virtual ~GetPanDelegate() = default;
  virtual void getPanCallback(uint8_t status, const uint8_t* pan, uint8_t panLen) = 0;
};
class GetMsrDelegate {
 public:
  virtual ~GetMsrDelegate() = default;
  virtual void getMsrCallback(uint8_t status, const uint8_t* track2, uint8_t track2Len, const uint8_t* track3,
                              uint8_t track3Len) = 0;
};
class DesMsrDelegate {
 public:
  virtual ~DesMsrDelegate() = default;
  virtual void desMsrCallback(uint8_t status, int track2Len, int track3Len, const uint8_t* expiryDate,
                              const uint8_t* maskedPan, const uint8_t* trackRandom, const uint8_t* macRandom,
                              const uint8_t* mac, const uint8_t* encrypTracks, int encrypTracksLen) = 0;
};
class DesPinDelegate {
 public:
  virtual ~DesPinDelegate() = default;
  virtual void desPinCallback(uint8_t status, const uint8_t* data, uint8_t dataLen) = 0;
};
class CalMacDelegate {
 public:
  virtual ~CalMacDelegate() = default;
  virtual void calMacCallback(uint8_t status, const uint8_t* data, uint8_t dataLen) = 0;
};
class InitialDelegate {
 public:
  virtual ~InitialDelegate() = default;
  virtual void initialCallback(uint8_t status) = 0;
};
class PowerOffDelegate {
 public:
  virtual ~PowerOffDelegate() = default;
  virtual void powerOffCallback(uint8_t status) = 0;
};
class CancelCmdDelegate {
 public:
  virtual ~CancelCmdDelegate() = default;
  virtual void cancelCmdCallback(uint8_t status) = 0;
};
class PoseeyPluggedDelegate {
 public:
  virtual ~PoseeyPluggedDelegate() = default;
  virtual void poseeyPluggedCallback() = 0;
};
class PoseeyUnpluggedDelegate {
 public:
  virtual ~PoseeyUnpluggedDelegate() = default;
  virtual void poseeyUnpluggedCallback() = 0;
};

// Two upper-case hexadecimal characters per byte; nothing for absent bytes.
std::string Split(const uint8_t* bytes, size_t count);

class PoseeyCtrl : public AtCmdRspDelegate {
 public:
  static constexpr const char* kSettingsFile = "poseey.ini";
  static constexpr std::array<uint8_t, 13> recvAutoAdapterVolume = {25, 20, 16, 12, 10, 8, 7,
                                                                    6,  5,  4,  3,  2,  1};
  static constexpr double kAutoAdapterSeconds = 3.0;
  static constexpr float kReaderVolume = 0.8f;

  static PoseeyCtrl& getPoseeyCtrl();

  void initPoseeyCtrl();
  void startConn();
  void restart();
  void close();
  void mediaInit();
  std::string currentRoute() const;
  void readAutoAdapter();
  void startDetectedTimer();
  void stopDetectedTimer();
  void startAutoAdapter();
  bool checkExecAble() const;

  // Requests.
  void audioLevelRequest(uint8_t level);
  void getPanRequest();
  void getDesMsrRequest(const uint8_t* data, uint8_t dataLen);
  void cancelMsrRequest();
  void getPSAMInfoRequest();
  void desMsrRequest();
  void desPinRequest(const uint8_t* data, uint8_t n);
  void calMacRequest(const uint8_t* data, uint8_t n);
  void initialRequest(const uint8_t* data, uint8_t n);
  void powerOffRequest();
  void getRsaPublicKeyRequest();
  void desPinRequestSecurity(const uint8_t* data, uint8_t n);
  int rsaPublicEncry(const uint8_t* exponent, const uint8_t* modulus, const uint8_t* data, int dataLen,
                     uint8_t* output);

  // AtCmdRspDelegate
  void cmdRspDelegate(PoseeyCmd_T reply) override;

  // Accessors.
  bool getPoseeyFlag() const { return poseeyFlag_; }
  void setPoseeyFlag(bool v) { poseeyFlag_ = v; }
  float getMusicVolume() const { return musicVolume_; }
  void setMusicVolume(float v) { musicVolume_ = v; }
  const uint8_t* getPinDesBefore() const { return pinDesBefore_; }
  void setPinDesBefore(const uint8_t* b);
  int detectTimeout() const { return detectTimeout_; }
  void setDetectTimeout(int seconds) { detectTimeout_ = seconds; }
  int recvAutoAdapterVolumeIndex() const { return recvAutoAdapterVolumeIndex_; }
  void setRecvAutoAdapterVolumeIndex(int i) { recvAutoAdapterVolumeIndex_ = i; }
  int msrType() const { return msrType_; }
  void setMsrType(int type) { msrType_ = type; }
  uint8_t desDataType() const { return desDataType_; }
  void setDesDataType(uint8_t type) { desDataType_ = type; }
  bool autoAdapterFlag() const { return autoAdapterFlag_; }
  void setAutoAdapterFlag(bool v) { autoAdapterFlag_ = v; }
  AtCmd& mAtCmd() { return *mAtCmd_; }
  // The boot exchange's 3-s repeat timer and the detect timer, or none.
  const platform::TimerRef& autoAdapterTimer() const { return autoAdapterTimer_; }
  const platform::TimerRef& detectTimer() const { return detectTimer_; }

  BootDelegate* bootDelegate = nullptr;
  GetPanDelegate* getPanDelegate = nullptr;
  GetMsrDelegate* getMsrDelegate = nullptr;
  DesMsrDelegate* desMsrDelegate = nullptr;
  CancelCmdDelegate* cancelCmdDelegate = nullptr;
  DesPinDelegate* desPinDelegate = nullptr;
  InitialDelegate* initialDelegate = nullptr;
  CalMacDelegate* calMacDelegate = nullptr;
  PowerOffDelegate* powerOffDelegate = nullptr;
  PoseeyPluggedDelegate* poseeyPluggedDelegate = nullptr;
  PoseeyUnpluggedDelegate* poseeyUnpluggedDelegate = nullptr;

 private:
  PoseeyCtrl() = default;
  void TimerForDetected();
  void TimerForAutoAdapter();
  void writeAutoAdapter() const;
  void routeChanged(uint32_t reason, const std::string& route);
  static void audioRouteChangeListenerCallback(void* self, platform::AudioSessionProperty property);
  void dispatchCardRead(const PoseeyCmd_T& f, uint8_t status, size_t end);

  AtCmd* mAtCmd_ = nullptr;
  int msrType_ = 2;
  uint8_t desDataType_ = 0;
  bool poseeyFlag_ = false;
  float musicVolume_ = 0;
  uint8_t pinDesBefore_[8] = {};
  bool autoAdapterFlag_ = false;
  int recvAutoAdapterVolumeIndex_ = 0;
  platform::TimerRef autoAdapterTimer_;
  int detectTimeout_ = 15;
  platform::TimerRef detectTimer_;
  bool routeListener_ = false;
};

}  // namespace lumo::ruiyu
