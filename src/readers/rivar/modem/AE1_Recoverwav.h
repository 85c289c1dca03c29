#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::rivar {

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

}  // namespace lumo::rivar
