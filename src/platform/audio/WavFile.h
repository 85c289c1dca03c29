#pragma once
// WAV files of 16-bit samples, read and written with libsndfile.
#include <cstdint>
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

}  // namespace lumo::platform
