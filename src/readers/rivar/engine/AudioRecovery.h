#pragma once
// Small companions of the audio path: recovery of the audio system after the audio unit failed to
// start, the error of an audio set-up step, and a capture record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Recovery: plays a short clip from the temporary folder so the media server wakes up again, and
// has the next session set-up initialise the session again.
class AE1_Recoverwav {
 public:
  static constexpr const char* kFileName = "recoversound.mp3";
  static std::string recoverWavPath();
  // Writes the clip into the temporary folder atomically; false on failure.
  static bool CreateRecoverWavInTemp();
  static void DeleteRecoverWavInTemp();
  static void TryRecover();
  // The clip written (a valid MPEG-1 Layer III frame header followed by silence).
  static const std::vector<uint8_t>& clip();
};

// Error of an audio set-up step: a message of at most 255 characters and a status code.
class AE1_CAXException {
 public:
  AE1_CAXException(std::string_view message, long code);
  const std::string& message() const { return message_; }
  long code() const { return code_; }

 private:
  std::string message_;
  long code_;
};

// Capture record: five sample arrays with their counts and two flags. Arrays are allocated when
// first used.
class AE1_WavBuffer {
 public:
  static constexpr size_t kSizes[5] = {10584000, 882, 882, 882, 10628100};
  ~AE1_WavBuffer() { Clear(); }
  // The array `index` (0-4), allocated on first use.
  std::vector<uint8_t>& array(int index);
  int& count(int index) { return counts_[index]; }
  bool flag1 = false;
  bool flag2 = false;
  // Counts to 0; each present array is overwritten with 0xFF, then 0x00, and released.
  void Clear();

 private:
  std::vector<uint8_t> arrays_[5];
  int counts_[5] = {};
};

}  // namespace lumo
