#pragma once
// The command modulator and output renderer: turns the bytes of a command frame into a headset-jack
// waveform ahead of time and, on every render cycle, copies the part that is due (or a tone, or
// silence) into the output buffer.
//
// Threads: waveforms and tones are chosen on the engine's thread; the render entry runs on the audio
// render thread. The waveform is double-buffered: the builder only ever writes the buffer the render
// side is not reading (the render side pins the buffer it reads for the whole cycle), so a new
// command can be built while the previous one still plays. The render entry allocates nothing and
// takes no lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace lumo::rivar {

class AE1_CommandGenerator {
 public:
  static constexpr double kSampleRate = 44100.0;
  using Symbol8 = std::array<int16_t, 8>;

  AE1_CommandGenerator();
  ~AE1_CommandGenerator();
  AE1_CommandGenerator(const AE1_CommandGenerator&) = delete;
  AE1_CommandGenerator& operator=(const AE1_CommandGenerator&) = delete;

  // Waveform and tone selection (engine thread). Empty data stands for no data.
  void GenerateTone_Command_wavLength(std::span<const uint8_t> data, int length);
  void GenerateTone_Command_wavLength_Mode(std::span<const uint8_t> data, int length, int mode);
  void GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength(double f, double t,
                                                                               std::span<const uint8_t> data,
                                                                               int length);
  void GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength_Mode(
      double f, double t, std::span<const uint8_t> data, int length, int mode);
  void GenerateTone_Frequency_playTimeInSecond(double f, double t);
  void GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(double f1, double t1, double f2,
                                                                             double t2);
  void GenerateTone_PlayNonStopPowerFreq();
  void GenerateTone_PlayZero();
  void Clear();
  double getSampleRate() const { return kSampleRate; }
  static std::string decimalToBinary(int value);

  // Render entry (audio render thread): fills `frames` frames of interleaved stereo 16-bit
  // big-endian samples in the first buffer of `ioData` according to the audio callback code.
  void playerCallbackHandler(int frames, platform::AudioBufferList* ioData);
  void playerCallbackHandler_C01(int frames, platform::AudioBufferList* ioData);
  void playerCallbackHandler_C03(int frames, platform::AudioBufferList* ioData);
  void playerCallbackHandler_C04(int frames, platform::AudioBufferList* ioData);
  void playerCallbackHandler_C05(int frames, platform::AudioBufferList* ioData);
  void playerCallbackHandler_C06(int frames, platform::AudioBufferList* ioData);

  // Properties.
  double cmdOutputFrequency() const { return cmdOutputFrequency_.load(); }
  void setCmdOutputFrequency(double f) { cmdOutputFrequency_.store(f); }
  int audioCallbackCode() const { return audioCallbackCode_.load(); }
  void setAudioCallbackCode(int code) { audioCallbackCode_.store(code); }
  bool isUseWavResult1() const { return isUseWavResult1_.load(); }
  void setIsUseWavResult1(bool v) { isUseWavResult1_.store(v); }
  bool isNeedToResetPacket() const { return isNeedToResetPacket_.load(); }
  void setIsNeedToResetPacket(bool v) { isNeedToResetPacket_.store(v); }
  bool isPlayZero() const { return isPlayZero_.load(); }
  void setIsPlayZero(bool v) { isPlayZero_.store(v); }
  bool isPlayFrequencyAndNonCmd() const { return isPlayFrequencyAndNonCmd_.load(); }
  void setIsPlayFrequencyAndNonCmd(bool v) { isPlayFrequencyAndNonCmd_.store(v); }
  bool isPlayPrefixFreq() const { return isPlayPrefixFreq_.load(); }
  void setIsPlayPrefixFreq(bool v) { isPlayPrefixFreq_.store(v); }
  bool isPlayNonStopPowerFreq() const { return isPlayNonStopPowerFreq_.load(); }
  void setIsPlayNonStopPowerFreq(bool v) { isPlayNonStopPowerFreq_.store(v); }
  double freqRate_Prefix() const { return freqRate_Prefix_.load(); }
  void setFreqRate_Prefix(double v) { freqRate_Prefix_.store(v); }
  double freqPlayTimeInSecond_Prefix() const { return freqPlayTimeInSecond_Prefix_.load(); }
  void setFreqPlayTimeInSecond_Prefix(double v) { freqPlayTimeInSecond_Prefix_.store(v); }
  double freqRate2() const { return freqRate2_.load(); }
  void setFreqRate2(double v) { freqRate2_.store(v); }
  double freqPlayTimeInSecond2() const { return freqPlayTimeInSecond2_.load(); }
  void setFreqPlayTimeInSecond2(double v) { freqPlayTimeInSecond2_.store(v); }
  // Line-code memory: [0] previous bit, [1] previous symbol type (engine thread only).
  std::array<uint8_t, 2> prevState() const { return {prevState_[0], prevState_[1]}; }
  void setPrevState(std::array<uint8_t, 2> v) {
    prevState_[0] = v[0];
    prevState_[1] = v[1];
  }
  int totalPlayedPackage() const { return totalPlayedPackage_.load(); }
  void setTotalPlayedPackage(int v) { totalPlayedPackage_.store(v); }
  // The waveform buffers and their lengths in int16 samples (engine thread only). A buffer set
  // while the render side plays it is swapped in between two render cycles.
  const std::vector<int16_t>& wavResult1() const { return wav_[0]; }
  void setWavResult1(std::vector<int16_t> samples) { replaceBuffer(0, std::move(samples)); }
  const std::vector<int16_t>& wavResult2() const { return wav_[1]; }
  void setWavResult2(std::vector<int16_t> samples) { replaceBuffer(1, std::move(samples)); }
  // A buffer's length is its size: setting a length cuts the buffer to it (never past its end).
  int wavResultLen1() const { return static_cast<int>(wav_[0].size()); }
  void setWavResultLen1(int v) { cutBuffer(0, v); }
  int wavResultLen2() const { return static_cast<int>(wav_[1].size()); }
  void setWavResultLen2(int v) { cutBuffer(1, v); }
  // The waveform the render side plays now (engine thread only).
  const std::vector<int16_t>& currentWaveform() const { return wav_[isUseWavResult1_.load() ? 0 : 1]; }

  // Symbol tables (interleaved stereo int16), shared by every generator and never set: the readers
  // understand only these exact values.
  static const Symbol8 node01_11025, node10_11025, node00_11025, node11_11025;
  static const Symbol8 node01_11025_s, node10_11025_s, node00_11025_s, node11_11025_s;
  static const std::array<int16_t, 8> fsk_11025_symbol;
  static const std::array<int16_t, 12> fsk_7350_symbol;
  static const std::array<int16_t, 16> fsk_5512_symbol;
  static const std::array<int16_t, 48> fsk_1837_symbol;
  static const std::array<int16_t, 72> fsk_1225_symbol;

 private:
  struct Scratch {
    int16_t* data;
    int capacity;  // int16 samples
  };
  int WriteByte(const Scratch& s, int current, uint8_t byte, int mode);
  int WriteBit(const Scratch& s, int current, bool one);
  int WriteBit_11025(const Scratch& s, int current, bool one, int mode);
  int WriteSymbol_11025(const Scratch& s, int current, int symbolType, int mode);
  int WriteBit_FSK(const Scratch& s, int current, bool one, int mode);
  int WriteSymbol_FSK(const Scratch& s, int current, int symbolType, int mode);
  static int copySymbol(const Scratch& s, int current, const int16_t* symbol, int count);
  // Builds the command's waveform into the buffer the render side does not read and makes it the
  // current one; false (nothing changed) for no data or a waveform too long.
  bool loadWaveform(std::span<const uint8_t> data, int length, int mode);

  // Render side helpers.
  struct Pinned {
    const int16_t* data = nullptr;
    int length = 0;
  };
  Pinned pinWaveform();
  void unpinWaveform();
  void waitUntilUnpinned(int index) const;
  void replaceBuffer(int index, std::vector<int16_t> samples);
  void cutBuffer(int index, int length);
  bool restartIfNeeded();

  std::atomic<double> cmdOutputFrequency_{3000.0};
  std::atomic<int> audioCallbackCode_{0};
  uint8_t prevState_[2] = {0, 0};
  std::vector<int16_t> wav_[2];
  std::atomic<bool> isUseWavResult1_{true};
  std::atomic<int> pinned_{-1};  // buffer index the render side reads, -1 none
  std::atomic<bool> isNeedToResetPacket_{false};
  std::atomic<bool> isPlayZero_{true};
  std::atomic<bool> isPlayFrequencyAndNonCmd_{false};
  std::atomic<bool> isPlayPrefixFreq_{false};
  std::atomic<bool> isPlayNonStopPowerFreq_{false};
  std::atomic<double> freqRate_Prefix_{0}, freqPlayTimeInSecond_Prefix_{0};
  std::atomic<double> freqRate2_{0}, freqPlayTimeInSecond2_{0};
  std::atomic<int> totalPlayedPackage_{0};
};

}  // namespace lumo::rivar
