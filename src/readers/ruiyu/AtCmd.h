#pragma once
// The RuiYu reader's command layer: builds command frames, keeps the command queue (entry 0 is the
// outstanding command), modulates and sends (and resends every second) the command at its head,
// feeds every recorded block to the demodulator, or while calibrating to the calibration decoder,
// checks each decoded reply and hands the accepted ones to its AtCmdRspDelegate (the reader
// controller). At the end of calibration it asks the reader controller for the boot exchange.
//
// Frame, phone to reader: 9B, serial, LEN, code, LEN-1 parameter bytes, LRC (exclusive-or of all
// before it); at most 68 bytes. Reply: 5B, serial + 1, LEN, code, status, data, LRC.
//
// Threads: one strand, the main loop: recorded blocks, the resend and cancel timers and the
// controller's calls all run there.
#include <cstdint>
#include <vector>

#include "platform/core/RunLoop.h"
#include "readers/ruiyu/AudioIO.h"
#include "readers/ruiyu/PoseeyCalibration.h"
#include "readers/ruiyu/PoseeyModem.h"

namespace lumo::ruiyu {

// One frame in either direction (_PoseeyCmd_T: a leading underscore before a capital is reserved
// in C++).
struct PoseeyCmd_T {
  uint8_t head = 0;
  uint8_t Serial = 0;
  uint8_t len = 0;
  uint8_t data[255] = {};
  uint8_t checksum = 0;
  // Byte i of the frame (head, serial, LEN, then data).
  uint8_t at(size_t i) const {
    return i == 0 ? head : i == 1 ? Serial : i == 2 ? len : (i - 3 < 255 ? data[i - 3] : 0);
  }
};

// One record of the record update (_PSAMRecord_T, spelt without the reserved leading underscore).
struct PSAMRecord_T {
  uint8_t id = 0;
  uint8_t len = 0;
  uint8_t data[255] = {};
};

class AtCmdRspDelegate {
 public:
  virtual ~AtCmdRspDelegate() = default;
  virtual void cmdRspDelegate(PoseeyCmd_T reply) = 0;
};

class AtCmd : public AudioReadDelegate {
 public:
  static constexpr uint8_t kCmdHead = 0x9B;
  static constexpr uint8_t kReplyHead = 0x5B;
  static constexpr size_t kQueueSize = 10;
  static constexpr size_t kPcmSamples = 10240;
  static constexpr double kCancelSeconds = 0.3;

  static AtCmd& getAtCmd();
  ~AtCmd() override;

  void initAtCmd();
  void close();
  void startAudioCalibrate();

  uint8_t getCmdHead() const { return kCmdHead; }
  uint32_t getPoseeyCmdCount() const { return poseeyCmdCount_; }
  uint8_t plusSerial();
  void done(const PoseeyCmd_T& cmd);
  void execCmd();
  void execNextCmd();
  void cmdListRemove();
  void clearAllCmd();
  // The cancel timer's end: the cancel is taken as answered with status 0.
  void stopResend();

  // Builders: each returns the record it built and has offered it to the queue. A frame over 68
  // bytes is refused: an all-zero record, nothing queued.
  PoseeyCmd_T audioLevelCmd(uint8_t level);
  PoseeyCmd_T getPoseeyStatusCmd();
  PoseeyCmd_T desMsrCmd(uint8_t b);
  PoseeyCmd_T msrBeginCmd(uint8_t type, const uint8_t* orderId, uint8_t n);
  PoseeyCmd_T getPanCmd();
  PoseeyCmd_T encryptDataCmd(uint8_t a, uint8_t index, const uint8_t* data, uint8_t n);
  PoseeyCmd_T updateRecordCmd(uint8_t count, const PSAMRecord_T* records);
  PoseeyCmd_T updateTKeyCmd(const uint8_t key[16], const uint8_t inKey[16]);
  PoseeyCmd_T generateTKeyCmd(const uint8_t* bytes, uint8_t n);
  PoseeyCmd_T sendPsamCmd(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t lc, uint8_t le,
                          const uint8_t* data);
  PoseeyCmd_T devicePowerOffCmd();
  PoseeyCmd_T setPoseeyIDCmd(const uint8_t* bytes, uint8_t n);
  PoseeyCmd_T getPoseeyIDCmd();
  PoseeyCmd_T getRsaPublicKeyCmd(uint8_t b);
  PoseeyCmd_T initialCmd(const uint8_t* bytes, uint8_t n);
  PoseeyCmd_T confirmRecvCmd();
  PoseeyCmd_T stopSwiper();
  PoseeyCmd_T cancelCmd();

  // AudioReadDelegate
  void readComplete(const int16_t* samples, uint32_t len) override;
  void parseAtCmd(const uint8_t* bytes, uint16_t len);

  // Diagnostics: appends the samples (2 bytes each, as they lie in memory) to "PcmRecord.pcm" in
  // the Documents folder, the whole file written again atomically. False when it cannot be written.
  static constexpr const char* kPcmFile = "PcmRecord.pcm";
  static bool writePcmFile(const uint16_t* samples, size_t count);

  AudioIO* mIO() const { return mIO_; }
  void setMIO(AudioIO* io) { mIO_ = io; }
  AtCmdRspDelegate* cmdRspDelegate() const { return cmdRspDelegate_; }
  void setCmdRspDelegate(AtCmdRspDelegate* d) { cmdRspDelegate_ = d; }
  bool isFirstCali() const { return isFirstCali_; }
  void setIsFirstCali(bool v) { isFirstCali_ = v; }
  bool isOldFirstCheck() const { return isOldFirstCheck_; }
  void setIsOldFirstCheck(bool v) { isOldFirstCheck_ = v; }

  // Inspection (tests).
  uint8_t serialNo() const { return serialNo_; }
  const PoseeyCmd_T& cmdAt(size_t i) const { return poseeyCmdList_[i]; }
  uint16_t pcmLen() const { return pcmLen_; }
  const AudDecodeState& decoder() const { return decoder_; }

 private:
  AtCmd() = default;
  PoseeyCmd_T build(uint8_t code, const std::vector<uint8_t>& params);
  void finishCalibration();

  std::vector<int16_t> pcm_;
  std::vector<int16_t> caliPcm_;  // the calibration tone has a buffer of its own
  uint16_t pcmLen_ = 0;
  uint8_t serialNo_ = 0;
  uint32_t readFrequency_ = 8000;
  uint32_t poseeyCmdCount_ = 0;
  PoseeyCmd_T poseeyCmdList_[kQueueSize];
  AudioIO* mIO_ = nullptr;
  AtCmdRspDelegate* cmdRspDelegate_ = nullptr;
  bool isFirstCali_ = true;
  bool isOldFirstCheck_ = false;
  AudDecodeState decoder_;
  ComCaliState cali_;
  platform::TimerRef cancelTimer_;
};

}  // namespace lumo::ruiyu
