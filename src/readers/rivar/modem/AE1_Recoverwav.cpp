/*
 * Writes a tiny MP3 clip to the temporary folder, has the shared audio session play it, and
 * removes it again. TryRecover clears any leftover clip first and plays only if the new one was
 * written. The audio controller's reset is called last, whether or not that worked.
 */
#include "readers/rivar/modem/AE1_Recoverwav.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/audio/AudioSession.h"
#include "platform/core/Paths.h"
#include "readers/rivar/modem/AE1_AudioController.h"

namespace lumo::rivar {

const std::vector<uint8_t>& AE1_Recoverwav::clip() {
  static const std::vector<uint8_t> bytes = [] {
    // One MPEG-1 Layer III frame header (128 kbit/s, 44.1 kHz, mono) and a silent frame body.
    std::vector<uint8_t> b(132, 0);
    b[0] = 0xFF;
    b[1] = 0xFB;
    b[2] = 0x90;
    b[3] = 0xC4;
    return b;
  }();
  return bytes;
}

std::string AE1_Recoverwav::recoverWavPath() {
  return platform::Paths::join(platform::Paths::tmp(), kFileName);
}

bool AE1_Recoverwav::CreateRecoverWavInTemp() {
  const std::string path = recoverWavPath();
  const std::string temp = path + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto& data = clip();
  // A short write or a failed sync counts as failure. Syncing before the rename means the final
  // name is only given to a completely written clip.
  const bool ok =
      ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // On failure the partial file is removed, so no .part file is left behind.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

void AE1_Recoverwav::DeleteRecoverWavInTemp() {
  const std::string path = recoverWavPath();
  if (::access(path.c_str(), F_OK) == 0) std::remove(path.c_str());
}

void AE1_Recoverwav::TryRecover() {
  DeleteRecoverWavInTemp();
  if (CreateRecoverWavInTemp()) platform::AudioSession::shared().playMediaFile(recoverWavPath());
  DeleteRecoverWavInTemp();
  AE1_AudioController::ForceResetMagRecorderHasAudioSessionInitializedAfterKillMediaserverd();
}

}  // namespace lumo::rivar
