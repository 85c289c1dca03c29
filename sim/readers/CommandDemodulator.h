#pragma once
// Reader-side demodulation of the phone's commands: one burst of samples (as heard by the reader,
// with some silence before it) decoded in any of the phone modulator's line codes.
#include <cstdint>
#include <span>
#include <vector>

namespace lumo::sim {

enum class CommandLineCode {
  Manchester,   // any bit rate: a 1 bit low then high, a 0 bit high then low
  Symbol11025,  // 11025 bit/s phase-continuous symbols (sine or square)
  Fsk,          // two-frequency FSK, modes 2, 3 and 4
};

struct CommandLineOptions {
  CommandLineCode code = CommandLineCode::Manchester;
  double bitRate = 4000.0;  // Manchester only
  int fskMode = 2;          // Fsk only
  // A wake-up tone the phone plays before the command (0: none).
  double prefixToneHz = 0.0;
  double prefixToneSeconds = 0.0;
  // The command opens with zero bytes and then 01 (Manchester only): the reader locks its bit
  // timing on that start byte, as a run of zeros alone leaves it half a bit out. The bytes
  // returned begin with that 01.
  bool zerosThenStartByte = false;
};

// The bytes of the command in `burst`; complete bytes only, empty when nothing decodes.
std::vector<uint8_t> decodeCommandBurst(std::span<const int16_t> burst, const CommandLineOptions& options);

}  // namespace lumo::sim
