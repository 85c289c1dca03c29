// Fuzzes reading recordings (WAV and whatever else the sound-file library recognises). The input
// is handed over as a file in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("wav", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done == size) {
    std::string error;
    const auto wav = lumo::platform::readWav("/proc/self/fd/" + std::to_string(fd), &error);
    if (wav && (wav->channels <= 0 || wav->samples.size() % static_cast<size_t>(wav->channels) != 0))
      __builtin_trap();
  }
  close(fd);
  return 0;
}
