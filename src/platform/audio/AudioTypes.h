#pragma once
// Buffers, formats and status values shared by the audio session, the audio unit and the jack.
#include <cstdint>

namespace lumo::platform {

inline constexpr double kAudioSampleRate = 44100.0;
using AudioStatus = int32_t;

// Status values of the stand-in audio services.
inline constexpr AudioStatus kAudioOK = 0;
inline constexpr AudioStatus kAudioFailed = -1;                   // generic failure
inline constexpr AudioStatus kAudioParameterError = -50;          // bad argument or size
inline constexpr AudioStatus kAudioUninitialized = -10867;        // unit not initialised
inline constexpr AudioStatus kAudioSessionNotInitialized = 1001;  // session never initialised
inline constexpr AudioStatus kAudioSessionAlreadyInitialized = 1002;
inline constexpr AudioStatus kAudioSessionNotActive = 1003;
inline constexpr AudioStatus kAudioSessionBusy = 1004;  // e.g. cannot (de)activate now
inline constexpr AudioStatus kAudioSessionIncompatibleCategory = 1005;

// One buffer of samples.
struct AudioBuffer {
  uint32_t channels = 0;
  uint32_t byteSize = 0;
  void* data = nullptr;
};

// A list of buffers (at most two: one per channel when not interleaved).
struct AudioBufferList {
  uint32_t count = 0;
  AudioBuffer buffers[2];
};

// Linear PCM format of one direction of the audio unit.
struct AudioStreamFormat {
  double sampleRate = kAudioSampleRate;
  uint32_t channels = 1;
  uint32_t bitsPerChannel = 16;
  uint32_t bytesPerFrame = 2;
  bool bigEndian = false;
  bool signedInteger = true;
  bool packed = true;
  bool operator==(const AudioStreamFormat&) const = default;
};

// Time stamp of a render cycle.
struct AudioTimeStamp {
  double sampleTime = 0;
};

}  // namespace lumo::platform
