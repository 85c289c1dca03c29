#pragma once
// WAV files of 16-bit samples, read and written with libsndfile.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform {

struct WavData {
  int sampleRate = 44100;
  int channels = 1;
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  // One channel of the recording (0-based); empty when out of range.
  std::vector<int16_t> channel(int index) const;
};

// Reads any format libsndfile knows, converted to 16-bit; nullopt (with the reason) on failure.
std::optional<WavData> readWav(const std::string& path, std::string* error = nullptr);
// Writes 16-bit PCM WAV; false (with the reason) on failure.
bool writeWav(const std::string& path, const WavData& data, std::string* error = nullptr);

// Reads a recording piece by piece, in constant memory whatever its length. A plain 16-bit PCM
// WAV is read directly from the file; any other format libsndfile knows goes through libsndfile
// (which is then loaded).
class WavReader {
 public:
  // Null (with the reason) when the file cannot be read as audio.
  static std::unique_ptr<WavReader> open(const std::string& path, std::string* error = nullptr);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  // Reads up to `frames` frames of interleaved 16-bit samples into `out` (frames x channels
  // values); returns the frames read, 0 at the end.
  size_t read(int16_t* out, size_t frames);
  // Back to the first frame; false when the file cannot seek.
  bool rewind();

 private:
  WavReader() = default;
  void* file_ = nullptr;  // libsndfile's handle
  // A plain 16-bit PCM WAV read directly: its data chunk, and the frames not read yet.
  std::FILE* pcm_ = nullptr;
  long dataOffset_ = 0;
  size_t dataFrames_ = 0;
  size_t framesLeft_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;
};

}  // namespace lumo::platform
