/*
 * Reads and writes 16-bit sound files, with libsndfile loaded at run time. readWav() and
 * writeWav() handle a whole recording through the library. WavReader streams instead: open() first
 * tries to parse the file as a plain PCM WAV and read it with stdio, and falls back to libsndfile
 * for other formats. A reader therefore holds either pcm_ or file_, and read(), rewind() and the
 * destructor branch on which one is set.
 */
#include "platform/audio/WavFile.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/core/SharedLibrary.h"

namespace lumo::platform {

namespace {

// The sound-file library, loaded by the first recording read or written (it brings the codecs of
// a dozen formats with it).
struct SndfileLibrary {
  // decltype takes the signatures from the library's header without referring to its symbols, so
  // calls are type-checked but nothing has to be linked.
  decltype(&::sf_open) open;
  decltype(&::sf_strerror) strerror;
  decltype(&::sf_readf_short) readf_short;
  decltype(&::sf_writef_short) writef_short;
  decltype(&::sf_seek) seek;
  decltype(&::sf_close) close;
};

const SndfileLibrary* loadSndfile() {
  void* h = SharedLibrary::open("libsndfile.so.1");
  if (h == nullptr) return nullptr;
  static SndfileLibrary l{};
  using L = SharedLibrary;
  // A single missing function makes the whole table unusable, so callers need to test only the
  // table pointer.
  const bool ok = L::bind(h, "sf_open", l.open) && L::bind(h, "sf_strerror", l.strerror) &&
                  L::bind(h, "sf_readf_short", l.readf_short) && L::bind(h, "sf_writef_short", l.writef_short) &&
                  L::bind(h, "sf_seek", l.seek) && L::bind(h, "sf_close", l.close);
  return ok ? &l : nullptr;
}

const SndfileLibrary* sndfile() {
  // The static runs the load once and keeps its result, a failure included: later calls get
  // nullptr again without another attempt.
  static const SndfileLibrary* library = loadSndfile();
  return library;
}

// Opens `path`, or says why not.
SNDFILE* openSound(const std::string& path, int mode, SF_INFO* info, std::string* error) {
  const SndfileLibrary* l = sndfile();
  if (l == nullptr) {
    if (error) *error = "cannot load the sound-file library (libsndfile)";
    return nullptr;
  }
  SNDFILE* file = l->open(path.c_str(), mode, info);
  // There is no handle after a failed open; with a null one libsndfile describes its most recent
  // open error.
  if (file == nullptr && error) *error = l->strerror(nullptr);
  return file;
}

}  // namespace

std::vector<int16_t> WavData::channel(int index) const {
  std::vector<int16_t> out;
  // An index outside the channels gives an empty vector, not an error.
  if (index < 0 || index >= channels) return out;
  out.reserve(frames());
  for (size_t f = 0; f < frames(); ++f)
    out.push_back(samples[f * static_cast<size_t>(channels) + static_cast<size_t>(index)]);
  return out;
}

std::optional<WavData> readWav(const std::string& path, std::string* error) {
  // libsndfile expects a zeroed info when reading and fills it from the file.
  SF_INFO info{};
  SNDFILE* file = openSound(path, SFM_READ, &info, error);
  if (file == nullptr) return std::nullopt;
  WavData data;
  data.sampleRate = info.samplerate;
  data.channels = info.channels;
  constexpr sf_count_t kMaxFrames = sf_count_t{1} << 28;  // ~100 minutes at 44.1 kHz
  // Checked before the buffer is sized, because these numbers come from the file's header.
  if (info.channels <= 0 || info.channels > 16 || info.frames < 0 || info.frames > kMaxFrames) {
    sndfile()->close(file);
    if (error) *error = "unsupported channel count or length";
    return std::nullopt;
  }
  data.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t read = sndfile()->readf_short(file, data.samples.data(), info.frames);
  sndfile()->close(file);
  // Decoding may yield fewer frames than the header announced; the tail is cut off so that it does
  // not pass for silence. A negative count leaves no samples.
  data.samples.resize(static_cast<size_t>(read < 0 ? 0 : read) * static_cast<size_t>(info.channels));
  return data;
}

namespace {

// Putting the bytes together one by one gives the same value on a host of either byte order.
uint32_t littleEndian32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t littleEndian16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Where a plain 16-bit PCM WAV keeps its samples.
struct PcmLayout {
  int sampleRate = 0;
  int channels = 0;
  long dataOffset = 0;
  size_t frames = 0;
};

// The layout of `file` when it is a RIFF WAVE of 16-bit PCM samples with its format chunk before
// its data chunk; nullopt for anything else (left to libsndfile). A data chunk that claims more
// than the file holds (a recording cut short, or one written while streaming) ends with the file.
std::optional<PcmLayout> plainPcmLayout(std::FILE* file) {
  unsigned char riff[12];
  if (std::fread(riff, 1, sizeof riff, file) != sizeof riff) return std::nullopt;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;
  if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long fileSize = std::ftell(file);
  if (fileSize < 0 || std::fseek(file, 12, SEEK_SET) != 0) return std::nullopt;
  std::optional<PcmLayout> layout;
  // Set by the format chunk together with layout, so it is valid whenever the data chunk is
  // accepted.
  size_t blockAlign = 0;
  // Walks the chunks from just after the 12-byte RIFF header, seeking to each one, so it does not
  // matter how much of the previous chunk was read.
  for (long at = 12; at + 8 <= fileSize;) {
    unsigned char chunk[8];
    if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk)
      return std::nullopt;
    const uint32_t size = littleEndian32(chunk + 4);
    const long body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[40] = {};
      // At least the 16 bytes of the basic format are required, and at most 40 are read. The
      // zeroed buffer means an extensible header cut short shows sub-format 0 and is turned down
      // below.
      if (size < 16 || std::fread(fmt, 1, std::min<size_t>(size, sizeof fmt), file) < 16) return std::nullopt;
      uint16_t format = littleEndian16(fmt);
      if (format == 0xFFFE && size >= 40) format = littleEndian16(fmt + 24);  // extensible: its sub-format
      const int channels = littleEndian16(fmt + 2);
      blockAlign = littleEndian16(fmt + 12);
      // Format 1 is integer PCM. Requiring 2 bytes per channel in each block, such as 4 for
      // stereo, also keeps blockAlign from being zero in the division below.
      if (format != 1 || littleEndian16(fmt + 14) != 16 || channels < 1 || channels > 16 ||
          blockAlign != 2u * static_cast<size_t>(channels))
        return std::nullopt;
      layout = PcmLayout{static_cast<int>(littleEndian32(fmt + 4)), channels, 0, 0};
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!layout) return std::nullopt;
      layout->dataOffset = body;
      // With 1000 bytes left in the file, a stereo chunk claiming 4,000,000 counts as 1000 / 4 =
      // 250 frames. A partial last frame is rounded away.
      const auto bytes = std::min<uint64_t>(size, static_cast<uint64_t>(fileSize - body));
      layout->frames = static_cast<size_t>(bytes / blockAlign);
      return layout;
    }
    // Chunks are padded to an even length and the padding is not part of the size: a body at 44
    // with size 5 puts the next chunk at 50.
    at = body + static_cast<long>(size) + static_cast<long>(size & 1);
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<WavReader> WavReader::open(const std::string& path, std::string* error) {
  if (std::FILE* file = std::fopen(path.c_str(), "rbe")) {
    const auto layout = plainPcmLayout(file);
    // The rate was converted from 32 unsigned bits, so a huge value shows up as negative and is
    // refused here along with zero.
    if (layout && layout->sampleRate > 0 && std::fseek(file, layout->dataOffset, SEEK_SET) == 0) {
      std::unique_ptr<WavReader> reader(new WavReader());
      // From here the reader owns the file and its destructor closes it; on the fallback path it
      // is closed before libsndfile opens the path again.
      reader->pcm_ = file;
      reader->dataOffset_ = layout->dataOffset;
      reader->dataFrames_ = reader->framesLeft_ = layout->frames;
      reader->sampleRate_ = layout->sampleRate;
      reader->channels_ = layout->channels;
      return reader;
    }
    std::fclose(file);
  }
  SF_INFO info{};
  SNDFILE* file = openSound(path, SFM_READ, &info, error);
  if (file == nullptr) return nullptr;
  // There is no limit on length, unlike in readWav(), since the caller supplies the buffer and
  // reads in pieces.
  if (info.channels <= 0 || info.channels > 16) {
    sndfile()->close(file);
    if (error) *error = "unsupported channel count";
    return nullptr;
  }
  std::unique_ptr<WavReader> reader(new WavReader());
  reader->file_ = file;
  reader->sampleRate_ = info.samplerate;
  reader->channels_ = info.channels;
  return reader;
}

WavReader::~WavReader() {
  if (pcm_) std::fclose(pcm_);
  if (file_) sndfile()->close(static_cast<SNDFILE*>(file_));
}

size_t WavReader::read(int16_t* out, size_t frames) {
  if (pcm_) {
    // The item size is one whole frame, so the result counts frames. Stopping at framesLeft_ keeps
    // chunks that follow the data from being read as sound.
    const size_t n = std::fread(out, 2 * static_cast<size_t>(channels_), std::min(frames, framesLeft_), pcm_);
    framesLeft_ -= n;
    // File samples are little-endian, so a big-endian host swaps the two bytes of each one.
    if constexpr (std::endian::native == std::endian::big)
      for (size_t i = 0; i < n * static_cast<size_t>(channels_); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(out[i]) << 8 | static_cast<uint16_t>(out[i]) >> 8);
    return n;
  }
  const sf_count_t n = sndfile()->readf_short(static_cast<SNDFILE*>(file_), out, static_cast<sf_count_t>(frames));
  // End of file and a failed read both come back as 0.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool WavReader::rewind() {
  if (pcm_) {
    if (std::fseek(pcm_, dataOffset_, SEEK_SET) != 0) return false;
    // The count has to be restored with the position, or read() would still treat the data as used
    // up.
    framesLeft_ = dataFrames_;
    return true;
  }
  // sf_seek returns the new frame position, so 0 means success.
  return sndfile()->seek(static_cast<SNDFILE*>(file_), 0, SEEK_SET) == 0;
}

bool writeWav(const std::string& path, const WavData& data, std::string* error) {
  if (data.channels <= 0 || data.sampleRate <= 0) {
    if (error) *error = "bad format";
    return false;
  }
  SF_INFO info{};
  info.samplerate = data.sampleRate;
  info.channels = data.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = openSound(path, SFM_WRITE, &info, error);
  if (file == nullptr) return false;
  const sf_count_t frames = static_cast<sf_count_t>(data.frames());
  const sf_count_t written = sndfile()->writef_short(file, data.samples.data(), frames);
  // Closed before the results are judged, so the handle is released on failure too, and an error
  // while finishing the file counts as a short write. A partly written file is not removed.
  const int closed = sndfile()->close(file);
  if (written != frames || closed != 0) {
    if (error) *error = "short write";
    return false;
  }
  return true;
}

}  // namespace lumo::platform
